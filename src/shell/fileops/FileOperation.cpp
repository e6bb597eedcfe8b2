/*
 * Runs each file operation on a thread of its own. Start builds a TWorker from the operation's
 * settings and lists the shared state globally so CancelAll and WaitForAll can reach it. The
 * worker runs one step per top-level source, then any trash emptying, OwnStep or archive
 * extraction, and posts its report back with a queued call. TShared is the only state both threads
 * touch: counters are atomics, and the current path and conflict answer sit under its mutex.
 * Cancel and AnswerConflict set state under that mutex and then notify AnswerReady, and the
 * destructor cancels and joins.
 */
#include "FileOperation.h"

#include <sys/stat.h>

#include <QMetaObject>
#include <QPointer>
#include <chrono>
#include <condition_variable>
#include <list>
#include <mutex>
#include <optional>
#include <thread>

#include "shell/fileops/ArchiveCopy.h"
#include "shell/fileops/CopyEngine.h"
#include "shell/fileops/FileArrivals.h"
#include "shell/fileops/RemoteOperation.h"
#include "shell/fileops/RenameItem.h"
#include "shell/fileops/TrashSteps.h"
#include "shell/fileops/TreeCount.h"
#include "shell/items/RawPaths.h"
#include "shell/items/TrashLocations.h"
#include "shell/listing/FolderListing.h"

namespace {
// The operations whose worker runs, so that the exit can cancel them and see them end.
std::mutex RunningLock;
std::condition_variable RunningEnded;
// The pointers are weak and typed void, so this list never keeps an operation's state alive; each
// worker thread erases its own entry as it ends and notifies RunningEnded.
std::list<std::weak_ptr<void>> RunningCancels;
}  // namespace

// Held through a shared_ptr by both the operation and its worker; Progress reads the atomics
// without the lock.
struct TFileOperation::TShared {
    std::atomic<bool> CancelFlag{false};
    std::atomic<qint64> ItemsDone{0}, ItemsTotal{0}, BytesDone{0}, BytesTotal{0};
    mutable std::mutex Mutex;
    QByteArray Current;
    std::condition_variable AnswerReady;
    // Empty while a question is pending; AnswerConflict fills it and Ask resets it before each new
    // question.
    std::optional<TConflictAnswer> Answer;
    bool AnswerToAll = false;
    std::thread Thread;
};

// Runs the operation's steps one top-level item after another, and reports.
class TFileOperation::TWorker {
public:
    using TStep = TCopyEngine::TStep;

    // Copies the operation's settings at Start, so changing TargetNames, BeforeFileCopy or OwnStep
    // afterwards does not reach a running worker.
    TWorker(TFileOperation* op)
        : Kind(op->OpKind),
          Sources(op->SourceList),
          Target(op->Target),
          S(op->Shared),
          Owner(op),
          Hook(op->BeforeFileCopy),
          Names(op->TargetNames),
          OwnStep(op->OwnStep) {}

