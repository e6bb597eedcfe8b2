// Folder listing benchmark: Gridfold's reader + shared listing + model + sort against a floor
// harness (one thread of readdir + statx into a vector), on folders it makes itself.
//
//   bench_listing [--base /var/tmp] [--runs 3] [--no-million]
//   bench_listing --window-six DIR1 ... DIR6   (the main window restored on six folders)
//
// Every measurement runs in a fresh child process (the same binary), so memory figures are not
// blurred by a previous run's heap. Prints each figure and its ratio to the floor.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QAbstractItemView>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QHash>
#include <QPointer>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/MainImpl.h"
#include "settings/text/HexText.h"
#include "settings/text/SettingsLocation.h"
#include "shell/items/Namespace.h"
#include "shell/listing/ChangeNotifier.h"
#include "shell/model/FolderModel.h"
#include "shell/model/ImageLists.h"
#include "shell/pane/ExplorerListview.h"
#include "shell/pane/PaneStatus.h"
#include "shell/pane/ViewManager.h"
#include "toolkit/Screen.h"
#include "toolkit/base/BackgroundWork.h"
#include "toolkit/base/Streams.h"

namespace {
// One folder in a hundred is a sub-folder, as in the reference figures.
constexpr int SubFolderEvery = 100;

long RssKb() {
    FILE* f = std::fopen("/proc/self/statm", "r");
    long pages = 0, rss = 0;
    if (f) {
        if (std::fscanf(f, "%ld %ld", &pages, &rss) != 2)
            rss = 0;
        std::fclose(f);
    }
    return rss * (sysconf(_SC_PAGESIZE) / 1024);
}

void MakeFolder(const QByteArray& path, int entries) {
    ::mkdir(path.constData(), 0755);
    char name[64];
    for (int i = 0; i < entries; ++i) {
        if (i % SubFolderEvery == 0) {
            std::snprintf(name, sizeof name, "/folder %06d", i);
            ::mkdir((path + name).constData(), 0755);
            continue;
        }
        // Varied names and extensions, so types and natural number order both matter.
        static const char* const ext[] = {"txt", "jpg", "png", "pdf", "cpp", "h", "md", "zip"};
        std::snprintf(name, sizeof name, "/file%d_%s.%s", i, (i % 3) ? "data" : "Report",
                      ext[i % 8]);
        const int fd = ::open((path + name).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd >= 0) {
            const char data[] = "small file contents";
            if (::write(fd, data, size_t(i % sizeof data)) < 0)
                std::perror("write");
            ::close(fd);
        }
    }
}

struct TFloorEntry {
    std::string Name;
    quint64 Size;
    qint64 MTime;
    quint32 Mode;
};

std::vector<TFloorEntry> ReadFloor(const QByteArray& dir) {
    std::vector<TFloorEntry> entries;
    DIR* d = ::opendir(dir.constData());
    if (!d)
        return entries;
    const int fd = ::dirfd(d);
    while (dirent* e = ::readdir(d)) {
        if (e->d_name[0] == '.' &&
            (e->d_name[1] == 0 || (e->d_name[1] == '.' && e->d_name[2] == 0)))
            continue;
        struct statx stx;
        if (::statx(fd, e->d_name, AT_SYMLINK_NOFOLLOW,
                    STATX_TYPE | STATX_MODE | STATX_SIZE | STATX_MTIME, &stx) != 0)
            continue;
        entries.push_back({e->d_name, stx.stx_size, qint64(stx.stx_mtime.tv_sec), stx.stx_mode});
    }
    ::closedir(d);
    return entries;
}

int RunFloor(const QByteArray& dir) {
    const long before = RssKb();
    QElapsedTimer t;
    t.start();
    const std::vector<TFloorEntry> entries = ReadFloor(dir);
    if (entries.empty())
        return 1;
    const double secs = t.nsecsElapsed() / 1e9;
    std::printf("RESULT %.4f %zu %ld\n", secs, entries.size(), (RssKb() - before) * 1024);
    return 0;
}

qint64 ThreadCpuNs() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// The calling thread's time spent waiting for a core so far (the scheduler's run delay).
qint64 RunDelayNs() {
    FILE* f = std::fopen("/proc/thread-self/schedstat", "r");
    long long run = 0, wait = 0;
    if (f) {
        if (std::fscanf(f, "%lld %lld", &run, &wait) != 2)
            wait = 0;
        std::fclose(f);
    }
    return qint64(wait);
}

// Records the event loop's longest gap: a 1 ms timer that should fire every millisecond. Beside
// the wall-clock gap it keeps the GUI thread's own CPU time over the longest gap, which tells
// work done on the GUI thread from time the scheduler gave to other threads of a busy machine.
struct TStallMeter {
    QTimer Timer;
    QElapsedTimer Clock;
    qint64 Last = 0;
    qint64 LastCpu = 0;
    qint64 Longest = 0;
    qint64 LongestAt = 0;
    qint64 LongestCpu = 0;   // the GUI thread's CPU time in the longest wall-clock gap
    qint64 LongestBusy = 0;  // the longest gap in the GUI thread's CPU time alone
    TStallMeter() {
        Timer.setTimerType(Qt::PreciseTimer);
        Timer.setInterval(1);
        QObject::connect(&Timer, &QTimer::timeout, [this] {
            const qint64 now = Clock.nsecsElapsed();
            const qint64 cpu = ThreadCpuNs();
            if (now - Last > Longest) {
                Longest = now - Last;
                LongestAt = now;
                LongestCpu = cpu - LastCpu;
            }
            LongestBusy = std::max(LongestBusy, cpu - LastCpu);
            Last = now;
            LastCpu = cpu;
        });
    }
    void Start() {
        Clock.start();
        Last = 0;
        LastCpu = ThreadCpuNs();
        Longest = 0;
        LongestCpu = 0;
        LongestBusy = 0;
        Timer.start();
    }
    double StopMs() {
        Timer.stop();
        Longest = std::max(Longest, Clock.nsecsElapsed() - Last);
        return Longest / 1e6;
    }
};

int RunModel(const QByteArray& dir) {
    // An empty pane of a running program: it has listed a folder before, so the MIME database
    // and the collator are loaded; the figure is what the big folder adds on top.
    TFolderModel model;
    {
        QTemporaryDir small;
        QFile(small.filePath(QStringLiteral("a.txt"))).open(QIODevice::WriteOnly);
        QEventLoop warm;
        QObject::connect(&model, &TFolderModel::ListingFinished, &warm, &QEventLoop::quit);
        model.SetFolder(*TNamespace::FromParsingName(small.path()));
        warm.exec();
        model.Clear();
    }
    QCoreApplication::processEvents();
    const long before = RssKb();
    TStallMeter stall;
    QElapsedTimer t;
    double firstRowsMs = -1;
    QObject::connect(&model, &TFolderModel::RowsAddedInBatch, [&] {
        if (firstRowsMs < 0)
            firstRowsMs = t.nsecsElapsed() / 1e6;
    });
    QEventLoop loop;
    QObject::connect(&model, &TFolderModel::ListingFinished, &loop, &QEventLoop::quit);
    stall.Start();
    t.start();
    model.SetFolder(*TNamespace::FromPath(dir));
    loop.exec();
    const double secs = t.nsecsElapsed() / 1e9;
    const double stallMs = stall.StopMs();
    if (qEnvironmentVariableIsSet("GRIDFOLD_BENCH_TRACE"))
        std::fprintf(stderr,
                     "longest gap %.1f ms (GUI thread busy %.1f ms of it) ending at %.1f ms; "
                     "longest busy stretch %.1f ms; first rows %.1f ms; done %.1f ms\n",
                     stallMs, stall.LongestCpu / 1e6, stall.LongestAt / 1e6,
                     stall.LongestBusy / 1e6, firstRowsMs, secs * 1000);
    const long after = RssKb();
    // Re-sorts by every column, each until it landed.
    QList<double> resort;
    double resortStall = 0;
    for (auto [column, fileSort] :
         {std::pair{1, fsFileType}, std::pair{2, fsFileType}, std::pair{2, fsFileExtension},
          std::pair{3, fsFileType}, std::pair{0, fsFileType}}) {
        QEventLoop l;
        QObject::connect(&model, &TFolderModel::Sorted, &l, &QEventLoop::quit);
        stall.Start();
        QElapsedTimer rt;
        rt.start();
        model.Sort(column, sdDescending, fileSort);
        if (model.Sorting())
            l.exec();
        resort << rt.nsecsElapsed() / 1e6;
        resortStall = std::max(resortStall, stall.StopMs());
    }
    std::printf("RESULT %.4f %d %ld %.1f %.1f %.1f %.1f %.1f %.1f %.1f %.1f\n", secs, model.Count(),
                (after - before) * 1024, stallMs, firstRowsMs, resort[0], resort[1], resort[2],
                resort[3], resort[4], resortStall);
    // No job's thread may outlive main: the model's reads and sorts end here.
    model.Clear();
    FinishBackgroundWork(5000);
    return 0;
}

// A real pane in a shown (offscreen) window, in one view style: entering the folder until it is
// listed and laid out, then a re-sort by size and back by name, each until the view settled.
// Prints the GUI thread's longest stall over each, the views' own layout work included; then
// hidden items left out and shown again (Ctrl+H twice), each until the view settled. With
// hiddenOut the pane leaves hidden items out from the start.
int RunPane(const QByteArray& dir, TViewStyleEx style, bool hiddenOut) {
    InitializeIconTheme();
    QWidget window;
    window.resize(900, 650);
    auto* pane = new TVirtualExplorerListviewEx(&window, QStringLiteral("LV11"));
    pane->setGeometry(0, 0, 900, 650);
    pane->SetViewStyle(style);
    pane->SetShowHiddenItems(!hiddenOut);
    window.show();
    QCoreApplication::processEvents();
    auto settle = [] {
        // Queued layouts and paints run on later turns of the event loop: give them time to.
        QEventLoop l;
        QTimer::singleShot(300, &l, &QEventLoop::quit);
        l.exec();
    };
    TStallMeter stall;
    QElapsedTimer t;
    {
        QEventLoop loop;
        QObject::connect(pane, &TVirtualExplorerListviewEx::ListingFinished, &loop,
                         &QEventLoop::quit);
        stall.Start();
        t.start();
        pane->BrowseTo(QString::fromLocal8Bit(dir));
        if (!pane->Active())
            pane->SetActive(true);
        loop.exec();
    }
    const double listed = t.nsecsElapsed() / 1e9;
    settle();
    const double enterStall = stall.StopMs();
    const double enterBusy = stall.LongestBusy / 1e6;
    double sortStall = 0, sortBusy = 0;
    for (int column : {1, 0}) {
        stall.Start();
        pane->SortTree(column, column == 1 ? sdDescending : sdAscending, false);
        auto* model = qobject_cast<TFolderModel*>(pane->CurrentView()->model());
        if (model && model->Sorting()) {
            QEventLoop l;
            QObject::connect(model, &TFolderModel::Sorted, &l, &QEventLoop::quit);
            l.exec();
        }
        settle();
        sortStall = std::max(sortStall, stall.StopMs());
        sortBusy = std::max(sortBusy, stall.LongestBusy / 1e6);
    }
    // Select all, as Ctrl+A does, until the views and the status line settled; then select
    // nothing again.
    double selectStall = 0, selectBusy = 0;
    for (bool all : {true, false}) {
        stall.Start();
        QElapsedTimer call;
        call.start();
        if (all)
            pane->CurrentView()->selectAll();
        else
            pane->CurrentView()->clearSelection();
        const double callMs = call.nsecsElapsed() / 1e6;
        call.restart();
        pane->CurrentView()->viewport()->repaint();
        const double paintMs = call.nsecsElapsed() / 1e6;
        settle();
        if (qEnvironmentVariableIsSet("GRIDFOLD_BENCH_TRACE"))
            std::fprintf(stderr, "select %s: the call %.1f ms, a repaint %.1f ms\n",
                         all ? "all" : "none", callMs, paintMs);
        selectStall = std::max(selectStall, stall.StopMs());
        selectBusy = std::max(selectBusy, stall.LongestBusy / 1e6);
        if (all)
            std::fprintf(stderr, "status after select all: %s\n",
                         qPrintable(pane->Status()->SelectionText()));
    }
    std::printf("RESULT %.4f %d %.1f %.1f %.1f %.1f %.1f %.1f\n", listed, pane->NodeCount(),
                enterStall, enterBusy, sortStall, sortBusy, selectStall, selectBusy);
    // Ctrl+H twice: each until the rows hold the choice (a large folder's are worked out on a
    // worker) and the views settled.
    double toggleStall = 0, toggleBusy = 0, toggleMs[2] = {0, 0};
    int counts[2] = {0, 0};
    for (int i = 0; i < 2; ++i) {
        auto* model = qobject_cast<TFolderModel*>(pane->CurrentView()->model());
        stall.Start();
        QElapsedTimer applied;
        applied.start();
        pane->SetShowHiddenItems(!pane->ShowHiddenItems());
        if (model && model->ApplyingShowHidden()) {
            QEventLoop l;
            QObject::connect(model, &TFolderModel::ShowHiddenApplied, &l, &QEventLoop::quit);
            l.exec();
        }
        toggleMs[i] = applied.nsecsElapsed() / 1e6;
        settle();
        counts[i] = pane->NodeCount();
        toggleStall = std::max(toggleStall, stall.StopMs());
        toggleBusy = std::max(toggleBusy, stall.LongestBusy / 1e6);
    }
    std::printf("HIDDEN %d %d %.1f %.1f %.1f %.1f\n", counts[0], counts[1], toggleStall, toggleBusy,
                toggleMs[0], toggleMs[1]);
    FinishBackgroundWork(5000);
    return 0;
}

// The floor for several folders at once: one thread of readdir + statx per folder, all started
// together. What the machine's cores allow, whatever the engine.
int RunFloorSix(const QList<QByteArray>& dirs) {
    QElapsedTimer t;
    t.start();
    std::vector<std::thread> threads;
    for (const QByteArray& dir : dirs) threads.emplace_back([dir] { ReadFloor(dir); });
    for (std::thread& thread : threads) thread.join();
    std::printf("RESULT %.4f\n", t.nsecsElapsed() / 1e9);
    return 0;
}

int RunSix(const QList<QByteArray>& dirs) {
    std::vector<std::unique_ptr<TFolderModel>> models;
    int pending = int(dirs.size());
    QEventLoop loop;
    QElapsedTimer t;
    t.start();
    for (const QByteArray& dir : dirs) {
        models.push_back(std::make_unique<TFolderModel>());
        QObject::connect(models.back().get(), &TFolderModel::ListingFinished, [&] {
            if (--pending == 0)
                loop.quit();
        });
        models.back()->SetFolder(*TNamespace::FromPath(dir));
    }
    loop.exec();
    std::printf("RESULT %.4f\n", t.nsecsElapsed() / 1e9);
    models.clear();
    FinishBackgroundWork(5000);
    return 0;
}

// Marks when a pane's view is painted with its folder listed: the next turn of the event loop
// after the first paint that follows the listing, so the paint itself is inside the figure.
class TPaintWatch : public QObject {
public:
    TPaintWatch(TVirtualExplorerListviewEx* pane, const TItemIdList& folder, QElapsedTimer& clock)
        : Pane(pane), Folder(folder), Clock(clock) {
        QObject::connect(pane, &TVirtualExplorerListviewEx::ListingFinished, this, [this] {
            if (ListedMs < 0 && Pane->RootFolderNamespace()->AbsolutePIDL() == Folder) {
                ListedMs = Clock.nsecsElapsed() / 1e6;
                Pane->CurrentView()->viewport()->installEventFilter(this);
                Pane->CurrentView()->viewport()->update();
            }
        });
    }
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && ListedMs >= 0 && !PaintQueued) {
            PaintQueued = true;
            watched->removeEventFilter(this);
            QTimer::singleShot(0, this, [this] { PaintedMs = Clock.nsecsElapsed() / 1e6; });
        }
        return false;
    }
    TVirtualExplorerListviewEx* Pane;
    TItemIdList Folder;
    QElapsedTimer& Clock;
    double ListedMs = -1, PaintedMs = -1;
    bool PaintQueued = false;
};

