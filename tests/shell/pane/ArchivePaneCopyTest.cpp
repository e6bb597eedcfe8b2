// Panes browsing an archive, with a real clipboard and real drops: Copy and Paste take items out
// of the archive into a folder pane, a drag out of it copies (never moves or links), the archive
// pane takes nothing (no paste, no delete, no link), and the path box browses into archives.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDialog>
#include <QDropEvent>
#include <QFutureWatcher>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>

#include "PaneFixture.h"
#include "PathBoxFixture.h"
#include "shell/archive/ArchiveListing.h"
#include "shell/pane/ExplorerCombobox.h"
#include "shell/pane/PaneFileActions.h"
#include "shell/ui/Clipboard.h"
#include "shell/ui/ItemMenu.h"
#include "support/ArchiveFixture.h"
#include "support/FileOpTestSupport.h"
#include "support/PaneMoves.h"

namespace {
// The top level holds top.txt and docs only, which is why the archive pane shows two nodes;
// docs/sub has no entry of its own and exists only through deep.bin's path.
const QList<TFixtureEntry> Entries = {
    {TFixtureEntry::File, "top.txt", "top words\n"},
    {TFixtureEntry::Folder, "docs/", {}},
    {TFixtureEntry::File, "docs/inner.txt", "inner words\n"},
    {TFixtureEntry::File, "docs/sub/deep.bin", QByteArray(3000, 'd')},
};

QByteArray Raw(const QString& path) {
    return QFile::encodeName(path);
}

// Names in a folder, with the hidden ones: whatever a paste or New might have left there.
QStringList NamesIn(const QString& folder) {
    // Sorted by name; hidden and system entries are counted too, so any stray file left in the
    // folder shows up.
    return QDir(folder).entryList(
        QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name);
}

// Pane browses a.zip; Other is a second pane in the same window listing the empty folder "dest",
// the place where extractions land.
class ArchivePaneCopy : public TPaneFixture {
protected:
    void SetUp() override {
        TPaneFixture::SetUp();
        Zip = Temp.FilePath("a.zip");
        ASSERT_TRUE(WriteFixtureArchive(Raw(Zip), ffZip, Entries));
        ZipBytes = ReadFile(Raw(Zip));
        Dest = Temp.MakeFolder("dest");
        Other = new TVirtualExplorerListviewEx(Window.get(), QStringLiteral("LV12"));
        Window->layout()->addWidget(Other);
        Other->show();
        // The spy exists before the browse starts, so the listing's finish is caught whenever it
        // comes.
        QSignalSpy listed(Other, &TVirtualExplorerListviewEx::ListingFinished);
        ASSERT_TRUE(BrowseAndWait(Other, Dest));
        Other->SetActive(true);
        ASSERT_TRUE(WaitListed(listed));
        ASSERT_TRUE(Open(Zip));
        ASSERT_TRUE(Pane->RootFolderNamespace()->Folder());
        ASSERT_EQ(Pane->NodeCount(), 2) << Pane->MessageText().toStdString();
    }
    void TearDown() override {
        // Clears the system clipboard so one test's copy cannot be pasted by the next.
        QApplication::clipboard()->clear();
        TPaneFixture::TearDown();
    }
    // Selects every top-level node and focuses the first, so a shortcut acts on all of them.
    void SelectAll() {
        Pane->ClearSelection();
        for (PVirtualNode n = Pane->GetFirst(); n; n = Pane->GetNext(n)) Pane->SetSelected(n, true);
        Pane->SetFocusedNode(Pane->GetFirst());
    }
    void Key(TVirtualExplorerListviewEx* pane, Qt::Key key, Qt::KeyboardModifiers mods) {
        // Focus goes to the view first so the key click reaches it and not another widget.
        pane->CurrentView()->setFocus();
        QTest::keyClick(pane->CurrentView(), key, mods);
    }
    TPaneFileActions* Actions(TVirtualExplorerListviewEx* pane) {
        return pane->findChild<TPaneFileActions*>();
    }
    // deep.bin checks that the nested docs/sub, which has no entry of its own, came out with its
    // 3000 bytes.
    bool DestHasTheItems() {
        return ReadFile(Raw(Dest + "/top.txt")) == "top words\n" &&
               ReadFile(Raw(Dest + "/docs/inner.txt")) == "inner words\n" &&
               ReadFile(Raw(Dest + "/docs/sub/deep.bin")) == QByteArray(3000, 'd');
    }
    // The archive and the folder it sits in are as they were.
    void ExpectArchiveUntouched() {
        // Same bytes as read in SetUp, and nothing new beside the archive: no extracted or
        // temporary item left in the folder that holds it.
        EXPECT_EQ(ReadFile(Raw(Zip)), ZipBytes);
        EXPECT_EQ(NamesIn(Temp.Path()), (QStringList{"a.zip", "dest"}));
    }
    QString Zip;
    QByteArray ZipBytes;
    QString Dest;
    TVirtualExplorerListviewEx* Other = nullptr;
};
}  // namespace

