#include "ChangeNotifier.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QFile>
#include <QHash>
#include <QMetaObject>
#include <QPointer>
#include <QSet>
#include <QStandardPaths>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <optional>
#include <thread>

#include "shell/listing/InotifyEvents.h"
#include "toolkit/base/FileNameCodec.h"

std::atomic<int> VirtualShellNotifyRefreshRate{750};

namespace {
// A folder that never stops changing (a log being written) would otherwise never be shown
// fresh: after this many extra periods the batch goes out even though changes keep coming.
constexpr int MaxExtraPeriods = 8;
// The events of one act on a file (create, write, close) reach the watching thread within a few
// milliseconds of each other, often in two reads; only changes later than this into a period
// mean that the folder is still changing and earn another period.
constexpr auto SameActWindow = std::chrono::milliseconds(30);
// One queued call carries at most this many names, so the GUI thread gets back to its event
// loop between slices of a large burst instead of digesting it in one go.
constexpr int MaxNamesPerDelivery = 1000;
// Room for a few thousand events per read(); the kernel queue holds 16384 by default and the
// watching thread must drain it faster than a burst fills it.
constexpr size_t InotifyBufferSize = 256 * 1024;
// How long FinalizeChangeNotifier waits for the threads; both wake at once on stop, so this only
// matters if the machine is badly overloaded.
constexpr auto ShutdownWait = std::chrono::seconds(3);
// A watched folder that is missing (deleted, not yet created, its file system unmounted) is
// awaited in the nearest folder above it that exists: only the entries on the way down to it
// matter there. The mount table tells when a file system is mounted, which no folder reports.
constexpr uint32_t AwaitMask = IN_CREATE | IN_MOVED_TO | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF |
                               IN_ONLYDIR | IN_EXCL_UNLINK;

QByteArray ParentOf(const QByteArray& path) {
    const qsizetype slash = path.lastIndexOf('/');
    return slash <= 0 ? QByteArray("/") : path.left(slash);
}

// Where a missing folder would appear: the nearest folder above it that exists, the name in it
// on the way down, and whether that name was missing (rather than there but no folder to
// watch, such as a file or a folder that may not be read).
struct TAwaited {
    QByteArray Folder;
    QByteArray Name;
    bool NameMissing = false;
};

std::optional<TAwaited> NearestExistingFolder(const QByteArray& path) {
    if (!path.startsWith('/'))
        return std::nullopt;
    struct stat st;
    QByteArray child = path;
    bool childMissing = ::stat(child.constData(), &st) != 0;
    while (child != "/") {
        const QByteArray up = ParentOf(child);
        const bool upExists = ::stat(up.constData(), &st) == 0;
        if (upExists && S_ISDIR(st.st_mode))
            return TAwaited{up, child.mid(child.lastIndexOf('/') + 1), childMissing};
        childMissing = !upExists;
        child = up;
    }
    return std::nullopt;
}

uint32_t InotifyMask(TVirtualKernelNotifyEvents events) {
    // The folder itself going away is always of interest: the pane must re-read.
    uint32_t mask = IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR | IN_EXCL_UNLINK;
    if (events.Contains(vkneFileName) || events.Contains(vkneDirName) ||
        events.Contains(vkneCreation))
        mask |= IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO;
    if (events.Contains(vkneSize) || events.Contains(vkneLastWrite))
        mask |= IN_MODIFY | IN_CLOSE_WRITE;
    if (events.Contains(vkneAttributes) || events.Contains(vkneSecurity) ||
        events.Contains(vkneLastAccess))
        mask |= IN_ATTRIB;
    return mask;
}

QByteArray SpecialFolderPath(int folderId) {
    QStandardPaths::StandardLocation location;
    switch (folderId) {
        case 0:
            location = QStandardPaths::DesktopLocation;
            break;
        case 5:
            location = QStandardPaths::DocumentsLocation;
            break;
        case 46:
            location = QStandardPaths::PublicShareLocation;
            break;
        default:
            return QByteArray();
    }
    return QFile::encodeName(QStandardPaths::writableLocation(location));
}

void DeliverTo(QObject* control, const QByteArray& folder, const QList<QByteArray>& names,
               bool overflow) {
    if (auto* receiver = dynamic_cast<IChangeReceiver*>(control)) {
        receiver->ApplyChanges(folder, names, overflow);
        return;
    }
    QMetaObject::invokeMethod(control, "ApplyChanges", Qt::DirectConnection,
                              Q_ARG(QByteArray, folder), Q_ARG(QList<QByteArray>, names),
                              Q_ARG(bool, overflow));
}

// The state both threads share; the threads hold it by shared_ptr, so a thread that missed the
// shutdown wait still has valid memory when it finally ends.
struct TCore : std::enable_shared_from_this<TCore> {
    struct TRegistration {
        TVirtualKernelNotifyEvents Events;
        QByteArray Folder;
        QPointer<QObject> Guard;
        QMetaObject::Connection Destroyed;
    };
    struct TPendingFolder {
        QList<QByteArray> Names;
        QSet<QByteArray> Seen;
        bool Overflow = false;
        bool WatchBegan = false;  // the kernel watch was just put in place
    };