// For the trace: what the GUI thread delivered in the current gap between turns, each event
// timed from its delivery to the next one's, by receiver and event type.
class TEventTimes : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* event) override {
        Close();
        Current =
            QStringLiteral("%1(%2)@%4 event %3")
                .arg(QString::fromLatin1(watched->metaObject()->className()), watched->objectName())
                .arg(int(event->type()))
                .arg(quintptr(watched), 0, 16);
        Since = ThreadCpuNs();
        return false;
    }
    void Close() {
        if (!Current.isEmpty())
            Spent[Current] += ThreadCpuNs() - Since;
        Current.clear();
    }
    QString Top(int n) {
        Close();
        QList<QPair<qint64, QString>> all;
        for (auto it = Spent.begin(); it != Spent.end(); ++it)
            all << qMakePair(it.value(), it.key());
        std::sort(all.begin(), all.end(), [](auto& a, auto& b) { return a.first > b.first; });
        QString out;
        for (int i = 0; i < std::min<int>(n, int(all.size())); ++i)
            out += QStringLiteral("    %1 ms %2\n")
                       .arg(all[i].first / 1e6, 0, 'f', 1)
                       .arg(all[i].second);
        return out;
    }
    QString Current;
    qint64 Since = 0;
    QHash<QString, qint64> Spent;
};