// Ctrl+C on archive items puts archive paths (archive path plus inner path) on the application's
// clipboard, marked as inside an archive and not cut; the folder pane's paste extracts them.
TEST_F(ArchivePaneCopy, CopyThenPasteExtractsIntoTheFolderPane) {
    SelectAll();
    Key(Pane, Qt::Key_C, Qt::ControlModifier);
    const TClipboardFiles held = TFileClipboard::Instance()->Contents();
    EXPECT_TRUE(held.InArchive);
    EXPECT_FALSE(held.Cut);
    QList<QByteArray> paths = held.Paths;
    std::sort(paths.begin(), paths.end());
    // Sorted because the clipboard's order is not what is tested: "a.zip/docs" sorts before
    // "a.zip/top.txt".
    EXPECT_EQ(paths, (QList<QByteArray>{Raw(Zip + "/docs"), Raw(Zip + "/top.txt")}));
    // Other programs are handed no paths that do not exist.
    const QMimeData* data = QApplication::clipboard()->mimeData();
    EXPECT_FALSE(data->hasUrls());
    EXPECT_FALSE(data->hasText());
    EXPECT_FALSE(data->hasFormat(QStringLiteral("x-special/gnome-copied-files")));

    ASSERT_TRUE(Other->PasteFromClipboard());
    // The files are polled for, since they may arrive after PasteFromClipboard returns.
    ASSERT_TRUE(WaitFor([&] { return DestHasTheItems(); }));
    EXPECT_EQ(NamesIn(Dest), (QStringList{"docs", "top.txt"}));
    ExpectArchiveUntouched();
    // The folder pane lists what came out (its notifier is not running here: a refresh).
    QSignalSpy listed(Other, &TVirtualExplorerListviewEx::ListingFinished);
    Other->RefreshTree(false);
    ASSERT_TRUE(WaitListed(listed));
    EXPECT_EQ(Other->NodeCount(), 2);
}

TEST_F(ArchivePaneCopy, ArchiveItemsAreReadOnly) {
    SelectAll();
    // The selection appears as two archive items with no folder path, which the menu below
    // reflects.
    const TItemMenuContext context = Actions(Pane)->MenuContext();
    ASSERT_EQ(context.ArchiveItems.size(), 2);
    EXPECT_TRUE(context.Folder.isEmpty());
    std::unique_ptr<QMenu> menu(BuildItemMenu(context));
    QStringList offered;
    for (QAction* a : menu->actions())
        if (!a->isSeparator())
            offered << a->objectName();
    // Object names of the non-separator actions, in menu order: only Open and Copy are offered.
    EXPECT_EQ(offered, (QStringList{"Open", "Copy"}));

    // Delete, Shift+Delete, Ctrl+X and F2 do nothing to the archive.
    WriteFile(Raw(Dest + "/on-disk.txt"), "disk");
    // A disk file is put on the clipboard first; had Ctrl+X taken the archive items, it would have
    // replaced this entry, so the unchanged contents below show it did not.
    TFileClipboard::Instance()->Copy({Raw(Dest + "/on-disk.txt")});
    Key(Pane, Qt::Key_Delete, Qt::NoModifier);
    Key(Pane, Qt::Key_Delete, Qt::ShiftModifier);
    Key(Pane, Qt::Key_X, Qt::ControlModifier);
    Key(Pane, Qt::Key_F2, Qt::NoModifier);
    QCoreApplication::processEvents();
    EXPECT_FALSE(Pane->IsEditing());
    for (QWidget* w : QApplication::topLevelWidgets())
        EXPECT_FALSE(w->isVisible() && qobject_cast<QDialog*>(w)) << w->objectName().toStdString();
    EXPECT_EQ(TFileClipboard::Instance()->Contents().Paths,
              QList<QByteArray>{Raw(Dest + "/on-disk.txt")})
        << "a cut of archive items is not offered";

    // Nothing is pasted into the archive, nor beside it: its path is no folder.
    EXPECT_TRUE(Actions(Pane)->TargetFolder().isEmpty());
    EXPECT_FALSE(Pane->PasteFromClipboard());
    EXPECT_FALSE(Pane->PasteShortcutFromClipboard());
    // Ctrl+V's effect is checked at the end, by the archive's bytes and by Dest's names.
    Key(Pane, Qt::Key_V, Qt::ControlModifier);
    // The same for items of the archive itself on the clipboard.
    Key(Pane, Qt::Key_C, Qt::ControlModifier);
    ASSERT_TRUE(TFileClipboard::Instance()->Contents().InArchive);
    EXPECT_FALSE(Pane->PasteFromClipboard());
    EXPECT_FALSE(Other->PasteShortcutFromClipboard()) << "no link to an item inside an archive";
    QCoreApplication::processEvents();
    ExpectArchiveUntouched();
    // Only the file made above is there: no paste landed in Dest.
    EXPECT_EQ(NamesIn(Dest), QStringList{"on-disk.txt"});
    EXPECT_EQ(Pane->NodeCount(), 2);
}

