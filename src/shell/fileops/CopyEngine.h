#pragma once
// The steps of a file operation that put items in place on disk, run on the operation's worker:
// a file's data and attributes copied under a partial name and renamed only when complete, trees
// copied and moved (a move to another file system copies, then removes each source part once
// its copy is safe), links, the conflict rules (an item onto itself, the operation's question,
// Keep Both's free name), a finished copy swapped into the place of what Replace removes, and
// trees removed. Every failure goes into the operation's report with the user's text.
#include <sys/stat.h>

#include <QByteArray>
#include <QList>
#include <QString>

#include "shell/fileops/FileOperationTypes.h"

class TCopyEngine {
public:
    enum TStep { Ok, Failed, Skipped, Canceled };

    // kind: the operation's (a move or restore writes its copies through to the disk first, and
    // skips an item onto itself where a copy makes a second one). Failures go into report.
    TCopyEngine(TFileOpKind kind, TFileOpContext context, TFileOpReport& report);

    // The name the next top-level item takes in the target folder instead of its own; empty for
    // its own. Taken by the next CopyInto, MoveInto or LinkInto (or TakeName).
    void SetTopName(const QByteArray& name) { TopName = name; }
    QByteArray TakeName(const QByteArray& src);

    // src into folder, under its name (or the top name); created receives where it went.
    TStep CopyInto(const QByteArray& src, const QByteArray& folder, QByteArray* created,
                   bool moving = false);
    TStep MoveInto(const QByteArray& src, const QByteArray& folder, QByteArray* created);
    TStep LinkInto(const QByteArray& src, const QByteArray& folder, QByteArray* created);
    // src copied to dst, which does not exist yet; with moving each source part goes once its
    // copy is complete.
    TStep CopyNew(const QByteArray& src, const QByteArray& dst, const struct stat& st, bool moving);
    // src copied over dst (Replace chosen), through a partial name beside it.
    TStep CopyIntoReplacing(const QByteArray& src, const QByteArray& folder, const QByteArray& dst,
                            const struct stat& st, bool moving, QByteArray* created);
    // Settles where src goes when dst is taken: Ok with replace set or dst changed to a free
    // name, else Skipped or Canceled.
    TStep Resolve(const QByteArray& src, const struct stat& sst, QByteArray& dst, bool& replace);
    // Removes a tree; quiet leaves failures unrecorded (clean-up of the operation's own copies).
    TStep RemoveTree(const QByteArray& path, bool quiet = false);
    // Removes a tree as a step of its own (it counts as one item done).
    TStep DeleteTree(const QByteArray& path);

    TStep Fail(const QByteArray& path, const QString& reason);
    TStep FailErrno(const QByteArray& path, int error);
    // After a full disk: the items of paths and below, counted as never attempted.
    void CountNotAttempted(const QList<QByteArray>& paths);

    // Cancelled, or the target filled up: nothing more is tried.
    bool Stopped() const { return *Context.CancelFlag || DiskFull; }
    bool CancelAsked() const { return *Context.CancelFlag; }
    bool OutOfSpace() const { return DiskFull; }
    void SetCurrent(const QByteArray& path) { Context.SetCurrent(path); }
    void ItemDone() { ++*Context.ItemsDone; }
    void ItemsToDo(qint64 items) { *Context.ItemsTotal += items; }

private:
    qint64 ItemsIn(const QByteArray& path);
    int KeepAttributes(const QByteArray& src, const QByteArray& dst, const struct stat& st,
                       int in = -1, int out = -1);
    TStep CopyData(int in, int out, const QByteArray& src, const QByteArray& dst);
    TStep CopyFile(const QByteArray& src, const QByteArray& dst, const struct stat& st, bool moving,
                   bool sync, bool replace = false);
    TStep SwapIn(const QByteArray& temp, const QByteArray& dst, bool tempIsFolder);
    void RemoveMovedSource(const QByteArray& src);

    TFileOpKind Kind;
    TFileOpContext Context;
    TFileOpReport& Report;
    QByteArray TopName;  // the current top-level item's name, until taken
    bool DiskFull = false;
    // Operations that remove sources write their copies through to the disk first.
    bool SyncCopies;
};
