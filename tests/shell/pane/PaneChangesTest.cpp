// Panes fed by the real change notifier on real folders: a burst larger than the kernel's event
// queue, and folders emptied or deleted from outside while one or more panes show them.
#include <fcntl.h>
#include <unistd.h>

#include <QAbstractItemView>
#include <QDir>
#include <QFile>
#include <QItemSelectionModel>
#include <QSet>
#include <memory>

#include "PaneFixture.h"
#include "shell/listing/ChangeNotifier.h"
#include "shell/model/FolderModel.h"
#include "support/PaneMoves.h"

namespace {
const QString Vanished = QStringLiteral("This folder no longer exists");
const QString Empty = QStringLiteral("This folder is empty.");

// Listens on a folder beside the panes, to see what the notifier delivered.
class TReceiver : public QObject {
    Q_OBJECT
public:
    bool Overflow = false;
    Q_INVOKABLE void ApplyChanges(const QByteArray&, const QList<QByteArray>&, bool overflow) {
        Overflow = Overflow || overflow;
    }
};

int MaxQueuedEvents() {
    QFile f(QStringLiteral("/proc/sys/fs/inotify/max_queued_events"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    return f.readAll().trimmed().toInt();
}

class PaneChangesTest : public TPaneFixture {
protected:
    void SetUp() override {
        VirtualShellNotifyRefreshRate = 50;
        TPaneFixture::SetUp();
    }
    void TearDown() override {
        FinalizeChangeNotifier();
        VirtualShellNotifyRefreshRate = 750;
        TPaneFixture::TearDown();
    }
    // A further pane in the window, showing folder.
    TVirtualExplorerListviewEx* AddPane(const QString& name, const QString& folder) {
        auto* pane = new TVirtualExplorerListviewEx(Window.get(), name);
        Window->layout()->addWidget(pane);
        pane->show();
        QSignalSpy listed(pane, &TVirtualExplorerListviewEx::ListingFinished);
        EXPECT_TRUE(BrowseAndWait(pane, folder));
        pane->SetActive(true);
        EXPECT_TRUE(WaitListed(listed));
        return pane;
    }
    // Registers a control for changes in folder, as start-up and a folder change do for a pane.
    void Watch(QObject* control, const QString& folder) {
        ChangeNotifier()->RegisterKernelChangeNotify(control, AllKernelNotifiers);
        ChangeNotifier()->NotifyWatchFolder(control, folder);
    }
    bool WatchesInPlace(int count) {
        return WaitFor([&] { return ChangeNotifier()->KernelWatchCount() == count; });
    }
    static TFolderModel* ModelOf(TVirtualExplorerListviewEx* pane) {
        return qobject_cast<TFolderModel*>(pane->CurrentView()->model());
    }
};

TEST_F(PaneChangesTest, LostEventsMakeThePaneReadItsFolderAgainAndKeepItsSelection) {
    const int queue = MaxQueuedEvents();
    if (queue <= 0 || queue > 200000)
        GTEST_SKIP() << "an event queue of " << queue << " is too costly to overflow here";
    Temp.MakeFile(QStringLiteral("keep.txt"));
    Temp.MakeFile(QStringLiteral("other.txt"));
    ASSERT_TRUE(Open(Temp.Path()));
    Pane->SetSelected(Node(QStringLiteral("keep.txt")), true);
    Pane->SetFocusedNode(Node(QStringLiteral("keep.txt")));
    TReceiver beside;
    Watch(Pane, Temp.Path());
    Watch(&beside, Temp.Path());
    ASSERT_TRUE(WatchesInPlace(1));
    QSignalSpy reread(ModelOf(Pane), &TFolderModel::ListingStarted);

    // The watching thread stops reading, so every event waits in the kernel's queue, which
    // overflows: the names of these files are lost and only a full read finds them.
    ChangeNotifier()->SuspendWatching(true);
    ASSERT_TRUE(WaitFor([] { return ChangeNotifier()->WatchingSuspended(); }));
    const QByteArray folder = QFile::encodeName(Temp.Path());
    const int made = queue + 1;
    for (int i = 0; i < made; ++i) {
        const int fd = ::open((folder + "/lost" + QByteArray::number(i)).constData(),
                              O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0);
        ::close(fd);
    }
    ChangeNotifier()->SuspendWatching(false);

    ASSERT_TRUE(WaitFor([&] { return beside.Overflow; })) << "the queue did not overflow";
    // Tens of thousands of items read on a busy machine: a generous wait.
    ASSERT_TRUE(QTest::qWaitFor([&] { return Pane->NodeCount() == made + 2; }, 30000));
    EXPECT_GE(reread.count(), 1) << "the folder was read anew, not name by name";
    EXPECT_NE(Node(QStringLiteral("lost0")), nullptr);
    EXPECT_NE(Node(QStringLiteral("lost%1").arg(made - 1)), nullptr);
    EXPECT_EQ(SelectedNames(), QStringList{QStringLiteral("keep.txt")});
    EXPECT_EQ(NameOf(Pane->FocusedNode()), QStringLiteral("keep.txt"));
    EXPECT_EQ(ModelOf(Pane)->CheckInvariants(), QString());
}

TEST_F(PaneChangesTest, FolderDeletedFromOutsideSaysSoInEveryPaneOnIt) {
    const QString shown = Temp.MakeFolder(QStringLiteral("shown"));
    const QString sub = Temp.MakeFolder(QStringLiteral("shown/sub"));
    for (const char* name : {"shown/a", "shown/b", "shown/sub/c", "shown/sub/d"})
        Temp.MakeFile(QString::fromLatin1(name));
    ASSERT_TRUE(Open(shown));
    TVirtualExplorerListviewEx* twin = AddPane(QStringLiteral("LV12"), shown);
    TVirtualExplorerListviewEx* inner = AddPane(QStringLiteral("LV13"), sub);
    Watch(Pane, shown);
    Watch(twin, shown);
    Watch(inner, sub);
    ASSERT_TRUE(WatchesInPlace(2)) << "the two panes on one folder share its watch";
    ASSERT_EQ(Pane->NodeCount(), 3);
    ASSERT_EQ(inner->NodeCount(), 2);

    ASSERT_TRUE(QDir(shown).removeRecursively());

    for (TVirtualExplorerListviewEx* pane : {Pane, twin, inner}) {
        SCOPED_TRACE(pane->objectName().toStdString());
        ASSERT_TRUE(WaitFor([&] { return pane->MessageText() == Vanished; }))
            << "shows \"" << pane->MessageText().toStdString() << "\" over " << pane->NodeCount()
            << " items";
        EXPECT_EQ(pane->NodeCount(), 0);
    }
}

TEST_F(PaneChangesTest, EmptiedFolderSaysItIsEmptyThenThatItIsGone) {
    // The items' deletions arrive in one batch and the folder's own later, as when a program
    // first empties a folder and then removes it.
    const QString shown = Temp.MakeFolder(QStringLiteral("shown"));
    for (const char* name : {"shown/a", "shown/b", "shown/c"})
        Temp.MakeFile(QString::fromLatin1(name));
    ASSERT_TRUE(Open(shown));
    TVirtualExplorerListviewEx* twin = AddPane(QStringLiteral("LV12"), shown);
    Watch(Pane, shown);
    Watch(twin, shown);
    ASSERT_TRUE(WatchesInPlace(1));

    for (const char* name : {"a", "b", "c"}) ASSERT_TRUE(QFile::remove(shown + '/' + name));
    for (TVirtualExplorerListviewEx* pane : {Pane, twin}) {
        SCOPED_TRACE(pane->objectName().toStdString());
        ASSERT_TRUE(WaitFor([&] { return pane->MessageText() == Empty; }))
            << "shows \"" << pane->MessageText().toStdString() << "\" over " << pane->NodeCount()
            << " items";
    }

    ASSERT_TRUE(QDir().rmdir(shown));
    for (TVirtualExplorerListviewEx* pane : {Pane, twin}) {
        SCOPED_TRACE(pane->objectName().toStdString());
        ASSERT_TRUE(WaitFor([&] { return pane->MessageText() == Vanished; }))
            << "shows \"" << pane->MessageText().toStdString() << "\"";
    }

    // A new item there again is listed once the folder is back.
    ASSERT_TRUE(QDir().mkdir(shown));
    Temp.MakeFile(QStringLiteral("shown/back"));
    ASSERT_TRUE(WaitFor([&] { return Pane->NodeCount() == 1 && twin->NodeCount() == 1; }));
    EXPECT_TRUE(Pane->MessageText().isEmpty());
}
}  // namespace

#include "PaneChangesTest.moc"
