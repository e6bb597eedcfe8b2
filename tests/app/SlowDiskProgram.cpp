// Gridfold as it runs, with a disk that stops answering under one folder (as a network mount
// does), closed from inside once it has started, for the test of how fast a close ends it. It
// reads, besides the program's own command line:
//   GRIDFOLD_TEST_SLOW_FOLDER    calls on this folder and below hang (nothing when unset);
//   GRIDFOLD_TEST_CLOSE_AFTER_MS the close (as Ctrl+Q gives it) this long after the start.
// It prints "closing" just before the close and "hidden after N ms" once the close returned.
#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <cstdio>

#include "app/Entry.h"
#include "app/MainImpl.h"
#include "support/HangingCalls.h"
#include "toolkit/Application.h"

namespace {
constexpr unsigned WM_SYSCOMMAND = 274;
constexpr unsigned SC_CLOSE = 0xF060;
// How often the program looks whether the window has started.
constexpr int PollMs = 20;

void CloseWhenStarted() {
    const int after = qEnvironmentVariableIntValue("GRIDFOLD_TEST_CLOSE_AFTER_MS");
    auto* poll = new QTimer(qApp);
    poll->setInterval(PollMs);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, after] {
        if (!Main || !Main->isVisible() || !Main->Started())
            return;
        poll->stop();
        QTimer::singleShot(after, qApp, [] {
            if (!Main)
                return;
            std::printf("closing\n");
            std::fflush(stdout);
            QElapsedTimer clock;
            clock.start();
            TMain* window = Main;
            Application().Guard([window] { window->Dispatch(WM_SYSCOMMAND, SC_CLOSE); });
            std::printf("hidden after %lld ms: %s\n", static_cast<long long>(clock.elapsed()),
                        window->isVisible() ? "no" : "yes");
            std::fflush(stdout);
        });
    });
    poll->start();
}
Q_COREAPP_STARTUP_FUNCTION(CloseWhenStarted)
}  // namespace

int main(int argc, char** argv) {
    static THangingCalls calls;
    const QByteArray slow = qgetenv("GRIDFOLD_TEST_SLOW_FOLDER");
    if (!slow.isEmpty())
        calls.Shut(slow);
    return RunGridfold(argc, argv);
}
