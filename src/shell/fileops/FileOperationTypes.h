#pragma once
// The values a file operation, its steps and its dialogs pass between them: the kind of
// operation, a conflict and its answer, the progress figures, the final report, and what a step
// borrows from the operation running it.
#include <sys/stat.h>

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QPair>
#include <QString>
#include <atomic>
#include <functional>

// Rename: one item inside the target folder takes the name given for it (TargetNames); nothing
// is replaced. Extract and Compress run a step of their own (TFileOperation::OwnStep).
enum class TFileOpKind {
    Copy,
    Move,
    Link,
    Trash,
    Delete,
    Restore,
    EmptyTrash,
    Rename,
    Extract,
    Compress
};
enum class TConflictAnswer { Replace, Skip, KeepBoth, Cancel };

struct TFileOpConflict {
    QByteArray Source;
    QByteArray Target;
    bool SourceIsFolder = false;
    bool TargetIsFolder = false;
    qint64 SourceSize = 0;
    qint64 TargetSize = 0;
    QDateTime SourceModified;
    QDateTime TargetModified;
};

struct TFileOpProgress {
    qint64 ItemsDone = 0;
    qint64 ItemsTotal = 0;  // 0 while still counting
    qint64 BytesDone = 0;
    qint64 BytesTotal = 0;
    QByteArray Current;  // the item being worked on
};

// One top-level item and where the operation left it: the copy, the moved or restored item, the
// link, or the item inside the trash. Replaced: it took the place of an item that was there
// (replaced, or a folder merged into one).
struct TFileOpProduct {
    QByteArray Source;
    QByteArray Item;
    bool Replaced = false;
};

// What was done and what was not, per top-level item.
struct TFileOpReport {
    bool Canceled = false;
    QList<QByteArray> Done;                    // sources fully handled
    QList<QByteArray> Created;                 // top-level targets made (copy, move, link, restore)
    QList<QByteArray> Skipped;                 // answered Skip, or nothing to do
    QList<QPair<QByteArray, QString>> Failed;  // path and reason (for any item, inner ones too)
    QList<TFileOpProduct> Produced;            // the items made or moved, and where from
    // Items never tried because the operation had to stop (the target filled up): counted, since
    // listing them could take as long as the copy would have.
    qint64 NotAttempted = 0;
    bool Succeeded() const { return !Canceled && Failed.isEmpty(); }
    // Text for the user: what failed and why, what was left undone.
    QString Summary() const;
};

// What a step of an operation (the copy engine, the archive copy) borrows from the operation
// running it, on the operation's worker.
struct TFileOpContext {
    std::atomic<bool>* CancelFlag = nullptr;
    std::atomic<qint64>* ItemsDone = nullptr;
    std::atomic<qint64>* ItemsTotal = nullptr;
    std::atomic<qint64>* BytesDone = nullptr;
    std::atomic<qint64>* BytesTotal = nullptr;
    std::function<void(const QByteArray& path)> SetCurrent;
    // The operation's conflict question, with its "apply to all"; Cancel when cancelled.
    std::function<TConflictAnswer(const QByteArray& source, const struct stat& sourceStat,
                                  const QByteArray& target, const struct stat& targetStat)>
        Ask;
    // Called before each file is written (the operation's test hook); may be empty.
    std::function<void(const QByteArray& source)> BeforeFile;
};
