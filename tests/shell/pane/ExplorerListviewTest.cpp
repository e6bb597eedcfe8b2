// The pane on real folders in an offscreen window: styles, selection, rename, execute, keys,
// moving up, messages for folders that cannot be shown, and right-clicks.
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QAbstractItemView>
#include <QDir>
#include <QHeaderView>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QScopeGuard>
#include <QTableView>

#include "PaneFixture.h"
#include "support/PaneMoves.h"
#include "toolkit/Menus.h"
#include "toolkit/base/FileNameCodec.h"

namespace {
// Collects the rename editors among all of the pane's descendants, counting only visible ones so
// that an editor that is hidden but not yet deleted does not count. The tests read a size of one
// as "exactly one editor open" and an empty list as "editing ended".
QList<QLineEdit*> OpenEditors(TVirtualExplorerListviewEx* pane) {
    QList<QLineEdit*> editors;
    for (QLineEdit* e : pane->findChildren<QLineEdit*>(QStringLiteral("RenameEditor")))
        if (e->isVisible())
            editors << e;
    return editors;
}
}  // namespace

using TPaneTest = TPaneFixture;

// Selects two items and focuses a third, then cycles through every style and checks that each
// switch keeps both the selection and the focus.
TEST_F(TPaneTest, EveryStyleKeepsSelectionAndFocus) {
    for (const char* name : {"alpha.txt", "beta.txt", "gamma.txt", "delta.txt"})
        Temp.MakeFile(QString::fromLatin1(name), "x");
    ASSERT_TRUE(Open(Temp.Path()));
    ASSERT_EQ(Pane->NodeCount(), 4);
    Pane->ClearSelection();
    // The expected selection later is delta then beta, which is the order the items were selected
    // here and not their sorted order (sorted, beta comes before delta).
    Pane->SetSelected(Node("delta.txt"), true);
    Pane->SetSelected(Node("beta.txt"), true);
    Pane->SetFocusedNode(Node("gamma.txt"));

    // Details marks the style that must show a table; every other style must show a wrapping list
    // view with the given flow. The list style appears twice, so the final case returns to a style
    // that was already shown once.
    struct TCase {
        TViewStyleEx Style;
        bool Details;
        QListView::Flow Flow;
    };
    const TCase cases[] = {
        {vsxIcon, false, QListView::LeftToRight},   {vsxSmallIcon, false, QListView::LeftToRight},
        {vsxList, false, QListView::TopToBottom},   {vsxReport, true, QListView::TopToBottom},
        {vsxThumbs, false, QListView::LeftToRight}, {vsxList, false, QListView::TopToBottom},
    };
    for (const TCase& c : cases) {
        // The style is traced as a number so a failure names the case that broke.
        SCOPED_TRACE(int(c.Style));
        Pane->SetViewStyle(c.Style);
        EXPECT_EQ(Pane->ViewStyle(), c.Style);
        QAbstractItemView* view = Pane->CurrentView();
        ASSERT_TRUE(view->isVisible());
        // Each style's view must use the pane's own selection model; that shared model is what
        // carries the selection across the switch.
        EXPECT_EQ(view->selectionModel(), Pane->SelectionModel());
        if (c.Details) {
            ASSERT_NE(qobject_cast<QTableView*>(view), nullptr);
        } else {
            auto* list = qobject_cast<QListView*>(view);
            ASSERT_NE(list, nullptr);
            EXPECT_EQ(list->flow(), c.Flow);
            EXPECT_TRUE(list->isWrapping());
        }
        EXPECT_EQ(SelectedNames(), (QStringList{"delta.txt", "beta.txt"}));
        EXPECT_EQ(NameOf(Pane->FocusedNode()), QStringLiteral("gamma.txt"));
    }
}