    void Run() {
        // Places on other machines are reached through GIO, with the same promises.
        if (InvolvesRemote(Sources, Target)) {
            // The whole remote operation runs as one call, and the folders it touched are read
            // again in Finish.
            Report = RunRemoteOperation(RemoteContext());
            Finish(RemoteFoldersTouched(Sources, Target));
            return;
        }
        // Items inside an archive are extracted by their own step; the rest is copied as on disk.
        const TFileOpContext context = Context();
        TArchiveCopyStep archive(context);
        TCopyEngine engine(Kind, context, Report);
        // With no sources left, the loop runs no per-item step and OwnStep does all the work after
        // it.
        if (OwnStep)
            Sources.clear();  // the step takes them all at once
        if (Kind == TFileOpKind::Copy)
            Sources = archive.TakeArchiveItems(Sources);
        switch (Kind) {
            case TFileOpKind::Copy:
            case TFileOpKind::Move:
                // Copy and Move count whole trees for item and byte totals before work begins; the
                // other kinds count one item per top-level source.
                CountSources();
                break;
            default:
                S->ItemsTotal = Sources.size();
                break;
        }
        for (qsizetype i = 0; i < Sources.size(); ++i) {
            const QByteArray& src = Sources[i];
            if (engine.Stopped()) {
                // Once the engine stops, every remaining source is counted as not attempted
                // instead of being tried.
                engine.CountNotAttempted(Sources.mid(i));
                break;
            }
            SetCurrent(src);
            // A folder step can return Ok while failures inside it were recorded, so Done only
            // takes sources that added no failure.
            const int failedBefore = int(Report.Failed.size());
            TStep step = TCopyEngine::Failed;
            QByteArray created;
            QByteArray trashedAs;
            const QByteArray topName = Names.value(src);
            engine.SetTopName(topName);
            const QByteArray planned = PlannedTarget(src, topName);
            struct stat plannedSt;
            // Checked before the step runs, since afterwards the planned path exists anyway; the
            // Produced flag is true only when the item landed on a path that was already occupied.
            const bool plannedTaken =
                !planned.isEmpty() && ::lstat(planned.constData(), &plannedSt) == 0;
            switch (Kind) {
                case TFileOpKind::Copy:
                    step = engine.CopyInto(src, Target, &created);
                    break;
                case TFileOpKind::Move:
                    step = engine.MoveInto(src, Target, &created);
                    break;
                case TFileOpKind::Link:
                    step = engine.LinkInto(src, Target, &created);
                    break;
                case TFileOpKind::Trash:
                    step = TrashItem(engine, src, &trashedAs);
                    break;
                case TFileOpKind::Delete:
                    step = engine.DeleteTree(src);
                    break;
                case TFileOpKind::Restore:
                    step = RestoreItem(engine, src, &created);
                    break;
                case TFileOpKind::EmptyTrash:
                // These kinds have no per-item step here: EmptyTrash runs after the loop, and
                // extracting and compressing go through OwnStep.
                case TFileOpKind::Extract:
                case TFileOpKind::Compress:
                    break;
                case TFileOpKind::Rename:
                    step = RenameStep(engine, src, &created);
                    break;
            }
            if (!created.isEmpty())
                Report.Created.append(created);
            if (!created.isEmpty() || !trashedAs.isEmpty())
                Report.Produced.append({src, trashedAs.isEmpty() ? created : trashedAs,
                                        plannedTaken && created == planned});
            if (step == TCopyEngine::Ok && int(Report.Failed.size()) == failedBefore)
                Report.Done.append(src);
            else if (step == TCopyEngine::Skipped)
                Report.Skipped.append(src);
        }
        if (Kind == TFileOpKind::EmptyTrash)
            EmptyTrashes(engine);
        if (OwnStep)
            OwnStep(context, Report);
        // Archive items are extracted only by a copy that has not stopped; when space ran out they
        // join NotAttempted, and after a cancel they are counted nowhere.
        if (Kind == TFileOpKind::Copy && !engine.Stopped())
            archive.Run(Target, Report);
        else if (engine.OutOfSpace())
            Report.NotAttempted += archive.ItemCount();
        Report.Canceled = S->CancelFlag;
        Finish();
    }

private:
    // remoteFolders: folders on other machines that changed, whose listings are read again (no
    // change watch tells of them).
    void Finish(const QList<QByteArray>& remoteFolders = {}) {
        // The owner outlives this thread (its destructor joins it); the guard covers the queue.
        QMetaObject::invokeMethod(
            Owner.data(),
            [owner = Owner, report = Report, remoteFolders] {
                // Remote listings are refreshed even when the operation is gone; FinalReport and
                // FinishedFlag are set before Announce and Finished, so listeners already see the
                // report.
                for (const QByteArray& folder : remoteFolders)
                    TFolderListing::RemoteFolderChanged(folder);
                if (!owner)
                    return;
                owner->FinalReport = report;
                owner->FinishedFlag = true;
                TFileArrivals::Instance()->Announce(owner->OpKind, report, owner->StartStamp);
                Q_EMIT owner->Finished();
            },
            Qt::QueuedConnection);
    }
    // Where a top-level item would go when no conflict moves it elsewhere.
    QByteArray PlannedTarget(const QByteArray& src, const QByteArray& topName) const {
        // For example, copying "/a/x" into "/b" with TargetNames mapping it to "y" gives "/b/y"; a
        // restore without trash info gives an empty path, so plannedTaken stays false.
        switch (Kind) {
            case TFileOpKind::Copy:
            case TFileOpKind::Move:
            case TFileOpKind::Link:
                return JoinPath(Target, topName.isEmpty() ? BaseName(src) : topName);
            case TFileOpKind::Restore: {
                const auto info = TrashInfoOf(src);
                return info ? info->Path : QByteArray();
            }
            default:
                return QByteArray();
        }
    }
    TFileOpContext Context() {
        TFileOpContext c;
        c.CancelFlag = &S->CancelFlag;
        c.ItemsDone = &S->ItemsDone;
        c.ItemsTotal = &S->ItemsTotal;
        c.BytesDone = &S->BytesDone;
        c.BytesTotal = &S->BytesTotal;
        // These callbacks capture the worker, so they are valid only while Run is running.
        c.SetCurrent = [this](const QByteArray& path) { SetCurrent(path); };
        c.Ask = [this](const QByteArray& src, const struct stat& sst, const QByteArray& dst,
                       const struct stat& dstSt) { return Ask(src, sst, dst, dstSt); };
        c.BeforeFile = Hook;
        return c;
    }
    TRemoteOpContext RemoteContext() {
        TRemoteOpContext c;
        // Fills the base part of the remote context, so remote work shares the same cancel flag,
        // counters and conflict question.
        static_cast<TFileOpContext&>(c) = Context();
        c.Kind = Kind;
        c.Sources = Sources;
        c.Target = Target;
        c.Names = Names;
        return c;
    }
    void SetCurrent(const QByteArray& path) {
        std::lock_guard lock(S->Mutex);
        S->Current = path;
    }
    // The item keeps its folder and takes its new name there; a refusal is the user's text.
    TStep RenameStep(TCopyEngine& engine, const QByteArray& src, QByteArray* created) {
        const QByteArray name = engine.TakeName(src);
        const QString refusal = RenameInFolder(Target, BaseName(src), name);
        // A non-empty string from RenameInFolder means the rename was refused, and it is recorded
        // as this source's failure.
        if (!refusal.isEmpty())
            return engine.Fail(src, refusal);
        *created = JoinPath(Target, name);
        engine.ItemDone();
        return TCopyEngine::Ok;
    }
    // The totals a copy or move works towards, counted before it starts.
    void CountTree(const QByteArray& path) {
        VisitTree(path, [this](const QByteArray&, const struct stat& st) {
            ++S->ItemsTotal;
            if (S_ISREG(st.st_mode))
                S->BytesTotal += st.st_size;
            // The callback answers false once the operation is canceled, so a cancel during
            // counting can end the walk.
            return !S->CancelFlag;
        });
    }
    void CountSources() {
        struct stat targetStat;
        // If the target cannot be stat'ed, every move source is counted as a full tree.
        const bool haveTarget = ::stat(Target.constData(), &targetStat) == 0;
        for (const QByteArray& src : Sources) {
            struct stat st;
            // A move within one file system is a rename: one step, nothing to count.
            if (Kind == TFileOpKind::Move && haveTarget && ::lstat(src.constData(), &st) == 0 &&
                st.st_dev == targetStat.st_dev)
                ++S->ItemsTotal;
            else
                CountTree(src);
        }
    }