// The settings text of a pane restored on a folder, as the window saves a pane that was active
// there with one item selected and focused: its view state, written in the view stream's layout.
QString ViewStateOf(const TItemIdList& folder, const QByteArray& focusedName) {
    TStringStream s;
    auto id = [&s](const TItemIdList& list) {
        const QByteArray bytes = list.ToBytes();
        s.WriteInt32(std::int32_t(bytes.size()));
        s.WriteBuffer(bytes.constData(), bytes.size());
    };
    const TItemIdList item = TItemIdList().Appended(TItemIdList::NameItem(focusedName));
    const TItemIdList focused = folder.Appended(TItemIdList::NameItem(focusedName));
    s.WriteInt32(1);  // views
    s.WriteInt32(1);  // branches: the root, expanded
    s.WriteByte(1);
    id(folder);
    id(folder);       // selection parent
    s.WriteInt32(1);  // selected items
    id(item);
    id(folder);   // custom root
    id(focused);  // top item
    id(focused);  // focused item
    s.WriteByte(rfCustomPIDL);
    s.WriteInt32(0);  // custom root path
    // The empty storage block.
    id(TItemIdList());
    s.WriteByte(1);
    s.WriteInt32(0);
    for (int k = 0; k < 3; ++k) s.WriteByte(0);
    for (int k = 0; k < 3; ++k) s.WriteInt32(0);
    s.WriteByte(0);
    const QString name = QStringLiteral("State");
    s.WriteInt32(std::int32_t(name.size()));
    for (const QChar c : name) s.WriteUInt16(c.unicode());
    // What the window reads back must be this view.
    TViewManager check;
    TStringStream in(s.DataString());
    check.LoadFromStream(in, ViewStreamVersion, false);
    if (check.ViewCount() != 1 || check.View(0).CustomRoot != folder ||
        check.View(0).FocusedItem != focused)
        return QString();
    return AsciiToHex(s.DataString());
}