// Folders sort before files in both directions. File names compare their digits as numbers: "b2"
// comes before "b10" ascending because 2 < 10, while a plain text comparison would put "b10"
// first.
TEST_F(TPaneTest, SortTreeOrdersAndHeaderClickToggles) {
    Temp.MakeFile("b10.txt", "1");
    Temp.MakeFile("b2.txt", "12345");
    Temp.MakeFolder("zfolder");
    ASSERT_TRUE(Open(Temp.Path()));
    auto order = [this] {
        QStringList names;
        for (PVirtualNode n = Pane->GetFirst(); n; n = Pane->GetNext(n)) names << NameOf(n);
        return names;
    };
    EXPECT_EQ(order(), (QStringList{"zfolder", "b2.txt", "b10.txt"}));
    Pane->SortTree(0, sdDescending, false);
    // The new order is polled rather than checked at once, so a sort applied after SortTree
    // returns still passes.
    EXPECT_TRUE(WaitFor([&] { return order() == QStringList({"zfolder", "b10.txt", "b2.txt"}); }));

    Pane->SetViewStyle(vsxReport);
    auto* tree = qobject_cast<QTableView*>(Pane->CurrentView());
    ASSERT_NE(tree, nullptr);
    ASSERT_GE(Pane->Header().Columns().Count(), 2);
    EXPECT_EQ(Pane->Header().Columns().GetItem(0)->Text(), QStringLiteral("Name"));
    // A click on the name header after a descending sort by name sorts ascending again.
    QHeaderView* header = tree->horizontalHeader();
    // Ten pixels past the left edge of section 0 lands inside the Name section and not on its
    // border. The vertical middle of the header is used for the same reason.
    const int x = header->sectionViewportPosition(0) + 10;
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, QPoint(x, header->height() / 2));
    EXPECT_TRUE(WaitFor([&] { return order() == QStringList({"zfolder", "b2.txt", "b10.txt"}); }));
    // Both the pane's header state and Qt's sort indicator must show the ascending sort, so the
    // two cannot drift apart.
    EXPECT_EQ(Pane->Header().SortColumn(), 0);
    EXPECT_EQ(Pane->Header().SortDirection(), sdAscending);
    EXPECT_EQ(header->sortIndicatorSection(), 0);
    EXPECT_EQ(header->sortIndicatorOrder(), Qt::AscendingOrder);
}

// Going inactive empties the list but keeps the folder. A file made while the pane is inactive
// must show up after reactivation, which proves the folder is read again rather than restored.
TEST_F(TPaneTest, ActiveDropsItemsAndKeepsFolder) {
    Temp.MakeFile("one.txt");
    ASSERT_TRUE(Open(Temp.Path()));
    EXPECT_EQ(Pane->NodeCount(), 1);
    Pane->SetActive(false);
    EXPECT_EQ(Pane->NodeCount(), 0);
    EXPECT_EQ(FolderPath(), Temp.Path());
    Temp.MakeFile("two.txt");
    QSignalSpy listed(Pane, &TVirtualExplorerListviewEx::ListingFinished);
    Pane->SetActive(true);
    ASSERT_TRUE(WaitListed(listed));
    EXPECT_EQ(Pane->NodeCount(), 2);
    // Setting the same value again reads nothing.
    QSignalSpy again(Pane, &TVirtualExplorerListviewEx::ListingFinished);
    Pane->SetActive(true);
    // Waits long enough for a listing to have started, then checks that setting the same value did
    // not start one.
    QTest::qWait(50);
    EXPECT_EQ(again.count(), 0);
}

// --- Rename.

class TRenameTest : public TPaneFixture {
protected:
    // Opens the editor on name in style, types text and commits it with Enter.
    void RenameTo(const QString& name, const QString& text, TViewStyleEx style = vsxList) {
        // The style is set before the editor opens so the rename runs in that style's view. An
        // ASSERT failure in this helper returns only from the helper, and the calling test goes
        // on.
        Pane->SetViewStyle(style);
        PVirtualNode node = Node(name);
        ASSERT_NE(node, nullptr);
        Pane->EditNode(node, -1);
        ASSERT_TRUE(WaitFor([&] { return OpenEditors(Pane).size() == 1; }));
        QLineEdit* editor = OpenEditors(Pane).first();
        editor->setText(text);
        QTest::keyClick(editor, Qt::Key_Return);
        // Waiting for the editor to close only confirms the commit left the view. Callers wait
        // separately for the change on disk.
        ASSERT_TRUE(WaitFor([&] { return OpenEditors(Pane).isEmpty(); }));
    }
};

