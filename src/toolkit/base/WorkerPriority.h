#pragma once
// Worker threads give way to the GUI thread. Reading, sorting and decoding keep every core busy
// on a large folder; at the scheduler's equal share the event loop would then wait behind them
// for a hundred milliseconds and more. A worker at a lower priority still gets every cycle the
// GUI thread does not use, so the work takes no longer on an otherwise idle machine.

#include <atomic>
#include <memory>

// Weight 335 against the GUI thread's 1024 at nice 0: the event loop gets three quarters of a
// contended core whenever it has work. Not lower by default: the user's other programs at nice 0
// would then starve a listing to a crawl on a busy machine.
constexpr int WorkerNiceIncrement = 5;

// Lowers the calling thread's scheduling priority (its nice value, by increment) for the rest of
// its life. Call first thing on a worker thread; never on the GUI thread.
void LowerCurrentThreadPriority(int increment = WorkerNiceIncrement);

// A turn on a core for a heavy worker, such as a folder's examiner. However many folders are
// read at once, no more heavy workers run than there are cores: a dozen workers at a lowered
// priority still outweigh the GUI thread together, and the window would wait for a core between
// its turns. A holder stuck in the kernel (a hung network mount) must not hold up every other
// folder: while no holder has shown progress for a while, a waiting worker goes ahead without a
// turn.
class TCoreTurn {
public:
    // Waits for a turn, or returns without one once stop is set or the holders look stuck.
    explicit TCoreTurn(const std::atomic<bool>& stop);
    TCoreTurn(const TCoreTurn&) = delete;
    TCoreTurn& operator=(const TCoreTurn&) = delete;
    ~TCoreTurn();
    // A turn if one is free now, else null: for a helper that is worth starting only then.
    static std::unique_ptr<TCoreTurn> TryTake();
    // Called by a holder now and then while it works (at each batch): it is not stuck.
    static void Progress();

private:
    TCoreTurn() = default;
    bool Held = false;
};
