#include "TrashWatch.h"

#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QSet>
#include <QSocketNotifier>
#include <algorithm>
#include <memory>

#include "shell/items/RawPaths.h"
#include "shell/items/ShellPaths.h"
#include "shell/items/TrashLocations.h"
#include "shell/listing/ChangeNotifier.h"
#include "shell/listing/InotifyEvents.h"
#include "shell/listing/MountMonitor.h"
#include "toolkit/base/BackgroundWork.h"

namespace {
// A trash holds few entries per act (an item and its restore information); one read takes them all.
constexpr std::size_t EventBufferSize = 64 * 1024;

constexpr uint32_t ContentsMask = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO |
                                  IN_CLOSE_WRITE | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF |
                                  IN_ONLYDIR | IN_EXCL_UNLINK;
// Where a trash or its halves may appear or go: only the entries themselves matter.
constexpr uint32_t PlaceMask =
    IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_ONLYDIR | IN_EXCL_UNLINK;
}  // namespace

// The inotify descriptor, shared with a look under way so that it outlives the watch object.
struct TTrashWatch::TFd {
    int Value = -1;
    ~TFd() {
        if (Value >= 0)
            ::close(Value);
    }
};

struct TTrashWatch::TLook {
    QHash<QByteArray, int> WatchOfFolder;
    QHash<int, TNames> NamesOfWatch;
};

namespace {
// The folders to watch and the entry names that matter in each.
QHash<QByteArray, QSet<QByteArray>> WantedFolders() {
    using TNames = QSet<QByteArray>;
    const QByteArray uid = QByteArray::number(uint(::getuid()));
    QHash<QByteArray, TNames> wanted;
    const auto want = [&wanted](const QByteArray& folder, const TNames& names) {
        auto it = wanted.find(folder);
        if (it == wanted.end())
            wanted.insert(folder, names);
        else if (!it->isEmpty())
            *it = names.isEmpty() ? TNames() : *it + names;
    };
    // The home trash's folders may not exist yet (GIO makes them, and the data folder above
    // them, at the first trashing): the nearest folder that does exist tells when the next one
    // comes.
    const TTrashDir home = HomeTrash();
    QByteArray missing = home.Root;
    for (QByteArray up = ParentPath(missing);; missing = up, up = ParentPath(up)) {
        struct stat st;
        if (::stat(up.constData(), &st) == 0 && S_ISDIR(st.st_mode)) {
            want(up, {missing.mid(missing.lastIndexOf('/') + 1)});
            break;
        }
        if (up == "/")
            break;
    }
    QSet<QByteArray> tops{"/"};
    for (const TMountEntry& mount : UserVisibleMounts()) tops.insert(mount.MountPoint);
    const QList<TTrashDir> trashes = AllTrashes();
    for (const TTrashDir& trash : trashes)
        if (!trash.TopDir.isEmpty())
            tops.insert(trash.TopDir);
    for (const QByteArray& top : std::as_const(tops)) {
        want(top, {".Trash", ".Trash-" + uid});
        // The shared .Trash folder gets the user's own folder when first used.
        want((top == "/" ? QByteArray() : top) + "/.Trash", {uid});
    }
    // The home trash is among them even before it exists.
    for (const TTrashDir& trash : trashes) {
        want(trash.Root, {"files", "info"});
        want(trash.Root + "/files", {});
        want(trash.Root + "/info", {});
    }
    return wanted;
}
}  // namespace

TTrashWatch::TTrashWatch(QObject* parent) : QObject(parent), Fd(std::make_shared<TFd>()) {
    Delay.setSingleShot(true);
    connect(&Delay, &QTimer::timeout, this, [this] {
        Rewatch();
        Q_EMIT Changed();
    });
    connect(&TMountMonitor::Instance(), &TMountMonitor::Changed, this, &TTrashWatch::Touched);
    Fd->Value = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (Fd->Value < 0)
        return;  // no watching: the trash is current after a refresh only
    Notifier = new QSocketNotifier(Fd->Value, QSocketNotifier::Read, this);
    connect(Notifier, &QSocketNotifier::activated, this, &TTrashWatch::ReadEvents);
    Rewatch();
}

TTrashWatch::~TTrashWatch() {
    delete Notifier;
}

void TTrashWatch::Rewatch() {
    if (Fd->Value < 0)
        return;
    if (Looking) {
        LookAgain = true;
        return;
    }
    Looking = true;
    StartWork(
        this,
        [fd = Fd](const TWorkJob&) {
            TLook look;
            const QHash<QByteArray, TNames> wanted = WantedFolders();
            for (auto it = wanted.cbegin(); it != wanted.cend(); ++it) {
                const uint32_t mask = it.value().isEmpty() ? ContentsMask : PlaceMask;
                // Not there (yet): the folder above reports when it comes.
                const int wd = inotify_add_watch(fd->Value, it.key().constData(), mask);
                if (wd < 0)
                    continue;
                look.WatchOfFolder.insert(it.key(), wd);
                look.NamesOfWatch[wd] += it.value();
                if (it.value().isEmpty())
                    look.NamesOfWatch[wd].clear();
            }
            return look;
        },
        [this](const TLook& look) { TakeLook(look); });
}

void TTrashWatch::TakeLook(const TLook& look) {
    Looking = false;
    // Watches no longer wanted go; a folder watched again keeps its descriptor number.
    QSet<int> kept;
    for (int wd : look.WatchOfFolder) kept.insert(wd);
    for (int wd : std::as_const(WatchOfFolder))
        if (!kept.contains(wd))
            inotify_rm_watch(Fd->Value, wd);
    WatchOfFolder = look.WatchOfFolder;
    NamesOfWatch = look.NamesOfWatch;
    FolderOfWatch.clear();
    for (auto it = WatchOfFolder.cbegin(); it != WatchOfFolder.cend(); ++it)
        FolderOfWatch.insert(it.value(), it.key());
    if (LookAgain) {
        LookAgain = false;
        Rewatch();
    }
}

void TTrashWatch::ReadEvents() {
    std::unique_ptr<char[]> buffer(new char[EventBufferSize]);
    bool relevant = false;
    for (;;) {
        const ssize_t n = ::read(Fd->Value, buffer.get(), EventBufferSize);
        if (n <= 0)
            break;  // EAGAIN: drained
        for (const TInotifyEvent& ev : ParseInotifyEvents(buffer.get(), std::size_t(n))) {
            if (ev.Mask & IN_Q_OVERFLOW) {
                relevant = true;
                continue;
            }
            if (ev.Mask & IN_IGNORED) {
                // The folder went (or its file system): forget the watch, the next look finds it.
                const QByteArray folder = FolderOfWatch.take(ev.Wd);
                NamesOfWatch.remove(ev.Wd);
                if (!folder.isEmpty() && WatchOfFolder.value(folder) == ev.Wd)
                    WatchOfFolder.remove(folder);
                relevant = relevant || !folder.isEmpty();
                continue;
            }
            const auto names = NamesOfWatch.constFind(ev.Wd);
            if (names == NamesOfWatch.cend()) {
                // A watch the look under way has just added: its folder is news.
                relevant = true;
                continue;
            }
            if (names->isEmpty() || names->contains(ev.Name) || (ev.Mask & IN_DELETE_SELF))
                relevant = true;
        }
    }
    if (relevant)
        Touched();
}

void TTrashWatch::Touched() {
    // Changes that keep coming are shown once per period, not held back until they stop.
    if (Delay.isActive())
        return;
    Delay.start(std::max(0, VirtualShellNotifyRefreshRate.load()));
}
