/*
 * Restarts the test program under dbus-run-session, in a runtime folder of its own whose bin
 * folder leads PATH. The environment is set before the fork so that the inner run inherits it;
 * seeing the session mark, that run goes on as a normal test process. As child subreaper, the
 * outer process reaps what the session leaves, removes the folder and answers the inner run's exit
 * status.
 */
#include <QByteArray>
#include <QList>

#include "support/PrivateSession.h"

#include <dirent.h>
#include <ftw.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {
// Only the presence of this variable is tested, never its value.
constexpr char SessionMark[] = "GRIDFOLD_PRIVATE_SESSION";

bool OnPath(const char* program) {
    const char* path = std::getenv("PATH");
    if (!path)
        return false;
    for (const QByteArray& dir : QByteArray(path).split(':')) {
        // An empty PATH entry stands for the current folder, as the shell reads it.
        const QByteArray candidate = (dir.isEmpty() ? QByteArray(".") : dir) + '/' + program;
        if (::access(candidate.constData(), X_OK) == 0)
            return true;
    }
    return false;
}

// Failures are ignored so the walk goes on; with FTW_DEPTH a folder's contents are removed before
// the folder.
int RemoveEntry(const char* path, const struct stat*, int, struct FTW*) {
    ::remove(path);
    return 0;
}

// Waits a little for the processes handed to this one to end, then kills the rest.
void EndOrphans() {
    constexpr int GraceMs = 2000;
    // Polls every 10 ms for up to 2000 ms; waitpid(-1) also reaps orphans handed to this process,
    // and ECHILD means none is left.
    for (int waited = 0; waited < GraceMs; waited += 10) {
        while (::waitpid(-1, nullptr, WNOHANG) > 0) {
        }
        if (errno == ECHILD)
            return;
        ::usleep(10000);
    }
    if (DIR* proc = ::opendir("/proc")) {
        while (dirent* entry = ::readdir(proc)) {
            const std::string stat = std::string("/proc/") + entry->d_name + "/stat";
            FILE* file = std::fopen(stat.c_str(), "r");
            if (!file)
                continue;
            char line[512] = {};
            const std::size_t read = std::fread(line, 1, sizeof line - 1, file);
            std::fclose(file);
            // The command name in parentheses may hold spaces or ')', so the state and the parent
            // pid are read after the last ')'.
            const char* close = std::strrchr(line, ')');
            int parent = 0;
            char state = 0;
            if (read > 0 && close && std::sscanf(close + 1, " %c %d", &state, &parent) == 2 &&
                parent == ::getpid())
                ::kill(std::atoi(entry->d_name), SIGKILL);
        }
        ::closedir(proc);
    }
    while (::waitpid(-1, nullptr, 0) > 0) {
    }
}
}  // namespace

bool InPrivateSession() {
    return std::getenv(SessionMark) != nullptr;
}

QByteArray PrivateRuntimeFolder() {
    return InPrivateSession() ? QByteArray(std::getenv("XDG_RUNTIME_DIR")) : QByteArray();
}

QByteArray PrivateBinFolder() {
    const QByteArray runtime = PrivateRuntimeFolder();
    return runtime.isEmpty() ? QByteArray() : runtime + "/bin";
}

int RunInPrivateSession(int argc, char** argv) {
    if (InPrivateSession())
        return -1;
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--gtest_list_tests") == 0)
            return -1;
    if (!OnPath("dbus-run-session"))
        return -1;
    char self[4096];
    // readlink adds no terminator, hence one byte held back and the terminator written by hand.
    const ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0)
        return -1;
    self[length] = '\0';
    const char* tmp = std::getenv("TMPDIR");
    // mkdtemp replaces the XXXXXX in the string itself.
    std::string runtime = std::string(tmp && *tmp ? tmp : "/tmp") + "/gridfold-session-XXXXXX";
    if (!::mkdtemp(runtime.data()))
        return -1;
    const std::string bin = runtime + "/bin";
    ::mkdir(bin.c_str(), 0700);
    const char* path = std::getenv("PATH");
    ::setenv("PATH", (bin + ':' + (path ? path : "/usr/bin:/bin")).c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    ::setenv("SSH_AUTH_SOCK", (runtime + "/agent.socket").c_str(), 1);
    // No FUSE mount for the session (the program never goes through one), and no volume
    // monitors of disks, phones and cameras: they only slow each start.
    ::setenv("GVFS_DISABLE_FUSE", "1", 1);
    ::setenv("GVFS_REMOTE_VOLUME_MONITOR_IGNORE", "1", 1);
    ::setenv(SessionMark, "1", 1);
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");

    // GVfs's daemons outlive the bus by a moment; as their reaper this process ends them, and
    // none is left behind when it returns.
    ::prctl(PR_SET_CHILD_SUBREAPER, 1);
    const pid_t child = ::fork();
    if (child == 0) {
        std::vector<char*> args{const_cast<char*>("dbus-run-session"), const_cast<char*>("--"),
                                self};
        for (int i = 1; i < argc; ++i) args.push_back(argv[i]);
        args.push_back(nullptr);
        ::execvp("dbus-run-session", args.data());
        ::_exit(127);
    }
    int status = 0;
    // Retries when a signal interrupts the wait; a failed fork skips the wait.
    while (child > 0 && ::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    // Runs after the child has ended: daemons reparented to this process are ended first, then the
    // runtime folder is removed.
    EndOrphans();
    ::nftw(runtime.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
    if (child < 0)
        return 1;
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    // A child killed by signal 9 answers 137.
    return 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}