TEST_F(ArchivePaneCopy, DropsOfArchiveItemsCopyAndNeverMoveOrLink) {
    struct TCase {
        const char* What;
        Qt::KeyboardModifiers Mods;
        Qt::DropAction Expected;
    };
    // Shift still gives a copy; Ctrl+Shift, a link, is refused with IgnoreAction.
    const TCase cases[] = {
        {"plain", Qt::NoModifier, Qt::CopyAction},
        {"Shift asks for a move", Qt::ShiftModifier, Qt::CopyAction},
        {"Ctrl+Shift asks for a link", Qt::ControlModifier | Qt::ShiftModifier, Qt::IgnoreAction},
    };
    const QList<QByteArray> items{Raw(Zip + "/top.txt"), Raw(Zip + "/docs")};
    QWidget* viewport = Other->CurrentView()->viewport();
    // Centred horizontally, five pixels above the viewport's bottom, where the emptied folder pane
    // has no row.
    const QPoint empty(viewport->width() / 2, viewport->height() - 5);
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        // Dest is removed and remade empty, so each row's file checks see only that row's drop.
        RemoveAll(Raw(Dest));
        ::mkdir(Raw(Dest).constData(), 0755);
        std::unique_ptr<QMimeData> data(MakeArchiveItemsMimeData(items));
        const Qt::DropActions possible = Qt::CopyAction | Qt::MoveAction | Qt::LinkAction;
        // The enter event shows the action the pane proposes; the drop is then handed straight to
        // HandleDrop, whose return is the action it took.
        QDragEnterEvent enter(empty, possible, data.get(), Qt::LeftButton, c.Mods);
        QCoreApplication::sendEvent(viewport, &enter);
        EXPECT_EQ(enter.dropAction(), c.Expected);
        QDropEvent drop(QPointF(empty), possible, data.get(), Qt::LeftButton, c.Mods);
        EXPECT_EQ(Actions(Other)->HandleDrop(Other->CurrentView(), &drop), c.Expected);
        if (c.Expected == Qt::CopyAction) {
            ASSERT_TRUE(WaitFor([&] { return DestHasTheItems(); }));
        }
        QCoreApplication::processEvents();
        // A refused link leaves Dest empty.
        if (c.Expected == Qt::IgnoreAction) {
            EXPECT_EQ(NamesIn(Dest), QStringList{});
        }
        ExpectArchiveUntouched();
    }
    // Dropped back onto the archive pane (its empty area or a folder inside it): refused.
    std::unique_ptr<QMimeData> data(MakeArchiveItemsMimeData(items));
    QWidget* own = Pane->CurrentView()->viewport();
    // Two points inside the archive pane's own view, the low middle and 10,10 from its corner;
    // only a copy is offered and each drop must still return IgnoreAction.
    for (const QPoint at : {QPoint(own->width() / 2, own->height() - 5), QPoint(10, 10)}) {
        QDropEvent drop(QPointF(at), Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
        EXPECT_EQ(Actions(Pane)->HandleDrop(Pane->CurrentView(), &drop), Qt::IgnoreAction);
    }
    ExpectArchiveUntouched();
}

// --- The path box.

class ArchivePathBox : public TPathBoxFixture {
protected:
    void SetUp() override {
        TPathBoxFixture::SetUp();
        Zip = Temp.FilePath("a.zip");
        ASSERT_TRUE(WriteFixtureArchive(Raw(Zip), ffZip, Entries));
        // broken.zip is four fixed bytes followed by 200 bytes of filler, which the cases expect
        // to be reported as a damaged archive.
        Temp.MakeFile("broken.zip", QByteArray("PK\x03\x04", 4) + QByteArray(200, '\x7f'));
        // real.zip is a folder holding plain.txt, so a name ending in .zip must not by itself make
        // an item an archive.
        Temp.MakeFile("real.zip/plain.txt", "a folder named like an archive");
        ASSERT_TRUE(Open(Temp.Path()));
        Box->SetActive(true);
    }
    QString Zip;
};

