#include "WorkerPriority.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>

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
