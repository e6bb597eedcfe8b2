/*
 * Tests the background work layer. Jobs started through a TWorkSlot or StartWork run off the GUI
 * thread and hand results back through Deliver, which either runs the delivery on the GUI thread
 * or, when the job is no longer wanted, runs its dropped part there instead. The held-job helpers
 * let a test change a job's situation (its receiver, its slot, a stop, a newer job) while the work
 * waits at a gate, then open the gate and see which path was taken. Other cases check the order of
 * deliveries and the worker's priority, the exit-time shutdown in a child process, and how
 * TCoreTurn limits heavy workers.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QThread>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "support/WaitFor.h"
#include "toolkit/base/BackgroundWork.h"
#include "toolkit/base/WorkerPriority.h"

namespace {

// Reads the nice value of the calling thread alone, by its kernel thread id; on Linux, getpriority
// with a thread id addresses that thread rather than the whole process.
int CurrentThreadNice() {
    return ::getpriority(PRIO_PROCESS, id_t(::syscall(SYS_gettid)));
}

// Holds a job's work until the test opens it.
struct TGate {
    std::atomic<bool> Open{false};
    // Polls every 1 ms for at most 20 seconds and returns false on timeout, so a gate that is
    // never opened cannot hold a worker for good.
    bool Wait() const {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!Open.load()) {
            if (std::chrono::steady_clock::now() > until)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }
};

// What a held job saw and what became of the one delivery it made after the gate opened.
struct TProbe {
    TGate Gate;
    std::atomic<bool> SawStop{false};
    std::atomic<bool> SawStopFlag{false};  // the flag routines of their own poll
    // Deliver's answer: whether the delivery was handed on to the GUI thread.
    std::atomic<bool> Posted{false};
    // Written by the delivery or its dropped part on the GUI thread and read there by WaitFor, so
    // plain bools are enough.
    bool Ran = false;
    bool Dropped = false;
    bool DroppedOnGuiThread = false;
};

// The work waits at the gate, records what it sees of the stop state, then makes exactly one
// delivery. The probe is captured by shared_ptr so it stays alive for a job that finishes after
// the test's locals are gone.
TWorkJob StartHeld(TWorkSlot& slot, QObject* receiver, const std::shared_ptr<TProbe>& probe) {
    return slot.Start(receiver, [probe](const TWorkJob& job) {
        probe->Gate.Wait();
        probe->SawStop = job.StopRequested();
        probe->SawStopFlag = job.StopFlag().load();
        probe->Posted = job.Deliver([probe] { probe->Ran = true; },
                                    [probe] {
                                        probe->Dropped = true;
                                        probe->DroppedOnGuiThread =
                                            QThread::currentThread() == qApp->thread();
                                    });
    });
}

// What the test does between starting the held job and opening its gate.
enum class TMeanwhile { Nothing, DestroyReceiver, StopJob, DestroySlot, StartNewer };

struct TDropCase {
    const char* Name;
    TMeanwhile Meanwhile;
    bool Runs;  // the delivery runs; otherwise its dropped part runs, on the GUI thread
    // Whether the work finds StopRequested and its stop flag set once the gate opens.
    bool StopSeen;
};

// A destroyed receiver drops the delivery but does not stop the job. A stop, a destroyed slot and
// a newer start in the same slot drop the delivery and also set the stop.
const TDropCase DropCases[] = {
    {"still wanted", TMeanwhile::Nothing, true, false},
    {"receiver destroyed before delivery", TMeanwhile::DestroyReceiver, false, false},
    {"stop requested", TMeanwhile::StopJob, false, true},
    {"owner's slot destroyed", TMeanwhile::DestroySlot, false, true},
    {"newer request in the same slot", TMeanwhile::StartNewer, false, true},
};

}  // namespace

TEST(BackgroundWorkTest, DeliveryIsDroppedWhenTheJobIsNoLongerWanted) {
    for (const TDropCase& c : DropCases) {
        SCOPED_TRACE(c.Name);
        auto receiver = std::make_unique<QObject>();
        auto slot = std::make_unique<TWorkSlot>();
        auto probe = std::make_shared<TProbe>();
        // The handle is kept by the test, so Wanted() and Stop() still work after the slot is
        // reset.
        const TWorkJob job = StartHeld(*slot, receiver.get(), probe);
        // Declared before the switch, because a case label may not jump past an initialized local.
        auto newer = std::make_shared<TProbe>();
        switch (c.Meanwhile) {
            case TMeanwhile::Nothing:
                break;
            case TMeanwhile::DestroyReceiver:
                receiver.reset();
                break;
            case TMeanwhile::StopJob:
                job.Stop();
                break;
            case TMeanwhile::DestroySlot:
                slot.reset();
                break;
            case TMeanwhile::StartNewer:
                // The newer job's gate opens before it starts, so it runs straight through. Its
                // delivery landing shows that the slot delivers for its latest job while the older
                // one is still held.
                newer->Gate.Open = true;
                StartHeld(*slot, receiver.get(), newer);
                ASSERT_TRUE(WaitFor([&] { return newer->Ran || newer->Dropped; }));
                EXPECT_TRUE(newer->Ran) << "the newer job's delivery lands";
                break;
        }
        // Checked before the gate opens, so it reflects only the change made above and nothing the
        // work did.
        EXPECT_EQ(job.Wanted(), c.Runs);
        probe->Gate.Open = true;
        ASSERT_TRUE(WaitFor([&] { return probe->Ran || probe->Dropped; }));
        EXPECT_EQ(probe->Ran, c.Runs);
        EXPECT_EQ(probe->Dropped, !c.Runs);
        // Although Deliver was called off the GUI thread, the dropped part must run on the GUI
        // thread.
        if (probe->Dropped) {
            EXPECT_TRUE(probe->DroppedOnGuiThread);
        }
        EXPECT_EQ(probe->SawStop.load(), c.StopSeen);
        EXPECT_EQ(probe->SawStopFlag.load(), c.StopSeen);
    }
}

TEST(BackgroundWorkTest, ValuesArriveInOrderOnTheGuiThreadAtTheAskedPriority) {
    // The GUI thread's nice value is the baseline. A lowered job is only expected to be higher
    // when the baseline is below 19, the largest nice value.
    const int guiNice = CurrentThreadNice();
    struct TPriorityCase {
        TWorkPriority Priority;
        bool Lowered;
    };
    for (const TPriorityCase c : {TPriorityCase{TWorkPriority::Lowered, guiNice < 19},
                                  TPriorityCase{TWorkPriority::Normal, false}}) {
        SCOPED_TRACE(c.Lowered ? "lowered" : "normal");
        QObject receiver;
        std::vector<int> seen;
        bool onGuiThread = true;
        // An atomic, because the work writes it from its own thread while the test reads it here.
        auto workNice = std::make_shared<std::atomic<int>>(guiNice);
        StartWork(
            &receiver,
            [&seen, &onGuiThread, workNice](const TWorkJob& job) {
                *workNice = CurrentThreadNice();
                // Partial results first, as a folder read sends its batches.
                for (int i = 1; i <= 3; ++i)
                    job.Deliver([&seen, &onGuiThread, i] {
                        onGuiThread &= QThread::currentThread() == qApp->thread();
                        seen.push_back(i);
                    });
                // The returned 4 reaches the result callback after the three partial deliveries,
                // so the order 1, 2, 3, 4 shows the result is queued behind them.
                return 4;
            },
            [&seen, &onGuiThread](int value) {
                onGuiThread &= QThread::currentThread() == qApp->thread();
                seen.push_back(value);
            },
            c.Priority);
        ASSERT_TRUE(WaitFor([&] { return seen.size() == 4; }));
        EXPECT_EQ(seen, (std::vector<int>{1, 2, 3, 4}));
        EXPECT_TRUE(onGuiThread);
        if (c.Lowered) {
            EXPECT_GT(workNice->load(), guiNice);
        } else {
            EXPECT_EQ(workNice->load(), guiNice);
        }
    }
}

TEST(BackgroundWorkTest, AStoppedJobWithNothingToReleasePostsNothing) {
    QObject receiver;
    // -1 means the work has not finished yet; the work then stores 1 or 0.
    auto posted = std::make_shared<std::atomic<int>>(-1);
    TGate gate;
    const TWorkJob job = StartWork(&receiver, [posted, &gate](const TWorkJob& job) {
        gate.Wait();
        *posted = job.Deliver([] {}) ? 1 : 0;
    });
    // Stopped before the gate opens, so Deliver runs on a stopped job. With no dropped part to
    // run, it posts nothing and returns false.
    job.Stop();
    gate.Open = true;
    ASSERT_TRUE(WaitFor([&] { return posted->load() >= 0; }));
    EXPECT_EQ(posted->load(), 0);
    // A default handle has no job behind it.
    EXPECT_TRUE(TWorkJob().StopRequested()) << "an empty handle counts as stopped";
    EXPECT_TRUE(TWorkJob().StopFlag().load());
}

// The exit: every job is asked to stop, nothing more is delivered, and the wait ends when the
// last thread has. Runs in a child process, since the closing state is the whole program's.
TEST(BackgroundWorkDeathTest, ClosingStopsJobsDeliversNothingAndWaitsForThem) {
    // The threadsafe style runs the child as a fresh execution of the binary instead of forking a
    // process that already has Qt and worker threads running.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            QObject receiver;
            auto probe = std::make_shared<TProbe>();
            TWorkSlot slot;
            StartHeld(slot, &receiver, probe);
            TGate stuck;
            StartWork(nullptr, [&stuck](const TWorkJob&) { stuck.Wait(); });
            std::thread opener([probe] {
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                probe->Gate.Open = true;
            });
            // The stuck job keeps the first wait from ending in time.
            const bool firstWait = FinishBackgroundWork(300);
            stuck.Open = true;
            const bool secondWait = FinishBackgroundWork(10000);
            opener.join();
            std::atomic<bool> lateRan{false};
            const TWorkJob late =
                StartWork(nullptr, [&lateRan](const TWorkJob&) { lateRan = true; });
            QCoreApplication::processEvents();
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            QCoreApplication::processEvents();
            const bool ok = !firstWait && secondWait && probe->SawStop && probe->SawStopFlag &&
                            !probe->Posted && !probe->Ran && !probe->Dropped && !lateRan &&
                            late.StopRequested();
            std::exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

// Heavy workers take a turn on a core: no more run than there are cores, a waiter goes on when a
// turn is given back or its stop is set, and holders stuck in the kernel do not hold it forever.
TEST(CoreTurnTest, WaitersGoOnWhenATurnIsFreedTheyAreStoppedOrTheHoldersLookStuck) {
    // The three ways a blocked waiter can be let through.
    enum class TRelease { FreeATurn, Stop, HoldersStuck };
    for (const TRelease release : {TRelease::FreeATurn, TRelease::Stop, TRelease::HoldersStuck}) {
        SCOPED_TRACE(int(release));
        std::vector<std::unique_ptr<TCoreTurn>> held;
        // Takes turns until TryTake returns null, so every turn is held, however many there are.
        while (std::unique_ptr<TCoreTurn> turn = TCoreTurn::TryTake())
            held.push_back(std::move(turn));
        ASSERT_GE(held.size(), 1u);
        EXPECT_EQ(TCoreTurn::TryTake(), nullptr) << "every turn is taken";
        std::atomic<bool> stop{false};
        std::atomic<bool> through{false};
        // The waiter's TCoreTurn constructor blocks until it gets a turn or its stop flag is set.
        std::thread waiter([&] {
            TCoreTurn turn(stop);
            through = true;
        });
        // Holders that show progress keep the waiter waiting.
        for (int i = 0; i < 40; ++i) {
            TCoreTurn::Progress();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        EXPECT_FALSE(through.load());
        switch (release) {
            case TRelease::FreeATurn:
                held.pop_back();
                break;
            case TRelease::Stop:
                stop = true;
                break;
            case TRelease::HoldersStuck:
                // Without further Progress calls the holders look stuck, and the waiter is
                // expected to go on within the 20-second limit below.
                break;  // no more progress
        }
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!through && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        EXPECT_TRUE(through.load());
        waiter.join();
        // Freeing the held turns, plus the waiter's turn released when its thread ended, must
        // leave a turn free. This is checked each round, so every round starts with all turns
        // free.
        held.clear();
        EXPECT_NE(TCoreTurn::TryTake(), nullptr) << "every turn came back";
    }
}
