#include "BackgroundWork.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <chrono>
#include <list>
#include <mutex>
#include <thread>

#include "WorkerPriority.h"

struct TWorkState {
    std::atomic<bool> Stop{false};
    // Set and read on the GUI thread only.
    QPointer<QObject> Receiver;
    bool HasReceiver = false;
};

namespace {
// Threads started and not yet ended, and the states of their jobs, so that the exit can stop them
// all and wait for them. Held only for a job's start and end, never while it works.
std::mutex Lock;
std::list<std::weak_ptr<TWorkState>> Running;
bool Closing = false;
std::atomic<bool> ClosingFlag{false};
// How often the exit looks again: the wait happens once.
constexpr auto PollInterval = std::chrono::milliseconds(2);

bool WantedOnGuiThread(const TWorkState& state) {
    return !state.Stop.load() && !ClosingFlag.load() && (!state.HasReceiver || state.Receiver);
}
}  // namespace

bool TWorkJob::StopRequested() const {
    return !State || State->Stop.load(std::memory_order_relaxed) ||
           ClosingFlag.load(std::memory_order_relaxed);
}

const std::atomic<bool>& TWorkJob::StopFlag() const {
    static const std::atomic<bool> stopped{true};
    return State ? State->Stop : stopped;
}

bool TWorkJob::Deliver(std::function<void()> fn, std::function<void()> dropped) const {
    if (!State || ClosingFlag.load())
        return false;
    if (State->Stop.load() && !dropped)
        return false;
    // Posted under the lock that the exit takes to close the queue: once it is closed nothing
    // more is posted, so the exit need not wait for a worker to be sure of that.
    std::lock_guard lock(Lock);
    if (Closing)
        return false;
    QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        return false;
    QMetaObject::invokeMethod(
        app,
        [state = State, fn = std::move(fn), dropped = std::move(dropped)] {
            if (WantedOnGuiThread(*state))
                fn();
            else if (dropped)
                dropped();
        },
        Qt::QueuedConnection);
    return true;
}

void TWorkJob::Stop() const {
    if (State)
        State->Stop.store(true);
}

bool TWorkJob::Wanted() const {
    return State && WantedOnGuiThread(*State);
}

void StartJobThread(const TWorkJob& job, std::function<void(const TWorkJob&)> work,
                    TWorkPriority priority) {
    if (!job.State)
        return;
    std::list<std::weak_ptr<TWorkState>>::iterator entry;
    {
        std::lock_guard lock(Lock);
        if (Closing || job.State->Stop.load())
            return;
        entry = Running.insert(Running.end(), job.State);
    }
    std::thread([job = TWorkJob(job), work = std::move(work), priority, entry]() mutable {
        if (priority == TWorkPriority::Lowered)
            LowerCurrentThreadPriority();
        work(job);
        // What the work holds is released here, before the thread counts as ended.
        work = nullptr;
        job = TWorkJob();
        std::lock_guard lock(Lock);
        Running.erase(entry);
    }).detach();
}

TWorkJob StartWork(QObject* receiver, std::function<void(const TWorkJob&)> work,
                   TWorkPriority priority) {
    TWorkJob job;
    job.State = std::make_shared<TWorkState>();
    job.State->Receiver = receiver;
    job.State->HasReceiver = receiver != nullptr;
    {
        std::lock_guard lock(Lock);
        if (Closing)
            job.State->Stop.store(true);
    }
    StartJobThread(job, std::move(work), priority);
    return job;
}

bool FinishBackgroundWork(int timeoutMs) {
    {
        std::lock_guard lock(Lock);
        Closing = true;
        ClosingFlag.store(true);
        for (const std::weak_ptr<TWorkState>& weak : Running)
            if (std::shared_ptr<TWorkState> state = weak.lock())
                state->Stop.store(true);
    }
    return WaitForBackgroundWork(timeoutMs);
}

bool WaitForBackgroundWork(int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        {
            std::lock_guard lock(Lock);
            if (Running.empty())
                return true;
        }
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(PollInterval);
    }
}
