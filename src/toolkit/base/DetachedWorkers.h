#pragma once
// Detached worker threads hand their results to the GUI thread by posting to the application.
// One still posting while the application is destroyed aborts the process, so each such worker
// holds a ticket from before its thread starts until its last statement, and the program waits
// for the tickets to come back before it destroys the application.

class TWorkerTicket {
public:
    TWorkerTicket();
    TWorkerTicket(TWorkerTicket&& other) noexcept;
    TWorkerTicket(const TWorkerTicket&) = delete;
    TWorkerTicket& operator=(const TWorkerTicket&) = delete;
    TWorkerTicket& operator=(TWorkerTicket&&) = delete;
    ~TWorkerTicket();

private:
    bool Held = true;
};

// Waits until every ticket is back or the time is up; answers whether all came back. Workers
// whose owners are gone stop early, so this is short unless a worker is stuck in the kernel.
bool WaitForDetachedWorkers(int timeoutMs);