    // Registrations: touched by the GUI thread and read by both threads.
    mutable std::mutex Mutex;
    QHash<QObject*, TRegistration> Controls;
    QList<int> Special;
    QHash<int, QByteArray> SpecialPaths;

    // Changes collected by the watching thread for the dispatch thread.
    std::mutex PendingMutex;
    std::condition_variable PendingChanged;
    QHash<QByteArray, TPendingFolder> Pending;
    quint64 ChangeCount = 0;
    std::chrono::steady_clock::time_point LastChange;

    std::atomic<bool> Stopping{false};
    std::atomic<int> WatchCount{0};
    std::atomic<int> AwaitingCount{0};
    std::atomic<int> FailedWatchCalls{0};
    std::atomic<bool> SuspendRequested{false};
    std::atomic<bool> Suspended{false};
    int InotifyFd = -1;
    int WakeFd = -1;
    int MountsFd = -1;  // /proc/self/mountinfo: an exceptional condition on every change

    // Exit handshake for the bounded wait.
    std::mutex ExitMutex;
    std::condition_variable ExitChanged;
    int ThreadsRunning = 0;

    // Watching thread only. A folder is watched because a control or a special folder asks for
    // it (Asked), or because a missing one is awaited in it (Awaited: the names that matter), or
    // both.
    QHash<int, QByteArray> FolderOfWatch;
    QHash<QByteArray, int> WatchOfFolder;
    QHash<QByteArray, uint32_t> MaskOfFolder;
    QSet<QByteArray> Asked;
    QHash<QByteArray, QSet<QByteArray>> Awaited;
    int Unwatched = 0;
    QSet<QByteArray> Lost;
    // Something an awaited folder waits for happened: the watches are brought in line again.
    bool LookAgain = false;

    int AddWatch(const QByteArray& folder, uint32_t mask) {
        const int wd = inotify_add_watch(InotifyFd, folder.constData(), mask);
        if (wd < 0)
            ++FailedWatchCalls;
        return wd;
    }
    void PutWatch(const QByteArray& folder, int wd, uint32_t mask) {
        WatchOfFolder.insert(folder, wd);
        FolderOfWatch.insert(wd, folder);
        MaskOfFolder.insert(folder, mask);
    }

    void Wake() {
        const uint64_t one = 1;
        if (WakeFd >= 0) {
            [[maybe_unused]] auto n = ::write(WakeFd, &one, sizeof one);
        }
    }

    void AddPending(const QByteArray& folder, const QByteArray& name, bool overflow) {
        TPendingFolder& p = Pending[folder];
        if (overflow)
            p.Overflow = true;
        else if (!name.isEmpty() && !p.Seen.contains(name)) {
            p.Seen.insert(name);
            p.Names.append(name);
        }
    }

