/*
 * Counts outstanding worker tickets in one atomic counter. Constructing a ticket raises the count
 * and destroying a held one lowers it. A move hands the count from the old ticket to the new one.
 * WaitForDetachedWorkers polls the counter until it reaches zero or the deadline passes.
 */
#include "DetachedWorkers.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace {
std::atomic<int> Outstanding{0};
// How often the waiting thread looks again: the wait happens once, at exit.
constexpr auto PollInterval = std::chrono::milliseconds(2);
}  // namespace

TWorkerTicket::TWorkerTicket() {
    Outstanding.fetch_add(1);
}

// The new ticket keeps Held's default of true and takes over the moved-from ticket's count, so the
// total stays the same.
TWorkerTicket::TWorkerTicket(TWorkerTicket&& other) noexcept {
    other.Held = false;
}

TWorkerTicket::~TWorkerTicket() {
    if (Held)
        Outstanding.fetch_sub(1);
}

// A timeout of 0 or less answers at once whether the counter is already zero.
bool WaitForDetachedWorkers(int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (Outstanding.load() > 0) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(PollInterval);
    }
    return true;
}