// Renames one file once in each style, chaining v0.txt → v1.txt → … → v5.txt. Each step needs the
// previous one to have landed, because the next rename looks the node up by its new name.
TEST_F(TRenameTest, RenamesOnDiskInEveryStyle) {
    Temp.MakeFile("v0.txt", "data");
    ASSERT_TRUE(Open(Temp.Path()));
    QString current = QStringLiteral("v0.txt");
    int i = 1;
    for (TViewStyleEx style : {vsxIcon, vsxSmallIcon, vsxList, vsxReport, vsxThumbs}) {
        SCOPED_TRACE(int(style));
        const QString next = QStringLiteral("v%1.txt").arg(i++);
        RenameTo(current, next, style);
        EXPECT_TRUE(WaitFor([&] { return QFile::exists(Temp.FilePath(next)); }));
        EXPECT_FALSE(QFile::exists(Temp.FilePath(current)));
        // The node under the new name can appear after the file does, so it is waited for before
        // the next style looks it up.
        ASSERT_TRUE(WaitFor([&] { return Node(next) != nullptr; }));
        // An empty notice is how success is told apart from a refusal, which always leaves a
        // notice text.
        EXPECT_TRUE(Pane->NoticeText().isEmpty());
        current = next;
    }
}

// Only what the user typed changes: bytes of the name that are not valid UTF-8 stay as they were.
TEST_F(TRenameTest, RenameKeepsTheBytesOfANameThatIsNotUtf8) {
    // The folder path in the file system's encoding, so the raw byte names can be appended to it
    // unchanged.
    const QByteArray base = QFile::encodeName(Temp.Path()) + '/';
    const QByteArray names[] = {"bad\xff\xfename.txt", "caf\xe9.txt", "\xed\xa0\x80.txt",
                                "ok\xc3\xa9\xff"};
    for (const QByteArray& name : names) {
        SCOPED_TRACE(name.toHex().constData());
        // The files are created with POSIX open on the raw bytes, so no conversion to a QString
        // path can alter the names.
        const int fd = ::open((base + name).constData(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0);
        ::close(fd);
    }
    ASSERT_TRUE(Open(Temp.Path()));
    for (const QByteArray& name : names) {
        SCOPED_TRACE(name.toHex().constData());
        // Each node is found by the id built from the raw path, not by its shown name, which
        // differs from the bytes.
        const TItemIdList id = TNamespace::FromPath(base + name)->AbsolutePIDL();
        ASSERT_TRUE(WaitFor([&] { return Pane->FindNodeByPIDL(id) != nullptr; }));
        PVirtualNode node = Pane->FindNodeByPIDL(id);
        // The list shows the name drawably; the editor holds it so that it encodes back.
        EXPECT_EQ(NameOf(node), FileNameForDisplay(DecodeFileName(name)));
        EXPECT_FALSE(HasEscapedBytes(NameOf(node)));
        Pane->EditNode(node, -1);
        ASSERT_TRUE(WaitFor([&] { return OpenEditors(Pane).size() == 1; }));
        QLineEdit* editor = OpenEditors(Pane).first();
        // The editor text must encode back to exactly the bytes on disk, or the rename would alter
        // the untouched part of the name.
        EXPECT_EQ(EncodeFileName(editor->text()), name);
        // Clearing the preselection and moving to the end makes the typed X append to the name
        // instead of replacing the selected part. For a name n, the file expected on disk is n
        // followed by the byte 'X'.
        editor->deselect();
        editor->end(false);
        QTest::keyClicks(editor, QStringLiteral("X"));
        QTest::keyClick(editor, Qt::Key_Return);
        ASSERT_TRUE(WaitFor([&] { return OpenEditors(Pane).isEmpty(); }));
        struct stat st;
        // lstat on the raw bytes checks the new name exists, and the next check confirms the old
        // one is gone.
        EXPECT_TRUE(WaitFor([&] { return ::lstat((base + name + 'X').constData(), &st) == 0; }));
        EXPECT_NE(::lstat((base + name).constData(), &st), 0);
        EXPECT_TRUE(Pane->NoticeText().isEmpty()) << Pane->NoticeText().toStdString();
        // Focus returns to the view before the next name's editor is opened.
        Pane->CurrentView()->setFocus();
    }
}

// Only the last extension is left out of the preselection: "report.final.pdf" preselects
// "report.final", not "report".
TEST_F(TRenameTest, EditorPreselectsTheNameWithoutExtension) {
    Temp.MakeFile("report.final.pdf");
    ASSERT_TRUE(Open(Temp.Path()));
    Pane->EditNode(Node("report.final.pdf"), -1);
    ASSERT_TRUE(WaitFor([&] { return OpenEditors(Pane).size() == 1; }));
    QLineEdit* editor = OpenEditors(Pane).first();
    EXPECT_TRUE(WaitFor([&] { return editor->selectedText() == QStringLiteral("report.final"); }))
        << editor->selectedText().toStdString();
}

// The three refusals are a name that already exists, a name containing a slash, and an empty name.
// After each, a notice must appear and both files must keep their contents, so the refusal neither
// overwrote nor moved anything.
TEST_F(TRenameTest, RefusalsShowTheReasonAndKeepTheName) {
    Temp.MakeFile("keep.txt", "mine");
    Temp.MakeFile("taken.txt", "theirs");
    ASSERT_TRUE(Open(Temp.Path()));
    for (const QString& bad : {QStringLiteral("taken.txt"), QStringLiteral("a/b"), QString()}) {
        SCOPED_TRACE(bad.toStdString());
        RenameTo(QStringLiteral("keep.txt"), bad);
        EXPECT_TRUE(WaitFor([&] { return !Pane->NoticeText().isEmpty(); }));
        QFile keep(Temp.FilePath("keep.txt"));
        ASSERT_TRUE(keep.open(QIODevice::ReadOnly));
        EXPECT_EQ(keep.readAll(), QByteArray("mine"));
        QFile taken(Temp.FilePath("taken.txt"));
        ASSERT_TRUE(taken.open(QIODevice::ReadOnly));
        EXPECT_EQ(taken.readAll(), QByteArray("theirs"));
        EXPECT_NE(Node("keep.txt"), nullptr);
        // Focus goes back to the view so the next iteration's editor opens from the same state.
        Pane->CurrentView()->setFocus();
    }
}

TEST_F(TRenameTest, ReadOnlyFolderRefuses) {
    const QString folder = Temp.MakeFolder("locked");
    Temp.MakeFile("locked/item.txt", "x");
    const QByteArray path = QFile::encodeName(folder);
    int fd = -1;
    // Root bypasses permission bits, so for root the folder is made immutable through its inode
    // flags instead. The descriptor stays open so the guard can clear the flag later.
    if (::geteuid() == 0) {
        // Root passes permission bits; an immutable folder refuses changes to it all the same.
        fd = ::open(path.constData(), O_RDONLY | O_DIRECTORY);
        ASSERT_GE(fd, 0);
        int flags = 0;
        // The test is skipped when the file system offers no inode flags, or when setting them
        // fails.
        if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) != 0)
            GTEST_SKIP() << "no inode flags here";
        flags |= FS_IMMUTABLE_FL;
        if (::ioctl(fd, FS_IOC_SETFLAGS, &flags) != 0)
            GTEST_SKIP() << "cannot make immutable";
    } else {
        // For other users, the owner keeps read and search rights but loses write access, so the
        // entry can still be listed but not renamed.
        QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    }
    // Runs whenever the test leaves after this point, including through a failed ASSERT. It lifts
    // the immutable flag and gives write access back, so the temporary folder can be removed.
    auto unlock = qScopeGuard([&] {
        if (fd >= 0) {
            int flags = 0;
            ::ioctl(fd, FS_IOC_GETFLAGS, &flags);
            flags &= ~FS_IMMUTABLE_FL;
            ::ioctl(fd, FS_IOC_SETFLAGS, &flags);
            ::close(fd);
        }
        QFile::setPermissions(
            folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    });
    ASSERT_TRUE(Open(folder));
    // The item is looked up by its full path, because this folder is not the fixture's own
    // temporary folder.
    PVirtualNode node = Pane->FindNode(folder + QStringLiteral("/item.txt"));
    ASSERT_NE(node, nullptr);
    Pane->EditNode(node, -1);
    ASSERT_TRUE(WaitFor([&] { return OpenEditors(Pane).size() == 1; }));
    QLineEdit* editor = OpenEditors(Pane).first();
    editor->setText(QStringLiteral("other.txt"));
    QTest::keyClick(editor, Qt::Key_Return);
    EXPECT_TRUE(WaitFor([&] { return !Pane->NoticeText().isEmpty(); }));
    EXPECT_TRUE(QFile::exists(folder + QStringLiteral("/item.txt")));
    EXPECT_FALSE(QFile::exists(folder + QStringLiteral("/other.txt")));
}

