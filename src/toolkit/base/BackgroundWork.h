#pragma once
// Short-lived work off the GUI thread: reading a folder, sorting it, counting a selection, opening
// an archive entry, checking a typed path. Every such job needs the same things, and this is the
// one place that gives them:
//  - an exit ticket: the thread holds one until its last statement; once the exit has closed the
//    queue nothing is posted any more (a late post into a destroyed application aborts the
//    process), and the exit sees whether any thread still runs;
//  - a stop flag the work polls, set when its owner no longer wants the result;
//  - a lowered thread priority, so the event loop does not wait behind the work;
//  - queued delivery to the GUI thread, dropped when the receiver is gone;
//  - the drop of results a newer request has made stale (a TWorkSlot starting its next job stops
//    the one before).
// Threads with loops of their own that live as long as their owner (the change notifier's two,
// the file operation's, the thumbnail decoders) are joined by that owner and do not use it.
#include <QObject>
#include <QPointer>
#include <atomic>
#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

enum class TWorkPriority {
    Lowered,  // below the GUI thread (see WorkerPriority.h): reading, sorting, counting
    Normal,   // as the GUI thread: short answers the user waits for
};

struct TWorkState;

// A handle on one job, shared by the work, its owner and its deliveries. Copies are cheap.
class TWorkJob {
public:
    TWorkJob() = default;  // no job: stopped, delivers nothing

    // Any thread. Whether the owner asked the work to stop (or the program is closing).
    bool StopRequested() const;
    // For routines that poll a flag of their own signature.
    const std::atomic<bool>& StopFlag() const;

    // Any thread, any number of times; deliveries run in the order posted. fn runs on the GUI
    // thread if, when it gets there, the job is still wanted; otherwise dropped runs there (when
    // given), so that what the delivery holds is released on the GUI thread either way. Answers
    // whether anything was posted: not once the program is closing, nor for a stopped job with
    // nothing to release.
    bool Deliver(std::function<void()> fn, std::function<void()> dropped = {}) const;

    // GUI thread. Asks the work to stop; nothing it delivers afterwards runs.
    void Stop() const;
    // GUI thread. Neither stopped nor outlived by its receiver.
    bool Wanted() const;

    explicit operator bool() const { return State != nullptr; }
    bool operator==(const TWorkJob&) const = default;

private:
    friend TWorkJob StartWork(QObject*, std::function<void(const TWorkJob&)>, TWorkPriority);
    friend void StartJobThread(const TWorkJob&, std::function<void(const TWorkJob&)>,
                               TWorkPriority);
    std::shared_ptr<TWorkState> State;
};

// Starts work(job) on a new thread and returns at once. receiver lives on the GUI thread; once
// it is destroyed nothing the job delivers runs (null: the job outlives no one in particular).
TWorkJob StartWork(QObject* receiver, std::function<void(const TWorkJob&)> work,
                   TWorkPriority priority = TWorkPriority::Lowered);

// Another thread for a job already started, such as a second examiner of one folder read: it has
// its own exit ticket and sees the job's stop. A stopped job's work does not run.
void StartJobThread(const TWorkJob& job, std::function<void(const TWorkJob&)> work,
                    TWorkPriority priority = TWorkPriority::Lowered);

// The common shape: work(job) returns a value, and deliver(value) runs on the GUI thread if the
// job is still wanted then. A work returning nothing has deliver() called with no argument. The
// work is destroyed on its thread before the delivery is posted, and the delivery on the GUI
// thread, so what both hold is last released on the GUI thread (unless the program is closing).
template <class Work, class Receive>
requires(!std::is_same_v<Receive, TWorkPriority>) TWorkJob
    StartWork(QObject* receiver, Work work, Receive deliver,
              TWorkPriority priority = TWorkPriority::Lowered) {
    auto held = std::make_shared<Work>(std::move(work));
    return StartWork(
        receiver,
        [held = std::move(held), deliver = std::move(deliver)](const TWorkJob& job) mutable {
            using TResult = std::invoke_result_t<Work&, const TWorkJob&>;
            if constexpr (std::is_void_v<TResult>) {
                (*held)(job);
                held.reset();
                job.Deliver([deliver = std::move(deliver)] { deliver(); });
            } else {
                auto result = std::make_shared<TResult>((*held)(job));
                held.reset();
                job.Deliver(
                    [deliver = std::move(deliver), result] { deliver(std::move(*result)); });
            }
        },
        priority);
}

// One kind of request of one owner, such as a pane's sort: starting the next job stops the one
// before, so a stale result never lands. Destroying the slot stops its job. GUI thread only.
class TWorkSlot {
public:
    TWorkSlot() = default;
    TWorkSlot(const TWorkSlot&) = delete;
    TWorkSlot& operator=(const TWorkSlot&) = delete;
    ~TWorkSlot() { Stop(); }

    template <class... TArgs>
    TWorkJob Start(TArgs&&... args) {
        Stop();
        Job = StartWork(std::forward<TArgs>(args)...);
        return Job;
    }
    // Holds a job started elsewhere (a routine built on StartWork), stopping the one before.
    void Adopt(TWorkJob job) {
        Stop();
        Job = std::move(job);
    }
    // Stops the current job, if any: nothing it delivers runs.
    void Stop() {
        Job.Stop();
        Job = TWorkJob();
    }
    // The job last started, unless stopped since.
    const TWorkJob& Current() const { return Job; }

private:
    TWorkJob Job;
};

// At exit, before the application is destroyed: from now on nothing is delivered or posted and
// every job is asked to stop; waits until the last job's thread has ended or the time is up (0:
// not at all), and answers whether all ended. A thread stuck in the kernel may go on after that;
// it posts nothing.
bool FinishBackgroundWork(int timeoutMs);

// Waits, without stopping anything, until no job's thread runs or the time is up; answers whether
// none runs. What the jobs delivered waits in the event queue: for tests that need every result
// posted before the GUI thread looks.
bool WaitForBackgroundWork(int timeoutMs);
