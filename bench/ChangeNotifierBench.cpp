// Change notifier figures: the delay from a file's creation to its delivery on the GUI thread,
// and a burst of 10,000 new files in a folder of 100,000 shown in a real pane (offscreen): the
// batches the pane is handed, whether it had to read the folder anew, how long until it shows
// every new file, and the longest stall of the GUI thread's event loop meanwhile.
//
//   bench_change_notifier
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cstring>
#include <ctime>

#include <QAbstractItemView>
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTimer>
#include <QVBoxLayout>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "shell/listing/ChangeNotifier.h"
#include "shell/model/FolderModel.h"
#include "shell/pane/ExplorerListview.h"

namespace {
constexpr int ExistingFiles = 100000;
constexpr int NewFiles = 10000;
constexpr int ProgramRefreshRateMs = 250;

class TReceiver : public QObject {
    Q_OBJECT
public:
    QByteArray Folder;
    qint64 Names = 0;
    int Batches = 0;
    int Overflows = 0;
    QElapsedTimer* Clock = nullptr;
    qint64 LastArrival = 0;
    bool StatNames = true;
    Q_INVOKABLE void ApplyChanges(const QByteArray& folder, const QList<QByteArray>& names,
                                  bool overflow) {
        ++Batches;
        Overflows += overflow;
        Names += names.size();
        // What a pane does with a batch: look at each named entry.
        struct stat st;
        if (StatNames)
            for (const QByteArray& n : names) ::lstat((folder + '/' + n).constData(), &st);
        if (Clock)
            LastArrival = Clock->elapsed();
    }
};

void Touch(const QByteArray& path) {
    const int fd = ::open(path.constData(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
    if (fd >= 0)
        ::close(fd);
}

qint64 ThreadCpuNs() {
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// Longest gap between ticks of a 1 ms timer: how long the event loop was kept away.
struct TStallMeter {
    QTimer Timer;
    QElapsedTimer Clock;
    qint64 Last = 0, LastCpu = 0, Longest = 0, LongestCpu = 0;
    TStallMeter() {
        Clock.start();
        Timer.setInterval(1);
        QObject::connect(&Timer, &QTimer::timeout, [this] {
            const qint64 now = Clock.nsecsElapsed();
            const qint64 cpu = ThreadCpuNs();
            if (Last && now - Last > Longest) {
                Longest = now - Last;
                LongestCpu = cpu - LastCpu;
            }
            Last = now;
            LastCpu = cpu;
        });
        Timer.start();
    }
};

void RunUntil(const std::function<bool()>& done, int timeoutMs) {
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < timeoutMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// Times every event the GUI thread handles during the burst, to show where a stall comes from
// (a view's layout, a paint, a batch being merged).
class TTimedApp : public QApplication {
public:
    using QApplication::QApplication;
    // Events that took longer than this are listed.
    static constexpr qint64 SlowEventMs = 20;
    bool Watch = false;
    QList<QByteArray> Slow;
    bool notify(QObject* receiver, QEvent* event) override {
        if (!Watch)
            return QApplication::notify(receiver, event);
        QElapsedTimer t;
        t.start();
        const qint64 cpuBefore = ThreadCpuNs();
        const int type = int(event->type());
        const bool handled = QApplication::notify(receiver, event);
        if (t.elapsed() > SlowEventMs) {
            // Wall time against the GUI thread's own CPU time: the difference is time spent
            // waiting for a core.
            const qint64 cpuMs = (ThreadCpuNs() - cpuBefore) / 1000000;
            QByteArray what = receiver->metaObject()->className();
            if (QObject* parent = receiver->parent())
                what += QByteArray(" in ") + parent->metaObject()->className();
            Slow << QByteArray::number(t.elapsed()) + " ms (" + QByteArray::number(cpuMs) +
                        " ms on the CPU), event type " + QByteArray::number(type) + " to " + what;
        }
        return handled;
    }
};

// Shows a folder of ExistingFiles in a pane of the given style, creates NewFiles in it and
// prints what the pane went through.
void RunBurst(TTimedApp& app, const QByteArray& big, TViewStyleEx style, const char* label) {
    ::mkdir(big.constData(), 0755);
    for (int i = 0; i < ExistingFiles; ++i) Touch(big + "/old" + QByteArray::number(i));
    // The program's own refresh rate.
    VirtualShellNotifyRefreshRate = ProgramRefreshRateMs;
    QWidget window;
    window.resize(900, 600);
    auto* layout = new QVBoxLayout(&window);
    auto* pane = new TVirtualExplorerListviewEx(&window, QStringLiteral("LV11"));
    pane->SetViewStyle(style);
    layout->addWidget(pane);
    window.show();
    int listings = 0;
    QObject::connect(pane, &TVirtualExplorerListviewEx::ListingFinished, [&] { ++listings; });
    pane->BrowseTo(QFile::decodeName(big));
    pane->SetActive(true);
    RunUntil([&] { return listings > 0; }, 120000);
    auto* model = qobject_cast<TFolderModel*>(pane->CurrentView()->model());
    int rereads = 0;
    QObject::connect(model, &TFolderModel::ListingStarted, [&] { ++rereads; });
    // The pane keeps its place: an item in the middle is selected and focused.
    PVirtualNode middle = pane->FindNode(QFile::decodeName(big + "/old50000"));
    pane->SetSelected(middle, true);
    pane->SetFocusedNode(middle);
    TReceiver r;  // beside the pane on the same folder: counts the batches it is handed
    r.StatNames = false;
    ChangeNotifier()->RegisterKernelChangeNotify(pane, AllKernelNotifiers);
    ChangeNotifier()->NotifyWatchFolderRaw(pane, big);
    ChangeNotifier()->RegisterKernelChangeNotify(&r, AllKernelNotifiers);
    ChangeNotifier()->NotifyWatchFolderRaw(&r, big);
    RunUntil([] { return ChangeNotifier()->KernelWatchCount() == 1; }, 2000);
    RunUntil([] { return false; }, 200);  // let the first paint settle
    const int shownBefore = pane->NodeCount();

    std::printf("burst, %s style: starting (process %d)\n", label, int(::getpid()));
    std::fflush(stdout);
    app.Slow.clear();
    app.Watch = true;
    TStallMeter stall;
    QElapsedTimer clock;
    clock.start();
    std::thread writer([&] {
        for (int i = 0; i < NewFiles; ++i) Touch(big + "/new" + QByteArray::number(i));
    });
    RunUntil([&] { return pane->NodeCount() >= shownBefore + NewFiles; }, 120000);
    const qint64 allShown = clock.elapsed();
    writer.join();
    RunUntil([] { return false; }, 2 * VirtualShellNotifyRefreshRate);
    app.Watch = false;
    const bool kept = pane->Selected(middle) && pane->FocusedNode() == middle &&
                      pane->SelectedNodes().size() == 1;
    std::printf(
        "burst, %s style: %d files into a shown folder of %d: pane shows %d of %d after %lld ms; "
        "%d batches (%lld names), %d overflow, full re-read: %s; longest GUI stall "
        "%.1f ms (target 50 ms; %.1f ms of it the GUI thread on a CPU, the rest waiting "
        "for one); selection and focus kept: %s\n",
        label, NewFiles, shownBefore, pane->NodeCount(), shownBefore + NewFiles, allShown,
        r.Batches, r.Names, r.Overflows, rereads > 0 ? "yes" : "no", double(stall.Longest) / 1e6,
        double(stall.LongestCpu) / 1e6, kept ? "yes" : "no");
    std::printf("  GUI events over %lld ms: %lld\n", TTimedApp::SlowEventMs,
                qlonglong(app.Slow.size()));
    for (const QByteArray& e : std::as_const(app.Slow)) std::printf("    %s\n", e.constData());
    ChangeNotifier()->UnRegisterKernelChangeNotify(&r);
    ChangeNotifier()->UnRegisterKernelChangeNotify(pane);
}
}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    TTimedApp app(argc, argv);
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
        std::printf(
            "single file: refresh rate %d ms, delivered after mean %lld ms, worst %lld ms "
            "(worst over the rate: %lld ms)\n",
            rate, total / Rounds, worst, worst - rate);
        ChangeNotifier()->UnRegisterKernelChangeNotify(&r);
    }

    // 2. 10,000 new files in a folder of 100,000 that a pane shows: in the list style the
    // program gives its panes, and in the details style.
    RunBurst(app, root + "/list", vsxList, "list");
    RunBurst(app, root + "/details", vsxReport, "details");
    FinalizeChangeNotifier();
    // Clean up without a shell: 110,000 files.
    std::function<void(const QByteArray&)> remove = [&](const QByteArray& p) {
        struct stat st;
        if (::lstat(p.constData(), &st) != 0)
            return;
        if (S_ISDIR(st.st_mode)) {
            if (DIR* d = ::opendir(p.constData())) {
                QList<QByteArray> names;
                while (dirent* e = ::readdir(d))
                    if (strcmp(e->d_name, ".") && strcmp(e->d_name, ".."))
                        names << e->d_name;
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