// Two EditNode calls in a row must leave exactly one visible, focused editor in both the list and
// report styles. Escape closes it without renaming.
TEST_F(TRenameTest, EditNodeTwiceLeavesOneWorkingEditor) {
    Temp.MakeFile("twice.txt");
    ASSERT_TRUE(Open(Temp.Path()));
    for (TViewStyleEx style : {vsxList, vsxReport}) {
        Pane->SetViewStyle(style);
        PVirtualNode node = Node("twice.txt");
        ASSERT_NE(node, nullptr);
        Pane->ClearSelection();
        Pane->SetSelected(node, true);
        Pane->EditNode(node, -1);
        Pane->EditNode(node, -1);
        ASSERT_TRUE(WaitFor([&] { return OpenEditors(Pane).size() == 1; }));
        EXPECT_TRUE(Pane->IsEditing());
        QLineEdit* editor = OpenEditors(Pane).first();
        EXPECT_TRUE(editor->hasFocus());
        QTest::keyClick(editor, Qt::Key_Escape);
        EXPECT_TRUE(WaitFor([&] { return OpenEditors(Pane).isEmpty(); }));
    }
    // The final rename only finds "twice.txt" if every Escape above left the name unchanged. It
    // then shows that the doubled calls left editing in working order.
    RenameTo(QStringLiteral("twice.txt"), QStringLiteral("once.txt"));
    EXPECT_TRUE(WaitFor([&] { return QFile::exists(Temp.FilePath("once.txt")); }));
}