TEST_F(ArchivePathBox, TypedArchivePathsBrowseIntoTheArchiveOrSayWhyNot) {
    struct TCase {
        const char* What;
        QString From;  // where the pane is when the text is typed
        QString Typed;
        QString Expected;  // where the pane ends up
        QString Error;     // part of the box's note; empty when none
    };
    const QString t = Temp.Path();
    // Successful rows end where typed, cleaned: "./docs/sub/" becomes a.zip/docs/sub, "docs" typed
    // while a.zip is shown goes inside it, and "../.." from a.zip/docs leaves to the temp folder.
    // Each error row starts from the temp folder and must stay there.
    const TCase cases[] = {
        {"the archive", t, Zip, Zip, {}},
        {"a folder inside", t, Zip + "/docs", Zip + "/docs", {}},
        {"a deeper folder, with a dot and a slash to clean",
         t,
         Zip + "/./docs/sub/",
         Zip + "/docs/sub",
         {}},
        {"relative to the archive shown", Zip, "docs", Zip + "/docs", {}},
        {"up out of the archive", Zip + "/docs", "../..", t, {}},
        {"a folder named like an archive is a folder", t, t + "/real.zip", t + "/real.zip", {}},
        {"no such archive", t, t + "/missing.zip/docs", t, "does not exist"},
        {"no such folder inside", t, Zip + "/nope", t, "does not exist"},
        {"a file inside", t, Zip + "/top.txt", t, "is not a folder"},
        {"a damaged archive", t, t + "/broken.zip", t, ArchiveDamagedText()},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        QSignalSpy listed(Pane, &TVirtualExplorerListviewEx::ListingFinished);
        // Moves only when the pane is not already at From, then clears the spy so the wait below
        // is for the typed path's listing.
        if (FolderPath() != c.From) {
            ASSERT_TRUE(BrowseAndWait(Pane, c.From));
            ASSERT_TRUE(WaitListed(listed));
            listed.clear();
        }
        Type(c.Typed);
        if (c.Error.isEmpty()) {
            // Waits for the pane to reach the path, then for its listing; the box must show the
            // cleaned path and no note.
            ASSERT_TRUE(WaitFor([&] { return FolderPath() == c.Expected; }))
                << FolderPath().toStdString() << " " << Box->ErrorText().toStdString();
            ASSERT_TRUE(WaitListed(listed));
            EXPECT_TRUE(Pane->MessageText().isEmpty()) << Pane->MessageText().toStdString();
            EXPECT_EQ(Box->Text(), c.Expected);
            EXPECT_TRUE(Box->ErrorText().isEmpty());
        } else {
            // A failed path shows a note containing the row's text, while the pane keeps its
            // folder.
            ASSERT_TRUE(WaitFor([&] { return !Box->ErrorText().isEmpty(); }));
            EXPECT_TRUE(Box->ErrorText().contains(c.Error)) << Box->ErrorText().toStdString();
            EXPECT_EQ(FolderPath(), c.Expected) << "the pane stays";
        }
    }
}

TEST_F(ArchivePathBox, HomeRelativeArchivePath) {
    const QByteArray home = qgetenv("HOME");
    // HOME points at the temp folder, so "~/a.zip/docs" should resolve to a.zip/docs there.
    qputenv("HOME", Raw(Temp.Path()));
    Type(QStringLiteral("~/a.zip/docs"));
    const bool moved = WaitFor([&] { return FolderPath() == Zip + "/docs"; });
    // The result is kept in a variable rather than asserted, so HOME is restored even when the
    // wait fails.
    qputenv("HOME", home);
    EXPECT_TRUE(moved) << FolderPath().toStdString() << " " << Box->ErrorText().toStdString();
}

TEST_F(ArchivePathBox, APaneThatMovedMeanwhileIsNotTakenBack) {
    const QString sub = Temp.MakeFolder("elsewhere");
    // The typed path starts a check of the archive on a worker; the pane moves elsewhere before
    // that check ends.
    Type(Zip + "/docs");
    // Before the archive is read (a worker) the user has gone elsewhere.
    ASSERT_TRUE(BrowseAndWait(Pane, sub));
    // The check is done once its watcher is gone.
    ASSERT_TRUE(WaitFor([&] { return Box->findChildren<QFutureWatcherBase*>().isEmpty(); }));
    QCoreApplication::processEvents();
    EXPECT_EQ(FolderPath(), sub);
    EXPECT_TRUE(Box->ErrorText().isEmpty());
}
