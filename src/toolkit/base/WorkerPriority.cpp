#include "WorkerPriority.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

namespace {
constexpr int LowestNice = 19;
}  // namespace

void LowerCurrentThreadPriority(int increment) {
    // On Linux the nice value belongs to the thread: setpriority on a thread id changes only it.
    const auto tid = id_t(::syscall(SYS_gettid));
    errno = 0;
    const int current = ::getpriority(PRIO_PROCESS, tid);
    if (current == -1 && errno != 0)
        return;
    const int wanted = std::min(LowestNice, current + increment);
    if (wanted > current)
        ::setpriority(PRIO_PROCESS, tid, wanted);
}

namespace {
// Time without progress after which the holders count as stuck in the kernel. Holders show
// progress at each batch they hand over (every 50 ms at most while they work).
constexpr auto StuckAfter = std::chrono::milliseconds(300);

struct TCoreTurns {
    std::mutex Lock;
    std::condition_variable Freed;
    int Free = std::max(1, int(std::thread::hardware_concurrency()));
    std::atomic<std::int64_t> LastProgress{0};  // steady clock, nanoseconds
};

TCoreTurns& Turns() {
    static TCoreTurns turns;
    return turns;
}

std::int64_t Now() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
}  // namespace

TCoreTurn::TCoreTurn(const std::atomic<bool>& stop) {
    TCoreTurns& turns = Turns();
    std::unique_lock lock(turns.Lock);
    for (;;) {
        if (turns.Free > 0) {
            --turns.Free;
            Held = true;
            turns.LastProgress = Now();
            return;
        }
        if (stop.load())
            return;
        if (Now() - turns.LastProgress.load() > std::chrono::nanoseconds(StuckAfter).count()) {
            // Goes ahead without a turn; the next waiter waits a while again.
            turns.LastProgress = Now();
            return;
        }
        turns.Freed.wait_for(lock, std::chrono::milliseconds(20));
    }
}

std::unique_ptr<TCoreTurn> TCoreTurn::TryTake() {
    TCoreTurns& turns = Turns();
    std::lock_guard lock(turns.Lock);
    if (turns.Free <= 0)
        return nullptr;
    --turns.Free;
    turns.LastProgress = Now();
    std::unique_ptr<TCoreTurn> turn(new TCoreTurn());
    turn->Held = true;
    return turn;
}

TCoreTurn::~TCoreTurn() {
    if (!Held)
        return;
    TCoreTurns& turns = Turns();
    {
        std::lock_guard lock(turns.Lock);
        ++turns.Free;
        turns.LastProgress = Now();
    }
    turns.Freed.notify_one();
}

void TCoreTurn::Progress() {
    Turns().LastProgress.store(Now(), std::memory_order_relaxed);
}