// --- Moving around.

TEST_F(TPaneTest, UpMovesToParentAndFocusesTheFolderLeft) {
    Temp.MakeFolder("sub/inner");
    ASSERT_TRUE(Open(Temp.FilePath("sub/inner")));
    std::vector<QString> changes;
    // The handler checks that it is raised before the move, while the pane still shows the old
    // folder, and records each folder it was asked to move to.
    Pane->OnRootChanging = [&](TVirtualExplorerListviewEx* sender, TRootFolder,
                               const TNamespace* current, const TNamespace* next, bool&) {
        EXPECT_EQ(sender, Pane);
        // Raised before the change: the pane still shows the old folder.
        EXPECT_EQ(current->GetNameForParsing(), FolderPath());
        changes.push_back(next->GetNameForParsing());
    };
    QSignalSpy listed(Pane, &TVirtualExplorerListviewEx::ListingFinished);
    Pane->BrowseToPrevLevel();
    WaitMoved(Pane);
    EXPECT_EQ(FolderPath(), Temp.FilePath("sub"));
    ASSERT_TRUE(WaitListed(listed));
    // Exactly one change was raised, so one Up makes one move.
    EXPECT_EQ(changes, std::vector<QString>{Temp.FilePath("sub")});
    // After going up, the focus lands on the folder that was just left, here "inner".
    EXPECT_EQ(NameOf(Pane->FocusedNode()), QStringLiteral("inner"));

    // A handler that sets allow to false vetoes the move, so the pane stays in "sub".
    Pane->OnRootChanging = [&](TVirtualExplorerListviewEx*, TRootFolder, const TNamespace*,
                               const TNamespace*, bool& allow) { allow = false; };
    Pane->BrowseToPrevLevel();
    WaitMoved(Pane);
    EXPECT_EQ(FolderPath(), Temp.FilePath("sub"));
}

TEST_F(TPaneTest, UpOnTheDesktopDoesNothing) {
    // Made active without opening any folder, the pane shows the desktop, as the assertion
    // confirms.
    Pane->SetActive(true);
    ASSERT_TRUE(Pane->RootFolderNamespace()->IsDesktop());
    int raised = 0;
    Pane->OnRootChanging = [&](TVirtualExplorerListviewEx*, TRootFolder, const TNamespace*,
                               const TNamespace*, bool&) { ++raised; };
    Pane->BrowseToPrevLevel();
    WaitMoved(Pane);
    EXPECT_TRUE(Pane->RootFolderNamespace()->IsDesktop());
    // With no parent to move to, the root-changing handler is not raised at all.
    EXPECT_EQ(raised, 0);
}