// The program's own main window, started the way a restored session starts: its settings file
// names six folders, one per pane, in the two-by-three layout. From the window's creation until
// every pane is listed, sorted and painted, then a moment more for trailing layouts: the longest
// gap between turns of the event loop, the longest stretch of GUI-thread CPU time between two
// turns, and the GUI thread's CPU time in all.
int RunWindowSix(const QList<QByteArray>& dirs) {
    QStandardPaths::setTestModeEnabled(true);
    InitializeIconTheme();
    TScreen::SetWorkAreaForTesting(QRect(0, 0, 1920, 1040));
    QTemporaryDir home;
    SetExecutablePathForTesting(home.filePath(QStringLiteral("gridfold")));
    std::vector<TItemIdList> folders;
    QByteArray ini = "[Main]\nLayout=4\nTextSize=9\n";
    const char* const sections[] = {"LV11", "LV12", "LV13", "LV21", "LV22", "LV23"};
    for (int i = 0; i < 6; ++i) {
        folders.push_back(TNamespace::FromPath(dirs[i % dirs.size()])->AbsolutePIDL());
        // An item halfway down the folders the summary makes.
        const QString state = ViewStateOf(folders.back(), "file50001_Report.jpg");
        if (state.isEmpty())
            return 1;
        ini += QByteArray("[") + sections[i] + "]\nViewStyle=2\nViewState=" + state.toLatin1() +
               "\nSortColumn=Name\n";
    }
    {
        QFile f(home.filePath(QStringLiteral("gridfold.ini")));
        if (!f.open(QIODevice::WriteOnly) || f.write(ini) != ini.size())
            return 1;
    }
    QCoreApplication::processEvents();

    TStallMeter stall;
    QElapsedTimer t;
    const qint64 cpuBefore = ThreadCpuNs();
    t.start();
    auto window = std::make_unique<TMain>();
    std::vector<std::unique_ptr<TPaintWatch>> watches;
    for (int i = 0; i < 6; ++i)
        watches.push_back(
            std::make_unique<TPaintWatch>(PaneList[std::size_t(i)], folders[std::size_t(i)], t));
    window->show();
    const double shownMs = t.nsecsElapsed() / 1e6;
    stall.Start();
    const bool trace = qEnvironmentVariableIsSet("GRIDFOLD_BENCH_TRACE");
    // The long gaps: when each ended, its length, the GUI thread's CPU time in it and the time the
    // thread waited for a core in it (the scheduler's run delay).
    struct TGap {
        double At, Length, Cpu, Waited;
        QString Events;
    };
    QList<TGap> gaps;
    TEventTimes events;
    if (trace)
        qApp->installEventFilter(&events);
    if (trace)
        QObject::connect(&stall.Timer, &QTimer::timeout, [&] {
            static qint64 last = 0, lastCpu = ThreadCpuNs(), lastWait = RunDelayNs();
            const qint64 now = stall.Clock.nsecsElapsed(), cpu = ThreadCpuNs(), wait = RunDelayNs();
            if (now - last > 20000000)
                gaps << TGap{shownMs + now / 1e6, (now - last) / 1e6, (cpu - lastCpu) / 1e6,
                             (wait - lastWait) / 1e6,
                             cpu - lastCpu > 25000000 ? events.Top(6) : QString()};
            events.Current.clear();
            events.Spent.clear();
            last = now;
            lastCpu = cpu;
            lastWait = wait;
        });
    auto allPainted = [&] {
        for (const auto& w : watches)
            if (w->PaintedMs < 0)
                return false;
        return true;
    };
    QElapsedTimer limit;
    limit.start();
    // Waits for each event: the overload with a time limit does not wait, and a GUI thread that
    // spins here takes a core from the workers it measures. The stall meter's timer wakes it.
    while (!allPainted() && limit.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    double listed = 0, painted = 0;
    for (const auto& w : watches) {
        listed = std::max(listed, w->ListedMs);
        painted = std::max(painted, w->PaintedMs);
    }
    const qint64 cpuPainted = ThreadCpuNs() - cpuBefore;
    {
        QEventLoop l;
        QTimer::singleShot(300, &l, &QEventLoop::quit);
        l.exec();
    }
    const double stallMs = stall.StopMs();
    int rows = 0;
    for (TVirtualExplorerListviewEx* pane : PaneList) rows += pane->NodeCount();
    if (trace) {
        std::fprintf(stderr, "window made and shown in %.1f ms\n", shownMs);
        for (const auto& w : watches)
            std::fprintf(stderr, "%s: listed %.1f ms, painted %.1f ms\n",
                         qPrintable(w->Pane->objectName()), w->ListedMs, w->PaintedMs);
        for (const TGap& g : gaps)
            std::fprintf(stderr,
                         "gap of %.1f ms ending at %.1f ms: GUI thread ran %.1f ms, waited for a "
                         "core %.1f ms\n",
                         g.Length, g.At, g.Cpu, g.Waited);
        for (const TGap& g : gaps)
            if (!g.Events.isEmpty())
                std::fprintf(stderr, "turn of %.1f ms CPU ending at %.1f ms:\n%s", g.Cpu, g.At,
                             qPrintable(g.Events));
    }
    std::printf("RESULT %.4f %.4f %.1f %.1f %.1f %d %.1f\n", listed / 1000, painted / 1000, stallMs,
                stall.LongestBusy / 1e6, cpuPainted / 1e6, rows, shownMs);
    if (!allPainted())
        return 1;
    window.reset();
    PaneList.clear();
    PaneCombos.clear();
    UpButtonPanes.clear();
    FinalizeChangeNotifier();
    FinishBackgroundWork(5000);
    return 0;
}

QList<double> Child(const QStringList& args) {
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(QCoreApplication::applicationFilePath(), args);
    p.waitForFinished(-1);
    for (const QByteArray& line : p.readAllStandardOutput().split('\n'))
        if (line.startsWith("RESULT ")) {
            QList<double> v;
            for (const QByteArray& f : line.mid(7).split(' ')) v << f.toDouble();
            return v;
        }
    return {};
}

double Median(QList<double> v) {
    std::sort(v.begin(), v.end());
    return v.isEmpty() ? 0 : v[v.size() / 2];
}

void Compare(const QByteArray& dir, int entries, int runs) {
    std::printf("\n== %d entries (%s)\n", entries, dir.constData());
    Child({"--floor", QString::fromLocal8Bit(dir)});  // warms the cache
    QList<double> floorT, floorMem, oursT, oursMem, stall, first, resortStall;
    QList<QList<double>> resorts(5);
    for (int r = 0; r < runs; ++r) {
        const QList<double> f = Child({"--floor", QString::fromLocal8Bit(dir)});
        const QList<double> o = Child({"--model", QString::fromLocal8Bit(dir)});
        if (f.size() < 3 || o.size() < 11) {
            std::printf("a child failed\n");
            return;
        }
        floorT << f[0];
        floorMem << f[2];
        oursT << o[0];
        oursMem << o[2];
        stall << o[3];
        first << o[4];
        for (int k = 0; k < 5; ++k) resorts[k] << o[5 + k];
        resortStall << o[10];
        std::printf("run %d: floor %.3f s, ours %.3f s (listed, sorted by name, ready)\n", r + 1,
                    f[0], o[0]);
    }
    const double ft = Median(floorT), ot = Median(oursT);
    std::printf("floor (readdir+statx, 1 thread):   %.3f s   %.1f MB\n", ft,
                Median(floorMem) / 1e6);
    std::printf(
        "gridfold (reader+model+sort):      %.3f s   %.1f MB   ratio %.2fx (target <= 1.3x)\n", ot,
        Median(oursMem) / 1e6, ot / ft);
    std::printf("memory per entry above an empty pane: %.0f bytes (target <= 250)\n",
                Median(oursMem) / entries);
    std::printf("first rows after entering: %.1f ms (target <= 100)\n", Median(first));
    std::printf("longest GUI-thread stall while listing and sorting: %.1f ms (target <= 50)\n",
                Median(stall));
    const char* names[] = {"Size", "Type (MIME description)", "Type (extension)", "Date Modified",
                           "Name"};
    for (int k = 0; k < 5; ++k)
        std::printf("re-sort by %-24s %.1f ms\n", names[k], Median(resorts[k]));
    std::printf("longest GUI-thread stall during re-sorts: %.1f ms\n", Median(resortStall));
}
}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() >= 3 && args[1] == QLatin1String("--floor"))
        return RunFloor(QFile::encodeName(args[2]));
    if (args.size() >= 3 && args[1] == QLatin1String("--model"))
        return RunModel(QFile::encodeName(args[2]));
    if (args.size() >= 4 && args[1] == QLatin1String("--pane"))
        return RunPane(QFile::encodeName(args[2]), TViewStyleEx(args[3].toInt()),
                       args.size() >= 5 && args[4] == QLatin1String("hidden-out"));
    if (args.size() >= 3 && args[1] == QLatin1String("--floor-six")) {
        QList<QByteArray> dirs;
        for (int i = 2; i < args.size(); ++i) dirs << QFile::encodeName(args[i]);
        return RunFloorSix(dirs);
    }
    if (args.size() >= 3 && args[1] == QLatin1String("--window-six")) {
        QList<QByteArray> dirs;
        for (int i = 2; i < args.size(); ++i) dirs << QFile::encodeName(args[i]);
        return RunWindowSix(dirs);
    }
    if (args.size() >= 3 && args[1] == QLatin1String("--six")) {
        QList<QByteArray> dirs;
        for (int i = 2; i < args.size(); ++i) dirs << QFile::encodeName(args[i]);
        return RunSix(dirs);
    }
    QString base = QStringLiteral("/var/tmp");
    int runs = 3;
    bool million = true;
    for (int i = 1; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--base") && i + 1 < args.size())
            base = args[++i];
        else if (args[i] == QLatin1String("--runs") && i + 1 < args.size())
            runs = args[++i].toInt();
        else if (args[i] == QLatin1String("--no-million"))
            million = false;
    }
    QTemporaryDir root(base + QStringLiteral("/gridfold-bench-XXXXXX"));
    const QByteArray rootPath = QFile::encodeName(root.path());
    std::printf("making folders under %s ...\n", rootPath.constData());
    std::fflush(stdout);
    QList<QByteArray> six;
    for (int i = 0; i < 6; ++i) {
        six << rootPath + "/six" + QByteArray::number(i);
        MakeFolder(six.back(), 100000);
    }
    Compare(six[0], 100000, runs);

    QStringList sixArgs{"--six"};
    for (const QByteArray& d : six) sixArgs << QString::fromLocal8Bit(d);
    QStringList floorSixArgs = sixArgs;
    floorSixArgs[0] = QStringLiteral("--floor-six");
    QStringList windowArgs = sixArgs;
    windowArgs[0] = QStringLiteral("--window-six");
    QList<double> one, all, floorOne, floorAll;
    QList<double> winListed, winPainted, winStall, winBusy, winCpu;
    for (int r = 0; r < runs; ++r) {
        one << Child({"--six", QString::fromLocal8Bit(six[0])}).value(0);
        all << Child(sixArgs).value(0);
        floorOne << Child({"--floor-six", QString::fromLocal8Bit(six[0])}).value(0);
        floorAll << Child(floorSixArgs).value(0);
        const QList<double> w = Child(windowArgs);
        if (w.size() >= 5) {
            winListed << w[0];
            winPainted << w[1];
            winStall << w[2];
            winBusy << w[3];
            winCpu << w[4];
            std::printf(
                "run %d: main window on six folders painted after %.3f s, longest stall "
                "%.1f ms\n",
                r + 1, w[1], w[2]);
        }
    }
    std::printf("\n== six panes, six different 100000-entry folders\n");
    std::printf("one folder %.3f s, six folders %.3f s, ratio %.2fx (target <= 2x)\n", Median(one),
                Median(all), Median(all) / Median(one));
    std::printf(
        "floor, one thread per folder: one %.3f s, six at once %.3f s (%.2fx of one floor); "
        "gridfold's six at once are %.2fx of the six floors\n",
        Median(floorOne), Median(floorAll), Median(floorAll) / Median(floorOne),
        Median(all) / Median(floorAll));
    std::printf("\n== the main window restored on the six folders (median of %d)\n", runs);
    std::printf(
        "listed and sorted %.3f s, painted %.3f s: %.2fx of the six floors (target <= 0.8x)\n",
        Median(winListed), Median(winPainted), Median(winPainted) / Median(floorAll));
    std::printf("longest GUI-thread stall %.1f ms (target <= 50), longest busy stretch %.1f ms\n",
                Median(winStall), Median(winBusy));
    std::printf("GUI thread busy until painted: %.0f ms of CPU time\n", Median(winCpu));

    if (million) {
        const QByteArray big = rootPath + "/million";
        std::printf("\nmaking 1000000 entries ...\n");
        std::fflush(stdout);
        MakeFolder(big, 1000000);
        Compare(big, 1000000, runs);
    }
    std::printf("\nremoving %s ...\n", rootPath.constData());
    std::fflush(stdout);
    return root.remove() ? 0 : 1;
}
