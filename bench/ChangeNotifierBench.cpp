// Change notifier figures: the delay from a file's creation to its delivery on the GUI thread,
// and a burst of 10,000 new files in a folder of 100,000 (batches, overflows, the longest
// event-loop stall while the receiver stats every delivered name as a pane does).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <dirent.h>
#include <cstring>

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "shell/ChangeNotifier.h"

namespace {
class TReceiver : public QObject {
    Q_OBJECT
public:
    QByteArray Folder;
    qint64 Names = 0;
    int Batches = 0;
    int Overflows = 0;
    QElapsedTimer* Clock = nullptr;
    qint64 LastArrival = 0;
    Q_INVOKABLE void ApplyChanges(const QByteArray& folder, const QList<QByteArray>& names,
                                  bool overflow) {
        QElapsedTimer own;
        own.start();
        ++Batches;
        Overflows += overflow;
        Names += names.size();
        // What a pane does with a batch: look at each named entry.
        struct stat st;
        for (const QByteArray& n : names) ::lstat((folder + '/' + n).constData(), &st);
        if (Clock) LastArrival = Clock->elapsed();
        LongestApply = std::max(LongestApply, own.nsecsElapsed());
    }
    qint64 LongestApply = 0;
};

void Touch(const QByteArray& path) {
    const int fd = ::open(path.constData(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
    if (fd >= 0) ::close(fd);
}

// Longest gap between ticks of a 1 ms timer: how long the event loop was kept away.
struct TStallMeter {
    QTimer Timer;
    QElapsedTimer Clock;
    qint64 Last = 0, Longest = 0;
    TStallMeter() {
        Clock.start();
        Timer.setInterval(1);
        QObject::connect(&Timer, &QTimer::timeout, [this] {
            const qint64 now = Clock.nsecsElapsed();
            if (Last) Longest = std::max(Longest, now - Last);
            Last = now;
        });
        Timer.start();
    }
};

void RunUntil(const std::function<bool()>& done, int timeoutMs) {
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < timeoutMs) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}
}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QByteArray pattern = "/var/tmp/gridfold-bench-XXXXXX";
    const QByteArray root = ::mkdtemp(pattern.data());

    // 1. Delay of a single new file at the default refresh rate.
    {
        const int rate = VirtualShellNotifyRefreshRate;
        TReceiver r;
        QElapsedTimer clock;
        r.Clock = &clock;
        ChangeNotifier()->RegisterKernelChangeNotify(&r, AllKernelNotifiers);
        ChangeNotifier()->NotifyWatchFolderRaw(&r, root);
        RunUntil([] { return ChangeNotifier()->KernelWatchCount() == 1; }, 2000);
        qint64 worst = 0, total = 0;
        constexpr int Rounds = 10;
        for (int i = 0; i < Rounds; ++i) {
            const int before = r.Batches;
            clock.start();
            Touch(root + "/single" + QByteArray::number(i));
            RunUntil([&] { return r.Batches > before; }, 5000);
            worst = std::max(worst, r.LastArrival);
            total += r.LastArrival;
        }
        std::printf("single file: refresh rate %d ms, delivered after mean %lld ms, worst %lld ms "
                    "(worst over the rate: %lld ms)\n",
                    rate, total / Rounds, worst, worst - rate);
        ChangeNotifier()->UnRegisterKernelChangeNotify(&r);
    }

    // 2. 10,000 new files in a folder that already holds 100,000.
    {
        const QByteArray big = root + "/big";
        ::mkdir(big.constData(), 0755);
        for (int i = 0; i < 100000; ++i) Touch(big + "/old" + QByteArray::number(i));
        TReceiver r;
        ChangeNotifier()->RegisterKernelChangeNotify(&r, AllKernelNotifiers);
        ChangeNotifier()->NotifyWatchFolderRaw(&r, big);
        RunUntil([] { return ChangeNotifier()->KernelWatchCount() == 1; }, 2000);
        TStallMeter stall;
        QElapsedTimer clock;
        clock.start();
        std::thread writer([&] {
            for (int i = 0; i < 10000; ++i) Touch(big + "/new" + QByteArray::number(i));
        });
        RunUntil([&] { return r.Names >= 10000 || r.Overflows > 0; }, 60000);
        writer.join();
        RunUntil([] { return false; }, 2 * VirtualShellNotifyRefreshRate);
        std::printf("burst: 10000 files into 100000: %lld names in %d batches, %d overflow "
                    "re-reads, all in %lld ms, longest GUI stall %.1f ms (of which in the receiver's "
                    "ApplyChanges: %.1f ms)\n",
                    r.Names, r.Batches, r.Overflows, qint64(clock.elapsed()),
                    double(stall.Longest) / 1e6, double(r.LongestApply) / 1e6);
        ChangeNotifier()->UnRegisterKernelChangeNotify(&r);
    }
    FinalizeChangeNotifier();
    // Clean up without a shell: 110,000 files.
    std::function<void(const QByteArray&)> remove = [&](const QByteArray& p) {
        struct stat st;
        if (::lstat(p.constData(), &st) != 0) return;
        if (S_ISDIR(st.st_mode)) {
            if (DIR* d = ::opendir(p.constData())) {
                QList<QByteArray> names;
                while (dirent* e = ::readdir(d))
                    if (strcmp(e->d_name, ".") && strcmp(e->d_name, "..")) names << e->d_name;
                ::closedir(d);
                for (const QByteArray& n : names) remove(p + '/' + n);
            }
            ::rmdir(p.constData());
        } else {
            ::unlink(p.constData());
        }
    };
    remove(root);
    return 0;
}

#include "ChangeNotifierBench.moc"