    // Brings the kernel watches in line with what the controls and special folders ask for; a
    // folder that cannot be watched is awaited in the nearest folder above it that exists.
    void Reconcile() {
        QHash<QByteArray, uint32_t> wanted;
        {
            std::lock_guard lock(Mutex);
            for (const TRegistration& r : std::as_const(Controls))
                if (!r.Folder.isEmpty())
                    wanted[r.Folder] |= InotifyMask(r.Events);
            for (const QByteArray& path : std::as_const(SpecialPaths))
                if (!path.isEmpty())
                    wanted[path] |= InotifyMask(AllKernelNotifiers);
        }
        const QSet<QByteArray> askedBefore = std::exchange(Asked, {});
        QHash<QByteArray, QSet<QByteArray>> awaited;
        QList<QByteArray> stillMissing;
        for (auto it = wanted.cbegin(); it != wanted.cend(); ++it) {
            const QByteArray& folder = it.key();
            const bool watched = WatchOfFolder.contains(folder);
            if (!watched || MaskOfFolder.value(folder) != it.value()) {
                const int wd = AddWatch(folder, it.value());
                if (wd < 0) {
                    // Missing or not to be read: awaited where it would appear.
                    if (const auto place = NearestExistingFolder(folder)) {
                        awaited[place->Folder].insert(place->Name);
                        if (place->NameMissing)
                            stillMissing.append(place->Folder + '/' + place->Name);
                    }
                    continue;
                }
                PutWatch(folder, wd, it.value());
            }
            Asked.insert(folder);
            const bool fresh = !askedBefore.contains(folder) && !Lost.contains(folder);
            if (fresh) {
                // The folder was read before its watch was in place: the panes showing it check
                // whether it changed meanwhile.
                std::lock_guard lock(PendingMutex);
                Pending[folder].WatchBegan = true;
                ++ChangeCount;
                PendingChanged.notify_all();
            }
            if (Lost.remove(folder)) {
                // It came back: what it holds now is news to the panes that show it.
                std::lock_guard lock(PendingMutex);
                AddPending(folder, QByteArray(), true);
                ++ChangeCount;
                PendingChanged.notify_all();
            }
        }
        // Awaiting widens a folder's mask; a folder that is no longer awaited gets its own back.
        for (auto it = awaited.cbegin(); it != awaited.cend(); ++it) {
            const uint32_t mask = wanted.value(it.key()) | AwaitMask;
            if (WatchOfFolder.contains(it.key()) && MaskOfFolder.value(it.key()) == mask)
                continue;
            const int wd = AddWatch(it.key(), mask);
            if (wd >= 0)
                PutWatch(it.key(), wd, mask);
            else if (errno == ENOENT || errno == ENOTDIR)
                LookAgain = true;  // gone while looking: look further up
            // Refused (no right to read it, no watches left): only the mount table is heard.
        }
        // A name that came between the look and the watch above it was heard by no one.
        for (const QByteArray& path : std::as_const(stillMissing))
            if (::access(path.constData(), F_OK) == 0)
                LookAgain = true;
        for (auto it = WatchOfFolder.begin(); it != WatchOfFolder.end();) {
            if (!Asked.contains(it.key()) && !awaited.contains(it.key())) {
                inotify_rm_watch(InotifyFd, it.value());
                FolderOfWatch.remove(it.value());
                MaskOfFolder.remove(it.key());
                it = WatchOfFolder.erase(it);
            } else {
                ++it;
            }
        }
        Awaited = awaited;
        for (auto it = Lost.begin(); it != Lost.end();)
            it = wanted.contains(*it) ? std::next(it) : Lost.erase(it);
        WatchCount = int(Asked.size());
        int awaitingOnly = 0;
        for (auto it = awaited.cbegin(); it != awaited.cend(); ++it)
            awaitingOnly += !Asked.contains(it.key()) && WatchOfFolder.contains(it.key());
        AwaitingCount = awaitingOnly;
        Unwatched = int(wanted.size() - Asked.size());
    }

