// Panes on Trash and Computer stay current by themselves: the trashes of the home folder and of
// mounted volumes, changed by another pane or another program, and volumes mounted or unmounted.
// The mount table is stood in for (a test cannot mount at will, and the volume filter hides
// tmpfs); the trashes are real folders.
#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QSignalSpy>
#include <cstdlib>

#include "PaneFixture.h"
#include "shell/fileops/Trash.h"
#include "shell/items/ShellPaths.h"
#include "shell/listing/ChangeNotifier.h"
#include "shell/listing/MountMonitor.h"
#include "support/FileOpTestSupport.h"
#include "support/PaneMoves.h"

namespace {
// GIO reads HOME and XDG_DATA_HOME once: a private home and trash, set before the first GIO call
// (on the disk of the temporary folders, since GIO trashes to the home trash only from there).
struct TPrivateHome {
    // mkdtemp replaces the trailing XXXXXX in place, so the returned array is the created folder's
    // path. The result is not checked.
    QByteArray Root = [] {
        QByteArray pattern = "/tmp/gridfold-views-XXXXXX";
        ::mkdtemp(pattern.data());
        return pattern;
    }();
    // Only home is created here; the data folder and the trash under it are left for the code
    // under test or the tests to make.
    TPrivateHome() {
        ::mkdir((Root + "/home").constData(), 0700);
        ::setenv("HOME", (Root + "/home").constData(), 1);
        ::setenv("XDG_DATA_HOME", (Root + "/home/data").constData(), 1);
    }
    // Everything under the temporary root is removed, home and trash included.
    ~TPrivateHome() { RemoveAll(Root); }
};
// This global is built during static initialisation, so HOME and XDG_DATA_HOME are set before any
// test body runs.
TPrivateHome* Home = new TPrivateHome;  // before main, before any GIO call
// The value is never read; initialising it registers the deletion at exit. Within one file,
// globals are initialised in order, so Home already exists when this runs.
const int CleanUp = std::atexit([] { delete Home; });

// Per-user trashes on a volume are named by numeric uid, as in .Trash-<uid> and .Trash/<uid>.
const QByteArray Uid = QByteArray::number(uint(::getuid()));

// This gives the file-system bytes of a path, for the POSIX calls and byte comparisons below.
QByteArray Raw(const QString& path) {
    return QFile::encodeName(path);
}

// This works like mkdir -p. Each component is created in turn from the root, and mkdir errors such
// as an existing folder are ignored. For "/a/b" it makes "/a" and then "/a/b".
void MakeFolders(const QByteArray& path, mode_t mode = 0700) {
    QByteArray at;
    for (const QByteArray& part : path.split('/')) {
        // Empty parts come from the leading slash or doubled slashes, and skipping them keeps "at"
        // free of "//".
        if (part.isEmpty())
            continue;
        at += '/' + part;
        ::mkdir(at.constData(), mode);
    }
}

// An item put into a trash as another program would: restore information, then the item.
void PutInTrash(const QByteArray& trashRoot, const QByteArray& name, const QByteArray& original) {
    // Both trash subfolders are made first, so this also works on a trash that does not exist yet.
    MakeFolders(trashRoot + "/files");
    MakeFolders(trashRoot + "/info");
    // The info file goes in before the item, so a watcher that sees the item can already find its
    // restore information. The path is percent-encoded except for its slashes.
    WriteFile(trashRoot + "/info/" + name + ".trashinfo",
              "[Trash Info]\nPath=" + original.toPercentEncoding("/") +
                  "\nDeletionDate=2024-05-01T10:00:00\n");
    WriteFile(trashRoot + "/files/" + name, "trashed " + name);
}

// The fake device and file-system type describe a mount entry for a folder that is really just a
// directory under the temporary folder.
TMountEntry Volume(const QByteArray& point) {
    return {point, "/dev/sdz9", "ext4"};
}

class VirtualFolderView : public TPaneFixture {
protected:
    void SetUp() override {
        // A 50 ms refresh rate makes changes reach the panes quickly enough for the waits.
        // TearDown puts back 750.
        VirtualShellNotifyRefreshRate = 50;
        // The home trash is cleared before each test, so no test sees items left by another.
        // Several tests depend on the trash not existing at all.
        RemoveAll(HomeTrash().Root);
        TPaneFixture::SetUp();
    }
    void TearDown() override {
        TPaneFixture::TearDown();
        // The mount table goes back to the real one, and the monitor is told, so no fake volume
        // outlives its test.
        SetMountTableSource({});
        TMountMonitor::Instance().NotifyChanged();
        RemoveAll(HomeTrash().Root);
        // This is called after the panes are torn down, once nothing can still be listening for
        // changes.
        FinalizeChangeNotifier();
        VirtualShellNotifyRefreshRate = 750;
    }
    // A further pane in the window, listed on the folder with the parsing name.
    TVirtualExplorerListviewEx* AddPane(const QString& name, const QString& folder) {
        // The pane becomes a child of the fixture's window, so it goes away with the window.
        auto* pane = new TVirtualExplorerListviewEx(Window.get(), name);
        Window->layout()->addWidget(pane);
        pane->show();
        // The spy is created before browsing so a listing that finishes during BrowseAndWait is
        // still counted.
        QSignalSpy listed(pane, &TVirtualExplorerListviewEx::ListingFinished);
        EXPECT_TRUE(BrowseAndWait(pane, folder));
        pane->SetActive(true);
        EXPECT_TRUE(WaitListed(listed));
        return pane;
    }
    static TFolderModel* ModelOf(TVirtualExplorerListviewEx* pane) {
        // A null result means the current view's model is not a TFolderModel.
        return qobject_cast<TFolderModel*>(pane->CurrentView()->model());
    }
    // What the pane shows in a column, row by row, sorted.
    static QStringList Column(TVirtualExplorerListviewEx* pane, int column = 0) {
        // The model is read as the view shows it, one text per row for the given column.
        const QAbstractItemModel* model = pane->CurrentView()->model();
        QStringList texts;
        for (int row = 0; row < model->rowCount(); ++row)
            texts << model->index(row, column).data().toString();
        // Sorting makes the comparisons independent of the pane's sort order, such as the two
        // "doc.txt" rows from different trashes.
        texts.sort();
        return texts;
    }
    static PVirtualNode NodeNamed(TVirtualExplorerListviewEx* pane, const QString& name) {
        // This is a linear walk over the pane's nodes. It returns the first node whose name in its
        // folder matches, or null if none does.
        for (PVirtualNode node = pane->GetFirst(); node; node = pane->GetNext(node)) {
            const TNamespace* ns = nullptr;
            if (pane->ValidateNamespace(node, ns) && ns->GetNameInFolder() == name)
                return node;
        }
        return nullptr;
    }
    static QByteArray PathOf(TVirtualExplorerListviewEx* pane, const QString& name) {
        PVirtualNode node = NodeNamed(pane, name);
        // An empty array means there is no such item, so a failed lookup shows up as a path
        // mismatch.
        return node ? ModelOf(pane)->FileSystemPath(node) : QByteArray();
    }
    // The machine's mounts and these volumes.
    static void MountAlso(const QList<TMountEntry>& volumes) {
        SetMountTableSource({});
        const QList<TMountEntry> real = MountedFileSystems();
        // The lambda captures by value, so the table stays fixed after this call returns.
        // Notifying the monitor makes the panes re-read it.
        SetMountTableSource([real, volumes] { return real + volumes; });
        TMountMonitor::Instance().NotifyChanged();
    }
};

TEST_F(VirtualFolderView, TrashPaneFollowsATrashAndARestoreMadeElsewhereInTheProgram) {
    const QString file = Temp.MakeFile(QStringLiteral("a.txt"), "alpha");
    ASSERT_TRUE(Open(Temp.Path()));
    TVirtualExplorerListviewEx* trash = AddPane(QStringLiteral("LV12"), TrashParsingName);
    // The trash pane starts empty because SetUp removed the home trash.
    ASSERT_EQ(trash->NodeCount(), 0);

    PVirtualNode node = Node(QStringLiteral("a.txt"));
    ASSERT_NE(node, nullptr);
    Pane->SetSelected(node, true);
    Pane->SetFocusedNode(node);
    Pane->CurrentView()->setFocus();
    // The Delete key trashes the selection, so the file leaves its folder and appears in the trash
    // pane.
    QTest::keyClick(Pane->CurrentView(), Qt::Key_Delete);
    // The trash pane is checked only after the file is gone, so the wait covers the change
    // notification rather than the trashing itself.
    ASSERT_TRUE(WaitFor([&] { return !QFile::exists(file); }));
    ASSERT_TRUE(WaitFor([&] { return Column(trash) == QStringList{"a.txt"}; }))
        << Column(trash).join(u',').toStdString() << " " << HomeTrash().Root.constData();
    // A trash that is not empty shows no message.
    EXPECT_TRUE(trash->MessageText().isEmpty());
    // The original location column holds the folder the item came from, not its full path.
    const int origin = ModelOf(trash)->ColumnOf(QStringLiteral("Original Location"));
    EXPECT_EQ(Column(trash, origin), QStringList{Temp.Path()});

    // Restore takes the item's path inside the trash, as the pane reports it, with an empty
    // destination.
    const TOpRun restore = RunOp(TFileOpKind::Restore, {PathOf(trash, "a.txt")}, QByteArray());
    ASSERT_TRUE(restore.Report.Succeeded()) << restore.Report.Summary().toStdString();
    EXPECT_EQ(ReadFile(Raw(file)), "alpha");
    ASSERT_TRUE(WaitFor([&] { return trash->NodeCount() == 0; }));
    // Once the last item leaves, the pane shows the empty-folder message rather than just no rows.
    EXPECT_EQ(trash->MessageText(), QStringLiteral("This folder is empty."));
}

TEST_F(VirtualFolderView, TrashPaneFollowsAnotherProgramsTrashAndRestoreFromTheFirstUse) {
    // No trash at all yet: the first trashing makes its folders.
    TVirtualExplorerListviewEx* trash = AddPane(QStringLiteral("LV12"), TrashParsingName);
    // The trash pane was opened while the trash did not exist. Seeing this item shows that the
    // pane notices the trash folders being created.
    PutInTrash(HomeTrash().Root, "note.txt", Raw(Temp.FilePath("note.txt")));
    ASSERT_TRUE(WaitFor([&] { return Column(trash) == QStringList{"note.txt"}; }));

    PutInTrash(HomeTrash().Root, "more.txt", Raw(Temp.FilePath("more.txt")));
    ASSERT_TRUE(WaitFor([&] { return Column(trash) == (QStringList{"more.txt", "note.txt"}); }));
    // The other program restores one: the item goes back, its restore information goes.
    ASSERT_EQ(::rename((HomeTrash().Root + "/files/note.txt").constData(),
                       Raw(Temp.FilePath("note.txt")).constData()),
              0);
    ::unlink((HomeTrash().Root + "/info/note.txt.trashinfo").constData());
    ASSERT_TRUE(WaitFor([&] { return Column(trash) == QStringList{"more.txt"}; }));
}

TEST_F(VirtualFolderView, RestoreInformationThatIsNoFileNeitherBlocksNorBreaksTheListing) {
    MakeFolders(HomeTrash().Root + "/files");
    MakeFolders(HomeTrash().Root + "/info");
    WriteFile(HomeTrash().Root + "/files/pipe", "x");
    // The FIFO stands where a regular .trashinfo file is expected. Opening it for reading could
    // wait for a writer that never comes.
    ASSERT_EQ(::mkfifo((HomeTrash().Root + "/info/pipe.trashinfo").constData(), 0600), 0);
    PutInTrash(HomeTrash().Root, "plain", Raw(Temp.FilePath("plain")));
    TVirtualExplorerListviewEx* trash = AddPane(QStringLiteral("LV12"), TrashParsingName);
    // The item whose info is unreadable is still listed, next to a normal one.
    EXPECT_EQ(Column(trash), (QStringList{"pipe", "plain"}));
    const int origin = ModelOf(trash)->ColumnOf(QStringLiteral("Original Location"));
    // Its original location is empty. Sorted, the empty string comes before the real folder.
    EXPECT_EQ(Column(trash, origin), (QStringList{"", Temp.Path()}));
}

TEST_F(VirtualFolderView, TrashPaneListsEveryVolumesTrashAndActsOnWhatItShows) {
    const QByteArray uid = Uid;
    const QByteArray volume = Raw(Temp.MakeFolder(QStringLiteral("volume")));
    // A shared .Trash on a volume holds a subfolder per user. It is accepted only with the sticky
    // bit, which is set in 01777.
    const QByteArray shared = volume + "/.Trash";
    MakeFolders(shared + "/" + uid);
    ASSERT_EQ(::chmod(shared.constData(), 01777), 0);
    // The relative path in a volume trash is read against the volume root, so this item's origin
    // is volume/docs.
    PutInTrash(volume + "/.Trash-" + uid, "doc.txt", "docs/doc.txt");  // relative to the volume
    PutInTrash(shared + "/" + uid, "doc.txt", volume + "/other/doc.txt");
    ::mkdir((volume + "/docs").constData(), 0700);
    // Trashes the trash rules forbid: a shared .Trash without the sticky bit, and one that is a
    // link.
    const QByteArray loose = Raw(Temp.MakeFolder(QStringLiteral("loose")));
    // The loose .Trash is 0777 without the sticky bit, so its items must not be listed or emptied.
    MakeFolders(loose + "/.Trash/" + uid);
    ASSERT_EQ(::chmod((loose + "/.Trash").constData(), 0777), 0);
    PutInTrash(loose + "/.Trash/" + uid, "unsafe.txt", loose + "/unsafe.txt");
    const QByteArray linked = Raw(Temp.MakeFolder(QStringLiteral("linked")));
    // The linked volume's .Trash is a symbolic link to a trash folder, and it must be refused as
    // well.
    ASSERT_EQ(::symlink((loose + "/.Trash").constData(), (linked + "/.Trash").constData()), 0);
    PutInTrash(HomeTrash().Root, "home.txt", Raw(Temp.FilePath("home.txt")));

    MountAlso({Volume(volume), Volume(loose), Volume(linked)});
    TVirtualExplorerListviewEx* trash = AddPane(QStringLiteral("LV12"), TrashParsingName);
    // Three items are expected: the .Trash-<uid> item, the shared .Trash/<uid> item, and the home
    // item. The two refused trashes add nothing.
    ASSERT_TRUE(WaitFor([&] { return trash->NodeCount() == 3; }))
        << Column(trash).join(u',').toStdString();
    EXPECT_EQ(Column(trash), (QStringList{"doc.txt", "doc.txt", "home.txt"}));
    const int origin = ModelOf(trash)->ColumnOf(QStringLiteral("Original Location"));
    EXPECT_EQ(Column(trash, origin), (QStringList{Temp.Path(), QFile::decodeName(volume + "/docs"),
                                                  QFile::decodeName(volume + "/other")}));

    // Restore acts on the item shown, from its own trash.
    QByteArray fromVolume;
    // Two rows share the name "doc.txt", so the one from .Trash-<uid> is picked by its path
    // prefix.
    for (PVirtualNode node = trash->GetFirst(); node; node = trash->GetNext(node))
        if (ModelOf(trash)->FileSystemPath(node).startsWith(volume + "/.Trash-"))
            fromVolume = ModelOf(trash)->FileSystemPath(node);
    ASSERT_EQ(fromVolume, volume + "/.Trash-" + uid + "/files/doc.txt");
    const TOpRun restore = RunOp(TFileOpKind::Restore, {fromVolume}, QByteArray());
    ASSERT_TRUE(restore.Report.Succeeded()) << restore.Report.Summary().toStdString();
    // The restore recreates the file at its origin under the volume, in the docs folder made
    // above, with the content PutInTrash wrote.
    EXPECT_EQ(ReadFile(volume + "/docs/doc.txt"), "trashed doc.txt");
    ASSERT_TRUE(WaitFor([&] { return trash->NodeCount() == 2; }));

    // Empty Trash empties what was shown, and the pane says so.
    const TOpRun empty = RunOp(TFileOpKind::EmptyTrash, {}, QByteArray());
    ASSERT_TRUE(empty.Report.Succeeded()) << empty.Report.Summary().toStdString();
    ASSERT_TRUE(WaitFor([&] { return trash->NodeCount() == 0; }));
    EXPECT_FALSE(Exists(shared + "/" + uid + "/files/doc.txt"));
    // The item in the refused trash is still on disk, because it was never one of the shown
    // trashes.
    EXPECT_TRUE(Exists(loose + "/.Trash/" + uid + "/files/unsafe.txt")) << "not a trash";
}

TEST_F(VirtualFolderView, AVolumesTrashComesAndGoesWithTheVolume) {
    const QByteArray volume = Raw(Temp.MakeFolder(QStringLiteral("stick")));
    // The origin is relative, as in volume trashes. The volume is not yet in the mount table, so
    // the pane starts empty.
    PutInTrash(volume + "/.Trash-" + Uid, "photo.jpg", "photo.jpg");
    TVirtualExplorerListviewEx* trash = AddPane(QStringLiteral("LV12"), TrashParsingName);
    ASSERT_EQ(trash->NodeCount(), 0);
    MountAlso({Volume(volume)});
    ASSERT_TRUE(WaitFor([&] { return Column(trash) == QStringList{"photo.jpg"}; }));
    // Later changes in that trash show too: its folders are followed once it is known.
    PutInTrash(volume + "/.Trash-" + Uid, "second.jpg", "second.jpg");
    ASSERT_TRUE(WaitFor([&] { return trash->NodeCount() == 2; }));
    // Removing the fake mount must also remove that volume's items from the pane.
    MountAlso({});
    ASSERT_TRUE(WaitFor([&] { return trash->NodeCount() == 0; }));
}

TEST_F(VirtualFolderView, TrashedItemsKeepTheirNames) {
    PutInTrash(HomeTrash().Root, "keep.txt", Raw(Temp.FilePath("keep.txt")));
    TVirtualExplorerListviewEx* trash = AddPane(QStringLiteral("LV12"), TrashParsingName);
    PVirtualNode node = NodeNamed(trash, QStringLiteral("keep.txt"));
    ASSERT_NE(node, nullptr);
    const QModelIndex index = ModelOf(trash)->IndexOf(node);
    // Trashed rows are not editable, and a rename is refused with a non-empty reason.
    EXPECT_FALSE(index.flags() & Qt::ItemIsEditable);
    EXPECT_FALSE(ModelOf(trash)->RenameRefusal(node, "other.txt").isEmpty());
    // The refusal leaves the trashed file and its restore information where they were.
    EXPECT_TRUE(Exists(HomeTrash().Root + "/files/keep.txt"));
    EXPECT_TRUE(TrashInfoOf(HomeTrash().Root + "/files/keep.txt").has_value());
}

TEST_F(VirtualFolderView, ComputerPaneShowsVolumesMountedAndUnmounted) {
    TVirtualExplorerListviewEx* computer = AddPane(QStringLiteral("LV12"), ComputerParsingName);
    // The count is taken first, because the machine's real mounts vary. At least the root is
    // expected.
    const int before = computer->NodeCount();
    ASSERT_GE(before, 1) << "the file system root at least";
    // The mount point does not need to exist. The pane shows a volume by the last component of its
    // path.
    MountAlso({Volume("/mnt/gridfold-test-volume")});
    ASSERT_TRUE(WaitFor([&] { return Column(computer).contains("gridfold-test-volume"); }));
    EXPECT_EQ(computer->NodeCount(), before + 1);
    MountAlso({});
    ASSERT_TRUE(WaitFor([&] { return computer->NodeCount() == before; }));
    EXPECT_FALSE(Column(computer).contains("gridfold-test-volume"));
}

// The kernel's own report of a mount change, where this process may mount (as root).
TEST(MountMonitor, ReportsARealMount) {
    // The temporary folder serves as the mount point.
    TTempDir dir;
    const QByteArray point = Raw(dir.Path());
    // The spy listens before the mount, so the first report is not missed.
    QSignalSpy changed(&TMountMonitor::Instance(), &TMountMonitor::Changed);
    // If mounting is not permitted, the test is skipped rather than failed.
    if (::mount("gridfold-test", point.constData(), "tmpfs", 0, "size=64k") != 0)
        GTEST_SKIP() << "this process may not mount";
    const bool seen = QTest::qWaitFor([&] { return changed.count() > 0; }, 10000);
    // The count after the mount is kept so the unmount must raise it further.
    const int mounted = int(changed.count());
    ::umount(point.constData());
    ASSERT_TRUE(seen);
    EXPECT_TRUE(QTest::qWaitFor([&] { return changed.count() > mounted; }, 10000));
}
}  // namespace
