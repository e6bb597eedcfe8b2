#include "WorkerPriority.h"

#include <algorithm>
#include <cerrno>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {
// Weight 335 against the GUI thread's 1024 at nice 0: the event loop gets three quarters of a
// contended core whenever it has work. Not lower: the user's other programs at nice 0 would
// then starve a listing to a crawl on a busy machine.
constexpr int WorkerNiceIncrement = 5;
constexpr int LowestNice = 19;
}  // namespace

void LowerCurrentThreadPriority() {
    // On Linux the nice value belongs to the thread: setpriority on a thread id changes only it.
    const auto tid = id_t(::syscall(SYS_gettid));
    errno = 0;
    const int current = ::getpriority(PRIO_PROCESS, tid);
    if (current == -1 && errno != 0) return;
    const int wanted = std::min(LowestNice, current + WorkerNiceIncrement);
    if (wanted > current) ::setpriority(PRIO_PROCESS, tid, wanted);
}