    TConflictAnswer Ask(const QByteArray& src, const struct stat& sst, const QByteArray& dst,
                        const struct stat& dstSt) {
        std::unique_lock lock(S->Mutex);
        // After an answer given with applyToAll, every later conflict gets the same answer without
        // asking; only the worker touches AllAnswer.
        if (AllAnswer)
            return *AllAnswer;
        TFileOpConflict c;
        c.Source = src;
        c.Target = dst;
        c.SourceIsFolder = S_ISDIR(sst.st_mode);
        c.TargetIsFolder = S_ISDIR(dstSt.st_mode);
        c.SourceSize = sst.st_size;
        c.TargetSize = dstSt.st_size;
        c.SourceModified = QDateTime::fromSecsSinceEpoch(sst.st_mtim.tv_sec);
        c.TargetModified = QDateTime::fromSecsSinceEpoch(dstSt.st_mtim.tv_sec);
        // Cleared before posting, so an earlier answer cannot satisfy the wait below.
        S->Answer.reset();
        // Queued and never waited on from here: the GUI thread answers whenever the user does.
        QMetaObject::invokeMethod(
            Owner.data(),
            [owner = Owner, c] {
                if (owner)
                    Q_EMIT owner->ConflictAsked(c);
            },
            Qt::QueuedConnection);
        // wait releases the mutex, letting AnswerConflict and Cancel take it; since both set their
        // state under it before notifying, no wakeup is lost.
        S->AnswerReady.wait(lock, [this] { return S->Answer.has_value() || S->CancelFlag; });
        if (S->CancelFlag)
            return TConflictAnswer::Cancel;
        const TConflictAnswer answer = *S->Answer;
        if (S->AnswerToAll)
            AllAnswer = answer;
        return answer;
    }

