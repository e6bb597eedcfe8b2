#include "ThumbnailLoader.h"

#include "shell/thumbnails/ThumbnailMaker.h"
#include "toolkit/base/WorkerPriority.h"

#include <QMetaObject>
#include <QThread>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>

namespace {
// Bounded wait for workers at destruction: one decode normally takes well under this; a worker
// stuck on a dead mount is left to finish on its own (it holds only the shared state).
constexpr auto ShutdownWait = std::chrono::seconds(3);
// Decoding is work nobody waits on row by row: lower still than reading folders, so that a
// folder's listing and the GUI thread both come first.
constexpr int DecoderNiceIncrement = 10;
}  // namespace

struct TThumbnailLoader::TState {
    struct TJob {
        QByteArray Path;
        TThumbnailSize Size;
        quint64 Generation;
        std::pair<int, quint64> Order;  // (-priority, sequence): std::map's first is next
    };
    std::mutex Lock;
    std::condition_variable Wake;
    std::condition_variable Finished;
    bool Stop = false;
    int Alive = 0;
    quint64 Sequence = 0;
    QObject* Receiver = nullptr;  // cleared under Lock by the loader's destructor
    QHash<QByteArray, TJob> Pending;
    std::map<std::pair<int, quint64>, QByteArray> Order;

    // freshSequence puts the job behind others of its priority; otherwise it keeps its place in
    // request order, so demoting everything after a scroll does not shuffle the queue.
    void SetPriority(TJob& job, int priority, const QByteArray& key, bool freshSequence) {
        Order.erase(job.Order);
        job.Order = {-priority, freshSequence ? ++Sequence : job.Order.second};
        Order.emplace(job.Order, key);
    }
};

TThumbnailLoader::TThumbnailLoader(QObject* parent, int workerCount)
    : QObject(parent), State(std::make_shared<TState>()) {
    State->Receiver = this;
    const int count = workerCount > 0 ? workerCount : qMax(1, QThread::idealThreadCount());
    State->Alive = count;
    // Long-lived decoders with a queue of their own, not short jobs: they live as long as the
    // loader, which stops and joins them.
    for (int i = 0; i < count; ++i) Workers.emplace_back(&TThumbnailLoader::Work, State);
}

TThumbnailLoader::~TThumbnailLoader() {
    std::unique_lock lock(State->Lock);
    State->Stop = true;
    State->Receiver = nullptr;
    State->Pending.clear();
    State->Order.clear();
    State->Wake.notify_all();
    const bool allDone =
        State->Finished.wait_for(lock, ShutdownWait, [this] { return State->Alive == 0; });
    lock.unlock();
    for (std::thread& worker : Workers) {
        if (allDone)
            worker.join();
        else
            worker.detach();
    }
}

QByteArray TThumbnailLoader::KeyOf(const QByteArray& path, TThumbnailSize size) {
    return QByteArray::number(int(size)) + ':' + path;
}

void TThumbnailLoader::Request(const QByteArray& path, TThumbnailSize size, int priority) {
    const QByteArray key = KeyOf(path, size);
    std::lock_guard lock(State->Lock);
    auto pending = State->Pending.find(key);
    if (pending != State->Pending.end()) {
        State->SetPriority(*pending, priority, key, false);
        return;
    }
    if (Outstanding.contains(key))
        return;  // a worker is making it; its answer will do
    const quint64 generation = NextGeneration++;
    Outstanding.insert(key, generation);
    TState::TJob job{path, size, generation, {}};
    job.Order = {-priority, ++State->Sequence};
    State->Order.emplace(job.Order, key);
    State->Pending.insert(key, job);
    State->Wake.notify_one();
}

void TThumbnailLoader::Reprioritise(const QList<QByteArray>& visiblePaths, TThumbnailSize size) {
    std::lock_guard lock(State->Lock);
    for (auto it = State->Pending.begin(); it != State->Pending.end(); ++it)
        State->SetPriority(*it, BackgroundPriority, it.key(), false);
    for (const QByteArray& path : visiblePaths) {
        const QByteArray key = KeyOf(path, size);
        auto it = State->Pending.find(key);
        if (it != State->Pending.end())
            State->SetPriority(*it, VisiblePriority, key, true);
    }
}

void TThumbnailLoader::Cancel(const QByteArray& path, TThumbnailSize size) {
    const QByteArray key = KeyOf(path, size);
    Outstanding.remove(key);
    std::lock_guard lock(State->Lock);
    auto it = State->Pending.find(key);
    if (it == State->Pending.end())
        return;
    State->Order.erase(it->Order);
    State->Pending.erase(it);
}

void TThumbnailLoader::CancelAll() {
    Outstanding.clear();
    std::lock_guard lock(State->Lock);
    State->Pending.clear();
    State->Order.clear();
}

void TThumbnailLoader::Deliver(const QByteArray& key, quint64 generation, const QImage& image) {
    const auto it = Outstanding.constFind(key);
    if (it == Outstanding.constEnd() || *it != generation)
        return;
    Outstanding.erase(it);
    const qsizetype colon = key.indexOf(':');
    Q_EMIT ThumbnailReady(key.mid(colon + 1), key.left(colon).toInt(), image);
}

void TThumbnailLoader::Work(const std::shared_ptr<TState>& state) {
    LowerCurrentThreadPriority(DecoderNiceIncrement);
    for (;;) {
        std::unique_lock lock(state->Lock);
        state->Wake.wait(lock, [&] { return state->Stop || !state->Order.empty(); });
        if (state->Stop)
            break;
        const auto next = state->Order.begin();
        const QByteArray key = next->second;
        state->Order.erase(next);
        const TState::TJob job = state->Pending.take(key);
        lock.unlock();

        const QImage image = MakeThumbnail(job.Path, job.Size);

        lock.lock();
        // Posting under the lock: the destructor clears Receiver under the same lock, so the
        // object is alive here, and Qt drops the queued call if it dies before delivery.
        if (QObject* receiver = state->Receiver) {
            auto* loader = static_cast<TThumbnailLoader*>(receiver);
            const quint64 generation = job.Generation;
            QMetaObject::invokeMethod(
                receiver,
                [loader, key, generation, image] { loader->Deliver(key, generation, image); },
                Qt::QueuedConnection);
        }
    }
    std::lock_guard lock(state->Lock);
    --state->Alive;
    state->Finished.notify_all();
}
