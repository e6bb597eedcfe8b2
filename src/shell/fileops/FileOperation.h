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
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <atomic>
#include <functional>
#include <memory>

#include "shell/fileops/FileOperationTypes.h"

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

    // At exit: cancels every operation whose worker still runs, and waits until none runs or
    // the time is up; answers whether none runs.
    static void CancelAll();
    static bool WaitForAll(int timeoutMs);

    TFileOpKind Kind() const { return OpKind; }
    const QList<QByteArray>& Sources() const { return SourceList; }
    const QByteArray& TargetFolder() const { return Target; }
    TFileOpProgress Progress() const;
    bool IsFinished() const { return FinishedFlag; }
    // Valid after Finished.
    const TFileOpReport& Report() const { return FinalReport; }

    // Set before Start: the name a top-level source takes in the target folder instead of its
    // own (an undo puts an item back under the name it had). Items inside archives keep theirs.
    QHash<QByteArray, QByteArray> TargetNames;

    // For tests: called on the worker before each regular file is copied.
    std::function<void(const QByteArray& source)> BeforeFileCopy;

    // Set before Start by work that takes all its sources at once (extracting, compressing): run
    // on the worker after the sources' own steps (none for such kinds), with the operation's
    // figures, cancel and conflict question, writing into the report.
    std::function<void(const TFileOpContext& context, TFileOpReport& report)> OwnStep;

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
    quint64 StartStamp = 0;
};