    void DropWatch(int wd) {
        const QByteArray folder = FolderOfWatch.take(wd);
        if (folder.isEmpty())
            return;
        WatchOfFolder.remove(folder);
        MaskOfFolder.remove(folder);
        if (Asked.remove(folder)) {
            Lost.insert(folder);
            ++Unwatched;
        }
        WatchCount = int(Asked.size());
        // Whatever it was watched for is now awaited further up.
        LookAgain = true;
    }

    void ReadEvents(char* buffer) {
        for (;;) {
            const ssize_t n = ::read(InotifyFd, buffer, InotifyBufferSize);
            if (n <= 0)
                return;  // EAGAIN: drained
            TakeEvents(ParseInotifyEvents(buffer, size_t(n)));
        }
    }

    void TakeEvents(const QList<TInotifyEvent>& events) {
        std::lock_guard lock(PendingMutex);
        for (const TInotifyEvent& ev : events) {
            if (ev.Mask & IN_Q_OVERFLOW) {
                // The kernel dropped events of unknown folders: every watched one is re-read,
                // and an awaited folder may have come meanwhile.
                for (const QByteArray& folder : std::as_const(Asked))
                    AddPending(folder, QByteArray(), true);
                LookAgain = LookAgain || !Awaited.isEmpty();
                continue;
            }
            const QByteArray folder = FolderOfWatch.value(ev.Wd);
            if (folder.isEmpty())
                continue;
            const bool asked = Asked.contains(folder);
            if (ev.Mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED | IN_UNMOUNT)) {
                // The folder is gone or now lives elsewhere: the pane re-reads it, and what
                // carries the name is watched again, or awaited further up.
                if (asked)
                    AddPending(folder, QByteArray(), true);
                if (ev.Mask & IN_MOVE_SELF)
                    inotify_rm_watch(InotifyFd, ev.Wd);
                DropWatch(ev.Wd);
                continue;
            }
            // A name on the way to an awaited folder came, or may now be read.
            if (const auto awaited = Awaited.constFind(folder);
                awaited != Awaited.cend() && awaited->contains(ev.Name))
                LookAgain = true;
            if (asked && !ev.Name.isEmpty())
                AddPending(folder, ev.Name, false);
        }
        ++ChangeCount;
        LastChange = std::chrono::steady_clock::now();
        PendingChanged.notify_all();
    }

    void WatchLoop() {
        std::unique_ptr<char[]> buffer(new char[InotifyBufferSize]);
        pollfd fds[3] = {{InotifyFd, POLLIN, 0}, {WakeFd, POLLIN, 0}, {-1, POLLPRI, 0}};
        Reconcile();
        while (!Stopping) {
            // Suspended, the kernel queue is left to fill; a wake re-checks the request.
            const bool suspend = SuspendRequested;
            fds[0].events = suspend ? 0 : POLLIN;
            Suspended = suspend;
            // The mount table matters while a folder is missing: its file system may come.
            fds[2].fd = Unwatched > 0 ? MountsFd : -1;
            // Nothing is tried again on a timer: only a change that may bring a missing folder
            // back makes another look (at once when the last look saw one on its way).
            const int ready = ::poll(fds, 3, LookAgain ? 0 : -1);
            if (ready < 0) {
                if (errno == EINTR)
                    continue;
                break;
            }
            if (fds[1].revents & POLLIN) {
                uint64_t count;
                [[maybe_unused]] auto n = ::read(WakeFd, &count, sizeof count);
                if (Stopping)
                    break;
                LookAgain = true;
            }
            if (fds[2].fd >= 0 && (fds[2].revents & (POLLPRI | POLLERR)))
                LookAgain = true;
            if (fds[0].revents & POLLIN)
                ReadEvents(buffer.get());
            if (LookAgain) {
                LookAgain = false;
                Reconcile();
            }
        }
    }

