#pragma once
// One file operation (copy, move, link, trash, delete, restore, empty trash) run on a worker
// thread. The GUI thread starts it, polls its progress, answers its conflict questions whenever
// it likes (the worker waits on its own condition, never on the GUI thread) and hears Finished.
//
// What it promises: nothing is overwritten unless a conflict was answered Replace; a source is
// removed only after its copy is complete, synced and closed; Cancel or a failure removes the
// partial target file and leaves the source; a folder is never copied or moved into itself;
// names are raw bytes throughout.
#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <atomic>
#include <functional>
#include <memory>

enum class TFileOpKind { Copy, Move, Link, Trash, Delete, Restore, EmptyTrash };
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
    QByteArray Current;     // the item being worked on
};

// What was done and what was not, per top-level item.
struct TFileOpReport {
    bool Canceled = false;
    QList<QByteArray> Done;     // sources fully handled
    QList<QByteArray> Created;  // top-level targets made (copy, move, link, restore)
    QList<QByteArray> Skipped;  // answered Skip, or nothing to do
    QList<QPair<QByteArray, QString>> Failed;  // path and reason (for any item, inner ones too)
    bool Succeeded() const { return !Canceled && Failed.isEmpty(); }
    // Text for the user: what failed and why, what was left undone.
    QString Summary() const;
};

class TFileOperation : public QObject {
    Q_OBJECT
public:
    // Sources are absolute paths; targetFolder is where Copy / Move / Link put them (unused for
    // the others). Restore takes items inside a trash's "files" folder; EmptyTrash takes none.
    TFileOperation(TFileOpKind kind, QList<QByteArray> sources, QByteArray targetFolder,
                   QObject* parent = nullptr);
    // Cancels and waits for the worker.
    ~TFileOperation() override;

    void Start();
    void Cancel();
    // Answers the question of the last ConflictAsked; applyToAll answers the later ones too.
    void AnswerConflict(TConflictAnswer answer, bool applyToAll);

    TFileOpKind Kind() const { return OpKind; }
    const QList<QByteArray>& Sources() const { return SourceList; }
    const QByteArray& TargetFolder() const { return Target; }
    TFileOpProgress Progress() const;
    bool IsFinished() const { return FinishedFlag; }
    // Valid after Finished.
    const TFileOpReport& Report() const { return FinalReport; }

    // For tests: called on the worker before each regular file is copied.
    std::function<void(const QByteArray& source)> BeforeFileCopy;

Q_SIGNALS:
    // On the GUI thread. The worker waits until AnswerConflict (or Cancel).
    void ConflictAsked(const TFileOpConflict& conflict);
    void Finished();

private:
    struct TShared;
    class TWorker;
    TFileOpKind OpKind;
    QList<QByteArray> SourceList;
    QByteArray Target;
    std::shared_ptr<TShared> Shared;
    TFileOpReport FinalReport;
    bool FinishedFlag = false;
};

// Helpers the item menu and drag and drop share.
QByteArray JoinPath(const QByteArray& folder, const QByteArray& name);
QByteArray BaseName(const QByteArray& path);
QByteArray ParentPath(const QByteArray& path);
// "name (2).ext", "name (3).ext", … : the first that does not exist in folder.
QByteArray UniqueNameIn(const QByteArray& folder, const QByteArray& name);
// True when folder is path or lies inside it (after resolving both).
bool IsSameOrInside(const QByteArray& folder, const QByteArray& path);