TEST_F(TPaneTest, DeletedFolderShowsMessageInline) {
    Temp.MakeFile("stays.txt");
    const QString gone = Temp.MakeFolder("gone");
    Temp.MakeFile("gone/file.txt");
    ASSERT_TRUE(Open(gone));
    EXPECT_EQ(Pane->NodeCount(), 1);
    ASSERT_TRUE(QDir(gone).removeRecursively());
    QSignalSpy listed(Pane, &TVirtualExplorerListviewEx::ListingFinished);
    // The refresh of the removed folder must finish with no items and an inline message, not an
    // error.
    Pane->RefreshTree(false);
    ASSERT_TRUE(WaitListed(listed));
    EXPECT_EQ(Pane->NodeCount(), 0);
    EXPECT_EQ(Pane->MessageText(), QStringLiteral("This folder no longer exists"));
    // The pane still works: Up leaves the vanished folder.
    QSignalSpy up(Pane, &TVirtualExplorerListviewEx::ListingFinished);
    Pane->BrowseToPrevLevel();
    WaitMoved(Pane);
    ASSERT_TRUE(WaitListed(up));
    EXPECT_TRUE(Pane->MessageText().isEmpty());
    // The parent then holds only "stays.txt", because "gone" itself was removed. The message
    // clears there.
    EXPECT_EQ(Pane->NodeCount(), 1);
}