    void DispatchLoop() {
        std::unique_lock lock(PendingMutex);
        for (;;) {
            PendingChanged.wait(lock, [this] { return Stopping || !Pending.isEmpty(); });
            if (Stopping)
                return;
            for (int extra = 0;; ++extra) {
                const auto periodStart = std::chrono::steady_clock::now();
                const int rate = std::max(0, VirtualShellNotifyRefreshRate.load());
                PendingChanged.wait_for(lock, std::chrono::milliseconds(rate),
                                        [this] { return Stopping.load(); });
                if (Stopping)
                    return;
                if (LastChange < periodStart + SameActWindow || extra >= MaxExtraPeriods)
                    break;
            }
            QHash<QByteArray, TPendingFolder> batch;
            batch.swap(Pending);
            lock.unlock();
            Deliver(batch);
            lock.lock();
        }
    }

    void Deliver(const QHash<QByteArray, TPendingFolder>& batch) {
        struct TTarget {
            QPointer<QObject> Control;
            QByteArray Folder;
        };
        QList<TTarget> targets;
        {
            std::lock_guard lock(Mutex);
            for (const TRegistration& r : std::as_const(Controls))
                if (batch.contains(r.Folder))
                    targets.append({r.Guard, r.Folder});
        }
        QCoreApplication* app = QCoreApplication::instance();
        if (!app)
            return;
        std::weak_ptr<TCore> weak = weak_from_this();
        for (const TTarget& t : std::as_const(targets)) {
            const TPendingFolder& p = batch[t.Folder];
            // An overflow means the names are incomplete: the pane re-reads, names are moot. A
            // watch just begun is said last, with no names.
            QList<QList<QByteArray>> parts;
            if (p.Overflow) {
                parts.append(QList<QByteArray>());
            } else {
                for (qsizetype at = 0; at < p.Names.size(); at += MaxNamesPerDelivery)
                    parts.append(p.Names.mid(at, MaxNamesPerDelivery));
                if (p.WatchBegan)
                    parts.append(QList<QByteArray>());
            }
            for (QList<QByteArray>& names : parts)
                QMetaObject::invokeMethod(
                    app,
                    [weak, control = t.Control, folder = t.Folder, names = std::move(names),
                     overflow = p.Overflow] {
                        auto core = weak.lock();
                        if (!core || core->Stopping || !control)
                            return;
                        DeliverTo(control.data(), folder, names, overflow);
                    },
                    Qt::QueuedConnection);
        }
    }
};

class TChangeNotifier : public IVirtualChangeNotifier {
public:
    TChangeNotifier() : Core(std::make_shared<TCore>()) {
        Core->InotifyFd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        Core->WakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        Core->MountsFd = ::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
        if (Core->InotifyFd < 0 || Core->WakeFd < 0)
            return;  // no watching; registrations work
        Core->ThreadsRunning = 2;
        auto run = [](std::shared_ptr<TCore> core, void (TCore::*loop)()) {
            ((*core).*loop)();
            std::lock_guard lock(core->ExitMutex);
            --core->ThreadsRunning;
            core->ExitChanged.notify_all();
        };
        // Long-lived loops of their own, not short jobs: they live as long as the notifier, which
        // wakes and joins them when it goes.
        Watcher = std::thread(run, Core, &TCore::WatchLoop);
        Dispatcher = std::thread(run, Core, &TCore::DispatchLoop);
    }

    ~TChangeNotifier() override {
        {
            std::lock_guard lock(Core->PendingMutex);
            Core->Stopping = true;
        }
        Core->PendingChanged.notify_all();
        Core->Wake();
        bool exited;
        {
            std::unique_lock lock(Core->ExitMutex);
            exited = Core->ExitChanged.wait_for(lock, ShutdownWait,
                                                [this] { return Core->ThreadsRunning == 0; });
        }
        for (std::thread* t : {&Watcher, &Dispatcher}) {
            if (!t->joinable())
                continue;
            if (exited)
                t->join();
            else
                t->detach();  // the thread keeps its own reference to the state
        }
        if (exited) {
            if (Core->InotifyFd >= 0)
                ::close(Core->InotifyFd);
            if (Core->WakeFd >= 0)
                ::close(Core->WakeFd);
            if (Core->MountsFd >= 0)
                ::close(Core->MountsFd);
        }
        std::lock_guard lock(Core->Mutex);
        for (const auto& r : std::as_const(Core->Controls)) QObject::disconnect(r.Destroyed);
    }

