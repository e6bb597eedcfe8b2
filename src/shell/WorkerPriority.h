#pragma once
// Worker threads give way to the GUI thread. Reading, sorting and decoding keep every core busy
// on a large folder; at the scheduler's equal share the event loop would then wait behind them
// for a hundred milliseconds and more. A worker at a lower priority still gets every cycle the
// GUI thread does not use, so the work takes no longer on an otherwise idle machine.

// Lowers the calling thread's scheduling priority (its nice value) for the rest of its life.
// Call first thing on a worker thread; never on the GUI thread.
void LowerCurrentThreadPriority();
