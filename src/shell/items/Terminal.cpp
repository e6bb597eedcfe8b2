/*
 * Finds a terminal program and starts it detached in a folder. FindTerminalProgram resolves
 * $TERMINAL, then x-terminal-emulator, against $PATH; StartTerminalIn runs that lookup and
 * SpawnDetached on a worker through StartWork and hands the resulting text to done. SpawnDetached
 * reports failure through a close-on-exec pipe: a successful exec closes it unwritten, so an empty
 * read means the terminal runs.
 */
#include "Terminal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "toolkit/base/BackgroundWork.h"
#include "toolkit/base/FileNameCodec.h"

namespace {
const QString NoTerminal = QStringLiteral("No terminal found: set $TERMINAL or install one.");

bool IsProgram(const QByteArray& path) {
    struct stat st {};
    return ::stat(path.constData(), &st) == 0 && S_ISREG(st.st_mode) &&
           ::access(path.constData(), X_OK) == 0;
}

QByteArray Resolve(const QByteArray& name) {
    if (name.isEmpty())
        return QByteArray();
    // A name holding a slash is taken as a path, relative to the current directory, and never
    // searched on $PATH.
    if (name.contains('/'))
        return IsProgram(name) ? name : QByteArray();
    for (const QByteArray& dir : qgetenv("PATH").split(':')) {
        // An empty $PATH entry stands for the current directory, as in a shell lookup.
        const QByteArray candidate = (dir.isEmpty() ? QByteArray(".") : dir) + '/' + name;
        if (IsProgram(candidate))
            return candidate;
    }
    return QByteArray();
}

// Forks twice so that the terminal is no child of ours; answers 0 once it runs, else the errno
// of the step that failed (entering the folder, or starting the program).
int SpawnDetached(const QByteArray& program, const QByteArray& folder) {
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0)
        return errno;
    const pid_t middle = ::fork();
    if (middle < 0) {
        const int error = errno;
        ::close(report[0]);
        ::close(report[1]);
        return error;
    }
    if (middle == 0) {
        // Only calls that are safe after a fork in a program with threads.
        ::close(report[0]);
        ::setsid();
        // The middle process exits right after the second fork, so the grandchild is reparented
        // and only the middle process is reaped here; setsid has already given it its own session.
        const pid_t child = ::fork();
        if (child != 0) {
            if (child < 0) {
                const int error = errno;
                (void)!::write(report[1], &error, sizeof error);
            }
            ::_exit(0);
        }
        int error = 0;
        // chdir runs in the grandchild, so the calling process keeps its working directory.
        if (::chdir(folder.constData()) != 0) {
            error = errno;
        } else {
            char* const argv[] = {const_cast<char*>(program.constData()), nullptr};
            ::execv(program.constData(), argv);
            error = errno;
        }
        (void)!::write(report[1], &error, sizeof error);
        ::_exit(127);
    }
    ::close(report[1]);
    int status = 0;
    // Once the middle process is reaped its write end is closed, and the grandchild's copy closes
    // on exec or exit, so the read below ends rather than blocking.
    while (::waitpid(middle, &status, 0) < 0 && errno == EINTR) {
    }
    int error = 0;
    ssize_t got;
    do {
        got = ::read(report[0], &error, sizeof error);
    } while (got < 0 && errno == EINTR);
    ::close(report[0]);
    // Anything but a whole int, end of file included, counts as success.
    return got == ssize_t(sizeof error) ? error : 0;
}
}  // namespace

QByteArray FindTerminalProgram() {
    const QByteArray chosen = Resolve(qgetenv("TERMINAL"));
    return chosen.isEmpty() ? Resolve("x-terminal-emulator") : chosen;
}

void StartTerminalIn(const QByteArray& folder, QObject* guard,
                     std::function<void(const QString&)> done) {
    StartWork(
        guard,
        [folder](const TWorkJob&) -> QString {
            const QByteArray program = FindTerminalProgram();
            if (program.isEmpty())
                return NoTerminal;
            const int error = SpawnDetached(program, folder);
            if (error == 0)
                return QString();
            return QStringLiteral("The terminal “%1” could not be started in “%2”: %3")
                .arg(DecodeFileName(program), DecodeFileName(folder),
                     QString::fromLocal8Bit(std::strerror(error)));
        },
        [done = std::move(done)](QString error) { done(error); }, TWorkPriority::Normal);
}