    void RegisterKernelChangeNotify(QObject* control, TVirtualKernelNotifyEvents events) override {
        if (!control)
            return;
        {
            std::lock_guard lock(Core->Mutex);
            auto it = Core->Controls.find(control);
            if (it != Core->Controls.end()) {
                it->Events = events;
            } else {
                std::weak_ptr<TCore> weak = Core;
                TCore::TRegistration r{events, QByteArray(), control, {}};
                // A control destroyed without unregistering must leave no key behind that a
                // new object at the same address would inherit.
                r.Destroyed = QObject::connect(control, &QObject::destroyed, [weak, control] {
                    if (auto core = weak.lock()) {
                        std::lock_guard lock(core->Mutex);
                        core->Controls.remove(control);
                    }
                    if (auto core = weak.lock())
                        core->Wake();
                });
                Core->Controls.insert(control, r);
            }
        }
        Core->Wake();
    }

    void UnRegisterKernelChangeNotify(QObject* control) override {
        {
            std::lock_guard lock(Core->Mutex);
            auto it = Core->Controls.find(control);
            if (it == Core->Controls.end())
                return;
            QObject::disconnect(it->Destroyed);
            Core->Controls.erase(it);
        }
        Core->Wake();
    }

    bool RegisterKernelSpecialFolderWatch(int folderId) override {
        const QByteArray path = SpecialFolderPath(folderId);
        {
            std::lock_guard lock(Core->Mutex);
            if (Core->Controls.isEmpty())
                return false;
            if (!Core->Special.contains(folderId))
                Core->Special.append(folderId);
            Core->SpecialPaths.insert(folderId, path);
        }
        Core->Wake();
        return true;
    }

    bool NotifyWatchFolder(QObject* control, const QString& folder) override {
        return NotifyWatchFolderRaw(control, EncodeFileName(folder));
    }

    bool NotifyWatchFolderRaw(QObject* control, const QByteArray& folder) override {
        QByteArray normal = folder;
        while (normal.size() > 1 && normal.endsWith('/')) normal.chop(1);
        {
            std::lock_guard lock(Core->Mutex);
            auto it = Core->Controls.find(control);
            if (it == Core->Controls.end())
                return false;
            if (it->Folder == normal)
                return true;
            it->Folder = normal;
        }
        Core->Wake();
        return true;
    }

    bool IsRegistered(QObject* control) const override {
        std::lock_guard lock(Core->Mutex);
        return Core->Controls.contains(control);
    }
    QString WatchedFolder(QObject* control) const override {
        std::lock_guard lock(Core->Mutex);
        return DecodeFileName(Core->Controls.value(control).Folder);
    }
    QList<int> SpecialFolderWatches() const override {
        std::lock_guard lock(Core->Mutex);
        return Core->Special;
    }
    int KernelWatchCount() const override { return Core->WatchCount; }
    int AwaitingWatchCount() const override { return Core->AwaitingCount; }
    int FailedWatchCalls() const override { return Core->FailedWatchCalls; }
    void SuspendWatching(bool suspend) override {
        Core->SuspendRequested = suspend;
        Core->Wake();
    }
    bool WatchingSuspended() const override { return Core->Suspended; }

private:
    std::shared_ptr<TCore> Core;
    std::thread Watcher;
    std::thread Dispatcher;
};

std::shared_ptr<IVirtualChangeNotifier>& Instance() {
    static std::shared_ptr<IVirtualChangeNotifier> instance;
    return instance;
}
}  // namespace

std::shared_ptr<IVirtualChangeNotifier> ChangeNotifier() {
    if (!Instance())
        Instance() = std::make_shared<TChangeNotifier>();
    return Instance();
}

void FinalizeChangeNotifier() {
    Instance().reset();
}
