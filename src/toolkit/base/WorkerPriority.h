#pragma once
// Worker threads give way to the GUI thread. Reading, sorting and decoding keep every core busy
// on a large folder; at the scheduler's equal share the event loop would then wait behind them
// for a hundred milliseconds and more. A worker at a lower priority still gets every cycle the
// GUI thread does not use, so the work takes no longer on an otherwise idle machine.

// Weight 335 against the GUI thread's 1024 at nice 0: the event loop gets three quarters of a
// contended core whenever it has work. Not lower by default: the user's other programs at nice 0
// would then starve a listing to a crawl on a busy machine.
constexpr int WorkerNiceIncrement = 5;

// Lowers the calling thread's scheduling priority (its nice value, by increment) for the rest of
// its life. Call first thing on a worker thread; never on the GUI thread.
void LowerCurrentThreadPriority(int increment = WorkerNiceIncrement);