    TFileOpKind Kind;
    QList<QByteArray> Sources;
    QByteArray Target;
    std::shared_ptr<TShared> S;
    QPointer<TFileOperation> Owner;
    std::function<void(const QByteArray&)> Hook;
    QHash<QByteArray, QByteArray> Names;
    std::function<void(const TFileOpContext&, TFileOpReport&)> OwnStep;
    TFileOpReport Report;
    std::optional<TConflictAnswer> AllAnswer;
};

TFileOperation::TFileOperation(TFileOpKind kind, QList<QByteArray> sources, QByteArray targetFolder,
                               QObject* parent)
    : QObject(parent),
      OpKind(kind),
      SourceList(std::move(sources)),
      Target(std::move(targetFolder)),
      Shared(std::make_shared<TShared>()) {
    // Lets TFileOpConflict travel through the queued ConflictAsked signal.
    qRegisterMetaType<TFileOpConflict>();
}

TFileOperation::~TFileOperation() {
    // Cancel wakes a worker blocked on a question, so the join cannot wait forever on an
    // unanswered conflict.
    Cancel();
    if (Shared->Thread.joinable())
        Shared->Thread.join();
}

void TFileOperation::Start() {
    // The thread stays joinable until the destructor, so an operation runs at most once and later
    // Start calls do nothing.
    if (Shared->Thread.joinable())
        return;
    StartStamp = TFileArrivals::Stamp();
    // The thread lambda holds the worker alone; it is reset before the entry is erased, so the
    // worker's hold on the shared state is gone by the time WaitForAll can see an empty list.
    auto worker = std::make_shared<TWorker>(this);
    std::list<std::weak_ptr<void>>::iterator entry;
    {
        std::lock_guard lock(RunningLock);
        // A std::list iterator stays valid while other entries are added and erased, so the thread
        // can erase exactly its own entry.
        entry = RunningCancels.insert(RunningCancels.end(), Shared);
    }
    // Its own thread, not a short job: it lives as long as the operation (questions, pauses,
    // Cancel), and the operation joins it.
    Shared->Thread = std::thread([worker, entry]() mutable {
        worker->Run();
        worker.reset();
        std::lock_guard lock(RunningLock);
        RunningCancels.erase(entry);
        RunningEnded.notify_all();
    });
}

void TFileOperation::CancelAll() {
    std::lock_guard lock(RunningLock);
    for (const std::weak_ptr<void>& weak : RunningCancels) {
        // lock yields null once both the operation and its worker have let go of the state; such
        // entries are skipped.
        const auto shared = std::static_pointer_cast<TShared>(weak.lock());
        if (!shared)
            continue;
        {
            std::lock_guard sharedLock(shared->Mutex);
            shared->CancelFlag = true;
        }
        shared->AnswerReady.notify_all();
    }
}

bool TFileOperation::WaitForAll(int timeoutMs) {
    std::unique_lock lock(RunningLock);
    // Answers true as soon as the list is empty, or false when the timeout passes first.
    return RunningEnded.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                 [] { return RunningCancels.empty(); });
}

void TFileOperation::Cancel() {
    {
        std::lock_guard lock(Shared->Mutex);
        Shared->CancelFlag = true;
    }
    Shared->AnswerReady.notify_all();
}

void TFileOperation::AnswerConflict(TConflictAnswer answer, bool applyToAll) {
    {
        std::lock_guard lock(Shared->Mutex);
        Shared->Answer = answer;
        Shared->AnswerToAll = applyToAll;
    }
    Shared->AnswerReady.notify_all();
}

TFileOpProgress TFileOperation::Progress() const {
    TFileOpProgress p;
    // Each counter is read on its own, so together they may mix moments slightly; only Current is
    // read under the lock.
    p.ItemsDone = Shared->ItemsDone;
    p.ItemsTotal = Shared->ItemsTotal;
    p.BytesDone = Shared->BytesDone;
    p.BytesTotal = Shared->BytesTotal;
    std::lock_guard lock(Shared->Mutex);
    p.Current = Shared->Current;
    return p;
}