TEST_F(TPaneTest, EmptyAndUnreadableFoldersSayWhy) {
    const QString empty = Temp.MakeFolder("empty");
    ASSERT_TRUE(Open(empty));
    EXPECT_EQ(Pane->MessageText(), QStringLiteral("This folder is empty."));
    // Only checked for non-root users, since root would read the folder despite cleared permission
    // bits.
    if (::geteuid() != 0) {
        const QString closed = Temp.MakeFolder("closed");
        QFile::setPermissions(closed, QFileDevice::Permissions());
        ASSERT_TRUE(Open(closed));
        EXPECT_EQ(Pane->MessageText(), QStringLiteral("Permission denied"));
        // Rights are given back so the temporary folder can be removed afterwards.
        QFile::setPermissions(
            closed, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
}

// --- Keys.

TEST_F(TPaneTest, KeysMoveSelectRenameRefreshAndGoUp) {
    // The folder sorts first, so the rows are dir, a1, a2, a3, a4. Home and End therefore land on
    // "dir" and "a4".
    for (const char* name : {"a1", "a2", "a3", "a4"}) Temp.MakeFile(QString::fromLatin1(name));
    Temp.MakeFolder("dir");
    ASSERT_TRUE(Open(Temp.Path()));
    Pane->SetViewStyle(vsxReport);
    QAbstractItemView* view = Pane->CurrentView();
    view->setFocus();
    Pane->SetFocusedNode(Pane->GetFirst());
    QTest::keyClick(view, Qt::Key_End);
    EXPECT_EQ(NameOf(Pane->FocusedNode()), QStringLiteral("a4"));
    QTest::keyClick(view, Qt::Key_Up);
    EXPECT_EQ(NameOf(Pane->FocusedNode()), QStringLiteral("a3"));
    QTest::keyClick(view, Qt::Key_Home);
    EXPECT_EQ(NameOf(Pane->FocusedNode()), QStringLiteral("dir"));
    // Sideways keys scroll; they never move the focus from the item to one of its cells.
    QTest::keyClick(view, Qt::Key_Right);
    EXPECT_EQ(NameOf(Pane->FocusedNode()), QStringLiteral("dir"));
    // The current index must stay in the name column after Right, so later actions still work on
    // the item itself.
    EXPECT_EQ(Pane->SelectionModel()->currentIndex().column(), 0);
    QTest::keyClick(view, Qt::Key_Down);
    EXPECT_EQ(NameOf(Pane->FocusedNode()), QStringLiteral("a1"));
    // With only five rows, one page down from a1 ends on the last row, a4.
    QTest::keyClick(view, Qt::Key_PageDown);
    EXPECT_EQ(NameOf(Pane->FocusedNode()), QStringLiteral("a4"));
    QTest::keyClick(view, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(Pane->SelectedNodes().size(), 5u);

    // F5 reads the folder again and keeps selection and focus.
    Pane->ClearSelection();
    Pane->SetSelected(Node("a2"), true);
    Pane->SetFocusedNode(Node("a2"));
    // The file is made before F5, so a count of 6 proves the folder was read again.
    Temp.MakeFile("a0");
    QSignalSpy refreshed(Pane, &TVirtualExplorerListviewEx::ListingFinished);
    QTest::keyClick(view, Qt::Key_F5);
    ASSERT_TRUE(WaitListed(refreshed));
    EXPECT_EQ(Pane->NodeCount(), 6);
    EXPECT_EQ(SelectedNames(), QStringList{"a2"});
    EXPECT_EQ(NameOf(Pane->FocusedNode()), QStringLiteral("a2"));

    // F2 opens the editor on the focused item; Escape closes it without renaming.
    QTest::keyClick(view, Qt::Key_F2);
    ASSERT_TRUE(WaitFor([&] { return OpenEditors(Pane).size() == 1; }));
    QTest::keyClick(OpenEditors(Pane).first(), Qt::Key_Escape);
    ASSERT_TRUE(WaitFor([&] { return OpenEditors(Pane).isEmpty(); }));

    // Enter on a folder browses into it; Backspace and Alt+Up come back.
    Pane->SetFocusedNode(Node("dir"));
    QSignalSpy into(Pane, &TVirtualExplorerListviewEx::ListingFinished);
    QTest::keyClick(Pane->CurrentView(), Qt::Key_Return);
    ASSERT_TRUE(WaitListed(into));
    EXPECT_EQ(FolderPath(), Temp.FilePath("dir"));
    QSignalSpy back(Pane, &TVirtualExplorerListviewEx::ListingFinished);
    QTest::keyClick(Pane->CurrentView(), Qt::Key_Backspace);
    ASSERT_TRUE(WaitListed(back));
    EXPECT_EQ(FolderPath(), Temp.Path());
    // Goes back into "dir" so that Alt+Up has a parent to move to.
    ASSERT_TRUE(BrowseAndWait(Pane, Temp.FilePath("dir")));
    QTest::keyClick(Pane->CurrentView(), Qt::Key_Up, Qt::AltModifier);
    ASSERT_TRUE(WaitMoved(Pane));
    EXPECT_EQ(FolderPath(), Temp.Path());
}

// --- Right-clicks.

TEST_F(TPaneTest, RightClickOnItemSelectsItOnEmptySpaceShowsTheMenu) {
    Temp.MakeFile("first");
    Temp.MakeFile("second");
    ASSERT_TRUE(Open(Temp.Path()));
    Pane->SetViewStyle(vsxReport);
    auto* tree = qobject_cast<QTableView*>(Pane->CurrentView());
    ASSERT_NE(tree, nullptr);
    // OnPopup counts each time the empty-space menu is shown.
    TPopupMenu menu(nullptr, QStringLiteral("PopupMenu"));
    int popups = 0;
    menu.OnPopup = [&](QObject*) { ++popups; };
    Pane->SetPopupMenu(&menu);
    QSignalSpy itemMenu(Pane, &TVirtualExplorerListviewEx::ItemMenuRequested);

    // Confirms that row 1 is "second" before its rectangle is used as the click target.
    ASSERT_EQ(tree->model()->index(1, 0).data().toString(), QStringLiteral("second"));
    const QRect second = tree->visualRect(tree->model()->index(1, 0));
    ASSERT_TRUE(second.isValid());
    // Each right-click sends the mouse click and also a context-menu event sent directly at the
    // same point.
    auto rightClick = [](QWidget* w, QPoint at) {
        QTest::mouseClick(w, Qt::RightButton, {}, at);
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, w->mapToGlobal(at));
        QApplication::sendEvent(w, &event);
    };
    // A right-click on an item selects only that item and asks for the item menu; the empty-space
    // menu stays hidden.
    rightClick(tree->viewport(), second.center());
    EXPECT_EQ(itemMenu.count(), 1);
    EXPECT_EQ(SelectedNames(), QStringList{"second"});
    EXPECT_EQ(popups, 0);

    // Five pixels from the viewport's bottom-left corner is below both rows, so it counts as empty
    // space and only the pane's popup menu shows.
    rightClick(tree->viewport(), QPoint(5, tree->viewport()->height() - 5));
    EXPECT_EQ(popups, 1);
    EXPECT_EQ(itemMenu.count(), 1);
    if (QMenu* shown = menu.ShownMenu())
        shown->close();

    // A right-click on the header shows neither menu.
    rightClick(tree->horizontalHeader()->viewport(),
               QPoint(10, tree->horizontalHeader()->height() / 2));
    EXPECT_EQ(popups, 1);
    EXPECT_EQ(itemMenu.count(), 1);

    // No menu set: an empty-space right-click shows nothing.
    Pane->SetPopupMenu(nullptr);
    rightClick(tree->viewport(), QPoint(5, tree->viewport()->height() - 5));
    EXPECT_EQ(popups, 1);
}

// --- Nodes, scrolling and changes from the notifier.

TEST_F(TPaneTest, TopNodeScrollAndNullNodes) {
    // Names are zero-padded to three digits, so name order matches the index: row 299 is "f299".
    for (int i = 0; i < 300; ++i)
        Temp.MakeFile(QStringLiteral("f%1").arg(i, 3, 10, QLatin1Char('0')));
    ASSERT_TRUE(Open(Temp.Path()));
    // Gives the out value a non-null starting value, so the test can see ValidateNamespace
    // overwrite it with null for a null node.
    const TNamespace* ns = reinterpret_cast<const TNamespace*>(this);
    EXPECT_FALSE(Pane->ValidateNamespace(nullptr, ns));
    EXPECT_EQ(ns, nullptr);
    for (TViewStyleEx style : {vsxReport, vsxList, vsxIcon}) {
        SCOPED_TRACE(int(style));
        Pane->SetViewStyle(style);
        PVirtualNode target = Node("f150");
        ASSERT_NE(target, nullptr);
        Pane->SetTopNode(target);
        // The top node is compared to the target only in the report style.
        if (style == vsxReport) {
            EXPECT_EQ(NameOf(Pane->TopNode()), QStringLiteral("f150"));
        }
        // The viewport rectangle and visualRect share viewport coordinates, so their overlap means
        // row 299 is on screen.
        const QRect shown = Pane->CurrentView()->viewport()->rect();
        Pane->ScrollIntoView(Node("f299"), false);
        EXPECT_TRUE(shown.intersects(
            Pane->CurrentView()->visualRect(Pane->CurrentView()->model()->index(299, 0))));
        // With true, scrolling to the first item must leave it as the top node in every style.
        Pane->ScrollIntoView(Node("f000"), true);
        EXPECT_EQ(NameOf(Pane->TopNode()), QStringLiteral("f000"));
    }
}

TEST_F(TPaneTest, AppliedChangesKeepSelectionAndFocus) {
    Temp.MakeFile("b-kept");
    Temp.MakeFile("c-removed");
    ASSERT_TRUE(Open(Temp.Path()));
    Pane->SetSelected(Node("b-kept"), true);
    Pane->SetFocusedNode(Node("b-kept"));
    Temp.MakeFile("a-new");
    ASSERT_TRUE(QFile::remove(Temp.FilePath("c-removed")));
    // One call names both a new and a removed entry of the shown folder. The list gains "a-new"
    // and loses "c-removed", while the selection and focus on "b-kept" stay.
    Pane->ApplyChanges(QFile::encodeName(Temp.Path()), {"a-new", "c-removed"}, false);
    ASSERT_TRUE(WaitFor([&] { return Node("a-new") && !Node("c-removed"); }));
    EXPECT_EQ(SelectedNames(), QStringList{"b-kept"});
    EXPECT_EQ(NameOf(Pane->FocusedNode()), QStringLiteral("b-kept"));
    // Changes for a folder the pane does not show are not its business.
    Temp.MakeFile("d-other");
    // The file exists on disk in the shown folder, yet a change for another folder must not add
    // it. After the wait, it is still absent.
    Pane->ApplyChanges("/somewhere/else", {"d-other"}, false);
    QTest::qWait(100);
    EXPECT_EQ(Node("d-other"), nullptr);
}
