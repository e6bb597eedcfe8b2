/*
 * Tests the change notifier. A TReceiver stands in for a pane and records each delivered batch:
 * folder, raw names and overflow flag. The fixture shortens the refresh interval and finalizes the
 * notifier after every test, so the next ChangeNotifier() call starts empty. The first tests feed
 * hand-built byte buffers to ParseInotifyEvents. The rest register a receiver, point it at a
 * folder and wait on the notifier's watch counts before changing the file system, because delivery
 * happens later. The tmpfs test is skipped where no mount is allowed, and the idle-polling test is
 * skipped while the machine's mount table keeps changing.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QSet>
#include <QTest>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <functional>
#include <memory>
#include <thread>

#include "WaitFor.h"
#include "shell/listing/ChangeNotifier.h"
#include "shell/listing/InotifyEvents.h"
#include "support/TempDir.h"

namespace {
// Stands in for a pane: records what the notifier hands it.
class TReceiver : public QObject {
    Q_OBJECT
public:
    // Overflow set means the receiver must re-read the whole folder rather than rely on Names.
    struct TBatch {
        QByteArray Folder;
        QList<QByteArray> Names;
        bool Overflow;
    };
    // Batches in the order they were delivered; tests clear it to start a fresh phase.
    QList<TBatch> Batches;
    // The union of names over all batches: repeats and the batch a name came in are lost.
    QSet<QByteArray> AllNames() const {
        QSet<QByteArray> all;
        for (const TBatch& b : Batches)
            for (const QByteArray& n : b.Names) all.insert(n);
        return all;
    }
    bool SawOverflow() const {
        for (const TBatch& b : Batches)
            if (b.Overflow)
                return true;
        return false;
    }
    // Q_INVOKABLE so the notifier can reach it by name through Qt's meta-object system.
    Q_INVOKABLE void ApplyChanges(const QByteArray& folder, const QList<QByteArray>& names,
                                  bool overflow) {
        Batches.append({folder, names, overflow});
    }
};

void Touch(const QByteArray& path) {
    // O_CREAT without O_TRUNC: an existing file is opened and closed, not emptied. A failed
    // ASSERT_GE returns only from Touch, not from the calling test.
    const int fd = ::open(path.constData(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    ::close(fd);
}

// Whether the machine's mount table changed while act ran.
bool MountTableChangesDuring(const std::function<void()>& act) {
    // Opened before act runs, so a mount change made during act shows on the descriptor
    // afterwards. If the open fails, act still runs and the answer is no change.
    const int fd = ::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
    act();
    if (fd < 0)
        return false;
    pollfd p{fd, POLLPRI, 0};
    // A zero timeout only asks whether mountinfo has already signalled a change with POLLPRI or
    // POLLERR.
    const bool changed = ::poll(&p, 1, 0) > 0 && (p.revents & (POLLPRI | POLLERR));
    ::close(fd);
    return changed;
}

// One record as the kernel lays it out: the header, then the name NUL-padded to len bytes.
QByteArray Record(int wd, uint32_t mask, const QByteArray& name, uint32_t len) {
    inotify_event head{};
    head.wd = wd;
    head.mask = mask;
    head.len = len;
    QByteArray bytes(reinterpret_cast<const char*>(&head), sizeof head);
    QByteArray padded = name;
    // resize pads the name with NULs up to len, or cuts a longer name down to len bytes.
    padded.resize(qsizetype(len), '\0');
    return bytes + padded;
}

TEST(InotifyEvents, RecordsOfABufferComeApartWithTheirRawNames) {
    const QByteArray odd = "bad \xff\xfe name";
    // Four records: a named create, an overflow with watch -1 and no name, a move-in whose name is
    // not UTF-8, and a self-delete with no name.
    const QByteArray buffer =
        Record(1, IN_CREATE, "a.txt", 16) + Record(-1, IN_Q_OVERFLOW, QByteArray(), 0) +
        Record(2, IN_MOVED_TO, odd, 32) + Record(1, IN_DELETE_SELF, QByteArray(), 0);
    const QList<TInotifyEvent> events =
        ParseInotifyEvents(buffer.constData(), size_t(buffer.size()));
    ASSERT_EQ(events.size(), 4);
    EXPECT_EQ(events[0].Wd, 1);
    EXPECT_EQ(events[0].Mask, uint32_t(IN_CREATE));
    // "a.txt" was padded to 16 bytes; the parsed name stops before the padding.
    EXPECT_EQ(events[0].Name, "a.txt") << "the padding is not part of the name";
    EXPECT_EQ(events[1].Wd, -1);
    EXPECT_TRUE(events[1].Mask & IN_Q_OVERFLOW);
    EXPECT_TRUE(events[1].Name.isEmpty());
    EXPECT_EQ(events[2].Name, odd);
    EXPECT_EQ(events[3].Mask, uint32_t(IN_DELETE_SELF));
    EXPECT_TRUE(events[3].Name.isEmpty());
}

TEST(InotifyEvents, DamagedBuffersGiveOnlyTheWholeRecords) {
    const QByteArray whole = Record(1, IN_CREATE, "kept", 16);
    const struct {
        const char* What;
        QByteArray Bytes;
        QList<QByteArray> Names;
    } cases[] = {
        {"empty", QByteArray(), {}},
        {"a header cut short", whole.left(8), {}},
        {"a name cut short", whole + Record(1, IN_CREATE, "cut", 16).chopped(4), {"kept"}},
        {"bytes after the last record", whole + Record(1, IN_DELETE, "x", 4) + "xy", {"kept", "x"}},
        {"a huge length",
         whole + Record(1, IN_CREATE, QByteArray(), 0).left(12) + "\xff\xff\xff\xff",
         {"kept"}},
        {"a name without its NUL", Record(1, IN_CREATE, "full", 4), {"full"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        QList<QByteArray> names;
        for (const TInotifyEvent& e :
             ParseInotifyEvents(c.Bytes.constData(), size_t(c.Bytes.size())))
            names.append(e.Name);
        EXPECT_EQ(names, c.Names);
    }
}

class ChangeNotifierTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A short interval makes batches come quickly. TearDown puts back 750.
        VirtualShellNotifyRefreshRate = 50;
        Folder = QFile::encodeName(Temp.Path());
    }
    void TearDown() override {
        // Finalizing after every test makes the next ChangeNotifier() call build a fresh notifier.
        FinalizeChangeNotifier();
        VirtualShellNotifyRefreshRate = 750;
    }
    // Watches Folder for the receiver and waits until the kernel watch is in place.
    void Watch(TReceiver& r, const QByteArray& folder, int expectedWatches = 1) {
        ChangeNotifier()->RegisterKernelChangeNotify(&r, AllKernelNotifiers);
        ASSERT_TRUE(ChangeNotifier()->NotifyWatchFolderRaw(&r, folder));
        ASSERT_TRUE(
            WaitFor([&] { return ChangeNotifier()->KernelWatchCount() == expectedWatches; }));
    }
    TTempDir Temp;
    QByteArray Folder;
};

TEST_F(ChangeNotifierTest, RegistrationRules) {
    auto n = ChangeNotifier();
    TReceiver a;
    // Special folder watches are refused while no control is registered.
    EXPECT_FALSE(n->RegisterKernelSpecialFolderWatch(0)) << "no control registered yet";
    EXPECT_FALSE(n->NotifyWatchFolder(&a, Temp.Path())) << "unregistered control";
    EXPECT_TRUE(n->WatchedFolder(&a).isEmpty());

    n->RegisterKernelChangeNotify(&a, AllKernelNotifiers);
    EXPECT_TRUE(n->IsRegistered(&a));
    // Ids are kept in the order registered, and registering 5 again adds no second entry.
    for (int id : {0, 5, 46}) EXPECT_TRUE(n->RegisterKernelSpecialFolderWatch(id));
    EXPECT_TRUE(n->RegisterKernelSpecialFolderWatch(5)) << "twice is harmless";
    EXPECT_EQ(n->SpecialFolderWatches(), (QList<int>{0, 5, 46}));

    EXPECT_TRUE(n->NotifyWatchFolder(&a, Temp.Path()));
    EXPECT_EQ(n->WatchedFolder(&a), Temp.Path());
    // An empty path clears the control's watched folder and still returns true.
    EXPECT_TRUE(n->NotifyWatchFolder(&a, QString()));
    EXPECT_TRUE(n->WatchedFolder(&a).isEmpty());

    n->UnRegisterKernelChangeNotify(&a);
    EXPECT_FALSE(n->IsRegistered(&a));
    // After unregistering, the control can no longer set a folder.
    EXPECT_FALSE(n->NotifyWatchFolder(&a, Temp.Path()));
}

TEST_F(ChangeNotifierTest, CreatedFileArrivesOnceWithItsName) {
    TReceiver r;
    Watch(r, Folder);
    // The file is created and other.txt is written, closed, reopened and appended, giving several
    // kernel events for one name.
    const QByteArray name = "new \xff\xfe file";  // not UTF-8: must arrive as the same bytes
    Touch(Folder + '/' + name);
    {
        QFile f(QFile::decodeName(Folder + "/other.txt"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("abc");
        f.close();
        ASSERT_TRUE(f.open(QIODevice::Append));
        f.write("def");
    }
    ASSERT_TRUE(WaitFor([&] { return r.AllNames() == (QSet<QByteArray>{name, "other.txt"}); }));
    ASSERT_FALSE(r.Batches.isEmpty());
    EXPECT_EQ(r.Batches.first().Folder, Folder);
    EXPECT_FALSE(r.SawOverflow());
    int mentions = 0;
    for (const auto& b : r.Batches) mentions += int(b.Names.count("other.txt"));
    // Counted over every batch, so one delivery per name is required even if the burst spans
    // batches.
    EXPECT_EQ(mentions, 1) << "a burst on one file is one name";
    ::unlink((Folder + '/' + name).constData());  // QTemporaryDir cannot remove it by QString
}

// A folder is read before its watch is in place: when the watch begins, the panes showing it
// hear so once (no names, no overflow) and check the folder themselves.
TEST_F(ChangeNotifierTest, AWatchJustBegunIsSaidOnceWithNoNames) {
    // A begin notice is a batch with no names and no overflow; this counts them.
    auto begun = [](const TReceiver& r) {
        int n = 0;
        for (const auto& b : r.Batches) n += b.Names.isEmpty() && !b.Overflow ? 1 : 0;
        return n;
    };
    TReceiver first;
    Watch(first, Folder);
    ASSERT_TRUE(WaitFor([&] { return begun(first) == 1; }));
    EXPECT_EQ(first.Batches.first().Folder, Folder);
    // A second pane on the same folder shares the watch in place: nothing new began.
    TReceiver second;
    Watch(second, Folder);
    Touch(Folder + "/after");
    ASSERT_TRUE(WaitFor([&] { return first.AllNames().contains("after"); }));
    ASSERT_TRUE(WaitFor([&] { return second.AllNames().contains("after"); }));
    EXPECT_EQ(begun(first), 1);
    // The second receiver joined a watch already running, so it hears changes but gets no begin
    // notice.
    EXPECT_EQ(begun(second), 0);
    EXPECT_FALSE(first.SawOverflow());
}

TEST_F(ChangeNotifierTest, RemovedAndRenamedNamesArrive) {
    Touch(Folder + "/a");
    Touch(Folder + "/b");
    TReceiver r;
    Watch(r, Folder);
    // Both changes are made after the watch is in place. The rename reports the old name b and the
    // new name c, next to the deleted a.
    ASSERT_EQ(::unlink((Folder + "/a").constData()), 0);
    ASSERT_EQ(::rename((Folder + "/b").constData(), (Folder + "/c").constData()), 0);
    ASSERT_TRUE(WaitFor([&] { return r.AllNames() == (QSet<QByteArray>{"a", "b", "c"}); }));
}

TEST_F(ChangeNotifierTest, ControlsOnOneFolderShareAWatchAndBothHear) {
    TReceiver a, b;
    Watch(a, Folder);
    // The trailing slash must be normalized so that both receivers share one kernel watch.
    Watch(b, Folder + '/');  // the same folder spelled with a trailing slash
    EXPECT_EQ(ChangeNotifier()->KernelWatchCount(), 1);
    Touch(Folder + "/x");
    ASSERT_TRUE(WaitFor([&] { return a.AllNames().contains("x"); }));
    ASSERT_TRUE(WaitFor([&] { return b.AllNames().contains("x"); }));

    // b stops watching while a goes on; y is checked for b only after a has heard it.
    ChangeNotifier()->NotifyWatchFolder(&b, QString());
    Touch(Folder + "/y");
    ASSERT_TRUE(WaitFor([&] { return a.AllNames().contains("y"); }));
    EXPECT_FALSE(b.AllNames().contains("y"));
}

TEST_F(ChangeNotifierTest, UnregisteredControlHearsNothingMore) {
    TReceiver a, b;
    Watch(a, Folder);
    Watch(b, Folder);
    // a unregisters while b, on the same folder, keeps the shared watch alive.
    ChangeNotifier()->UnRegisterKernelChangeNotify(&a);
    Touch(Folder + "/late");
    ASSERT_TRUE(WaitFor([&] { return b.AllNames().contains("late"); }));
    // Lets any delivery still waiting in the event queue run before a is checked.
    QCoreApplication::processEvents();
    EXPECT_TRUE(a.Batches.isEmpty());
}

TEST_F(ChangeNotifierTest, DestroyedControlIsDroppedWithoutHarm) {
    TReceiver survivor;
    Watch(survivor, Folder);
    auto doomed = std::make_unique<TReceiver>();
    // Only compared against the notifier's registry after destruction, never dereferenced.
    QObject* doomedAddress = doomed.get();
    Watch(*doomed, Folder);
    // Changes are on their way to both when one of them goes away.
    Touch(Folder + "/one");
    // Destroyed with changes pending: the notifier must drop it, and the survivor must still get
    // this batch and later ones.
    doomed.reset();
    EXPECT_FALSE(ChangeNotifier()->IsRegistered(doomedAddress));
    ASSERT_TRUE(WaitFor([&] { return survivor.AllNames().contains("one"); }));
    Touch(Folder + "/two");
    ASSERT_TRUE(WaitFor([&] { return survivor.AllNames().contains("two"); }));
}

TEST_F(ChangeNotifierTest, WatchedFolderItselfGoingAwayAsksForARead) {
    const QByteArray sub = QFile::encodeName(Temp.MakeFolder("sub"));
    const QByteArray moved = QFile::encodeName(Temp.MakeFolder("moved"));
    struct TCase {
        const char* What;
        std::function<void()> Act;
    };
    // The cases run in order: the first moves sub into moved, and the second deletes moved/sub,
    // which exists only because the first case ran.
    const TCase cases[] = {
        {"moved away", [&] { ::rename(sub.constData(), (moved + "/sub").constData()); }},
        {"deleted", [&] { ::rmdir((moved + "/sub").constData()); }},
    };
    const QByteArray folders[] = {sub, moved + "/sub"};
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(cases[i].What);
        TReceiver r;
        Watch(r, folders[i]);
        cases[i].Act();
        // Losing the watched folder is reported as an overflow, asking the receiver to re-read.
        // The batch carries the path that was watched.
        ASSERT_TRUE(WaitFor([&] { return r.SawOverflow(); }));
        EXPECT_EQ(r.Batches.last().Folder, folders[i]);
        // Each receiver unregisters, and the test waits for zero watches so the next case starts
        // with none.
        ChangeNotifier()->UnRegisterKernelChangeNotify(&r);
        ASSERT_TRUE(WaitFor([&] { return ChangeNotifier()->KernelWatchCount() == 0; }));
    }
}

TEST_F(ChangeNotifierTest, FolderThatComesBackIsWatchedAgain) {
    const QByteArray sub = QFile::encodeName(Temp.MakeFolder("sub"));
    TReceiver r;
    Watch(r, sub);
    ASSERT_EQ(::rmdir(sub.constData()), 0);
    ASSERT_TRUE(WaitFor([&] { return r.SawOverflow(); }));
    // Cleared so the next overflow check can only pass on a new notice of the folder's return.
    r.Batches.clear();
    ASSERT_EQ(::mkdir(sub.constData(), 0755), 0);
    ASSERT_TRUE(WaitFor([&] { return r.SawOverflow(); }));  // it returned: re-read it
    // After the return notice the folder is watched again, and changes inside it arrive as names.
    ASSERT_TRUE(WaitFor([&] { return ChangeNotifier()->KernelWatchCount() == 1; }));
    Touch(sub + "/again");
    ASSERT_TRUE(WaitFor([&] { return r.AllNames().contains("again"); }));
}

TEST_F(ChangeNotifierTest, MissingFolderIsAwaitedAboveItAndNeverPolled) {
    const QByteArray a = Folder + "/a", deep = Folder + "/a/b";
    TReceiver r;
    ChangeNotifier()->RegisterKernelChangeNotify(&r, AllKernelNotifiers);
    // Neither a nor a/b exists yet.
    ASSERT_TRUE(ChangeNotifier()->NotifyWatchFolderRaw(&r, deep));
    // Awaited in the nearest folder that exists.
    ASSERT_TRUE(WaitFor([] { return ChangeNotifier()->AwaitingWatchCount() == 1; }));
    EXPECT_EQ(ChangeNotifier()->KernelWatchCount(), 0);
    // Idle, and with other entries coming and going above it, the kernel is not asked again. A
    // mount made meanwhile anywhere on the machine (another test) brings a look: such a window
    // is tried again.
    EXPECT_GE(ChangeNotifier()->FailedWatchCalls(), 1);
    bool quiet = false;
    // Up to five windows of about 2.5 seconds, each touching five new entries in the folder above.
    // A window counts only if the mount table stayed still; then the failed call count must not
    // grow. The names are numbered window * 5 + i, so they never repeat across windows, and window
    // 2 writes other10 to other14.
    for (int window = 0; window < 5 && !quiet; ++window) {
        const int before = ChangeNotifier()->FailedWatchCalls();
        int after = before;
        quiet = !MountTableChangesDuring([&] {
            for (int i = 0; i < 5; ++i) {
                Touch(Folder + "/other" + QByteArray::number(window * 5 + i));
                QTest::qWait(500);
            }
            after = ChangeNotifier()->FailedWatchCalls();
        });
        if (quiet) {
            EXPECT_EQ(after, before);
        }
    }
    if (!quiet)
        GTEST_SKIP() << "the mount table kept changing";
    // Each folder on the way moves the wait down; the folder itself is watched when it comes.
    ASSERT_EQ(::mkdir(a.constData(), 0755), 0);
    ASSERT_EQ(::mkdir(deep.constData(), 0755), 0);
    ASSERT_TRUE(WaitFor([] { return ChangeNotifier()->KernelWatchCount() == 1; }));
    EXPECT_EQ(ChangeNotifier()->AwaitingWatchCount(), 0);
    Touch(deep + "/arrived");
    ASSERT_TRUE(WaitFor([&] { return r.AllNames().contains("arrived"); }));
    // Names touched in the folder above while waiting are not delivered as the watched folder's
    // own.
    EXPECT_FALSE(r.AllNames().contains("other0")) << "names of the folder above are not its own";

    // Gone again: awaited again, the receiver told to read it anew.
    ASSERT_EQ(::unlink((deep + "/arrived").constData()), 0);
    // The file is removed first because rmdir needs an empty folder.
    ASSERT_EQ(::rmdir(deep.constData()), 0);
    ASSERT_TRUE(WaitFor([&] { return r.SawOverflow(); }));
    ASSERT_TRUE(WaitFor([] {
        return ChangeNotifier()->KernelWatchCount() == 0 &&
               ChangeNotifier()->AwaitingWatchCount() == 1;
    }));
    // A folder that cannot be read is awaited too, and watched once it may be.
    ASSERT_EQ(::mkdir(deep.constData(), 0), 0);
    if (::access(deep.constData(), R_OK) != 0) {
        QTest::qWait(200);
        EXPECT_EQ(ChangeNotifier()->KernelWatchCount(), 0);
        ASSERT_EQ(::chmod(deep.constData(), 0755), 0);
    }
    ASSERT_TRUE(WaitFor([] { return ChangeNotifier()->KernelWatchCount() == 1; }));
    // Unregistering ends both the kernel watch and any pending wait.
    ChangeNotifier()->UnRegisterKernelChangeNotify(&r);
    ASSERT_TRUE(WaitFor([] {
        return ChangeNotifier()->KernelWatchCount() == 0 &&
               ChangeNotifier()->AwaitingWatchCount() == 0;
    }));
}

TEST_F(ChangeNotifierTest, FolderOnAFileSystemNotMountedYetIsWatchedWhenItIsMounted) {
    const QByteArray mnt = QFile::encodeName(Temp.MakeFolder("mnt"));
    const QByteArray inside = mnt + "/inside";
    TReceiver r;
    ChangeNotifier()->RegisterKernelChangeNotify(&r, AllKernelNotifiers);
    ASSERT_TRUE(ChangeNotifier()->NotifyWatchFolderRaw(&r, inside));
    ASSERT_TRUE(WaitFor([] { return ChangeNotifier()->AwaitingWatchCount() == 1; }));
    // Mounting tmpfs needs privileges; without them the test is skipped once the wait on mnt is in
    // place.
    if (::mount("tmpfs", mnt.constData(), "tmpfs", 0, "size=1m") != 0)
        GTEST_SKIP() << "no tmpfs can be mounted here: " << std::strerror(errno);
    // The destructor detaches the mount whenever the test leaves, including on a failed assertion,
    // and also runs after the explicit umount below.
    struct TUnmount {
        QByteArray Path;
        ~TUnmount() { ::umount2(Path.constData(), MNT_DETACH); }
    } unmount{mnt};
    // The folder above on the new file system is watched for it now; no folder event told.
    ASSERT_EQ(::mkdir(inside.constData(), 0755), 0);
    ASSERT_TRUE(WaitFor([] { return ChangeNotifier()->KernelWatchCount() == 1; }));
    Touch(inside + "/x");
    ASSERT_TRUE(WaitFor([&] { return r.AllNames().contains("x"); }));
    // Unmounted, it is awaited again where the mount point stays.
    ASSERT_EQ(::umount(mnt.constData()), 0);
    // Unmounting takes inside away: an overflow is sent, and inside is awaited again at the mount
    // point, which remains.
    ASSERT_TRUE(WaitFor([&] { return r.SawOverflow(); }));
    ASSERT_TRUE(WaitFor([] {
        return ChangeNotifier()->KernelWatchCount() == 0 &&
               ChangeNotifier()->AwaitingWatchCount() == 1;
    }));
}

TEST_F(ChangeNotifierTest, FolderThatNeverStopsChangingIsStillDelivered) {
    // TearDown puts back 750.
    VirtualShellNotifyRefreshRate = 200;  // long against the writer's pace, even on a busy machine
    TReceiver r;
    Watch(r, Folder);
    // A writer that keeps changing the folder until told to stop: a batch must come out while
    // it is still at work, or a busy folder would never be shown fresh.
    std::atomic<bool> stop{false};
    std::thread writer([&] {
        // Touches f0, f1 and so on every 2 milliseconds until stop is set, so the folder never
        // goes quiet for a whole interval.
        for (int i = 0; !stop; ++i) {
            Touch(Folder + "/f" + QByteArray::number(i));
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    // Declared after the thread so its destructor stops and joins the writer on every exit,
    // including a failed ASSERT. A joinable std::thread must not be destroyed.
    struct TStopWriter {
        std::atomic<bool>& Stop;
        std::thread& Writer;
        ~TStopWriter() {
            Stop = true;
            Writer.join();
        }
    } stopWriter{stop, writer};
    // Passes only if a batch is delivered while the writer is still running; f0, the first file,
    // must be in it.
    ASSERT_TRUE(WaitFor([&] { return !r.Batches.isEmpty(); }, 20000));
    EXPECT_TRUE(r.AllNames().contains("f0"));
}

TEST_F(ChangeNotifierTest, ShutdownWithChangesInFlight) {
    TReceiver r;
    Watch(r, Folder);
    // Two hundred changes are queued when the notifier is finalized right after.
    for (int i = 0; i < 200; ++i) Touch(Folder + "/f" + QByteArray::number(i));
    FinalizeChangeNotifier();  // must not hang or deliver afterwards
    // Two passes drain events already queued. The batch count taken then must not grow during the
    // next 100 ms.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    const qsizetype after = r.Batches.size();
    QTest::qWait(100);
    EXPECT_EQ(r.Batches.size(), after);
    // ChangeNotifier() here builds a fresh notifier, in which r is not registered.
    EXPECT_FALSE(ChangeNotifier()->IsRegistered(&r)) << "a fresh notifier starts empty";
}
}  // namespace

#include "ChangeNotifierTest.moc"
