// The New submenu and the wait that opens a new item for renaming.
#include <sys/stat.h>
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include "layout/panels/PanelWidgets.h"
#include "shell/items/Namespace.h"
#include "shell/pane/ExplorerCombobox.h"
#include "shell/ui/Clipboard.h"
#include "shell/ui/NewMenu.h"
#include "support/ArchiveFixture.h"
#include "support/MainWindowFixture.h"
#include "support/PaneEditor.h"
#include "support/PaneMoves.h"
#include "support/TempDir.h"
#include "support/WaitFor.h"
#include "toolkit/Menus.h"
#include "toolkit/Timer.h"
#include "toolkit/base/FileNameCodec.h"

namespace {
// Each test gets two temporary folders: Templates, which the New menu reads its templates from,
// and Work, the folder the panes browse. The wait that follows a created item detaches every
// pane's popup menu until it ends. It counts its attempts in EditTimer's Tag.
class NewItems : public TMainWindowTest {
protected:
    // The override is installed before any window is made, so the first popup already reads the
    // temporary folder. The path is captured by value because the hook is static.
    void SetUp() override {
        TMainWindowTest::SetUp();
        const QString templates = Templates.Path();
        TVirtualShellNewItemList::TemplatesFolderOverride = [templates] { return templates; };
    }
    // The static hooks are reset before the base teardown, so no later test sees this test's
    // folders or link answer.
    void TearDown() override {
        TVirtualShellNewItemList::TemplatesFolderOverride = nullptr;
        TVirtualShellNewMenuItem::AskForLink = nullptr;
        TMainWindowTest::TearDown();
    }
    void StartWindow() {
        TMain& m = Create();
        m.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&m));
        ASSERT_TRUE(WaitFor([&] { return m.LV23->Active(); }));
    }
    // Opens the menu on a pane showing the work folder (or another one).
    void PopupOn(TMain& m, TVirtualExplorerListviewEx* pane, QString folder = QString()) {
        // Browsing waits until the pane shows the folder. Popping up at the panel's centre must
        // select this very pane, or later clicks would act on another one.
        ASSERT_TRUE(BrowseAndWait(pane, folder.isEmpty() ? Work.Path() : folder));
        auto* host = static_cast<TPanel*>(pane->parentWidget());
        m.PopupAt(host->parentWidget()->mapToGlobal(
            QPoint(host->Left() + host->Width() / 2, host->Top() + host->Height() / 2)));
        m.PopupMenu->CloseMenu();
        ASSERT_EQ(m.PopupPane, pane);
    }
    // A separator's caption is "-", so the lists compared below include it.
    static QStringList Captions(TMenuItem* menu) {
        QStringList out;
        for (int i = 0; i < menu->Count(); ++i) out << menu->Items(i)->Caption();
        return out;
    }
    // This returns the first visible line edit under the pane, or nullptr when no rename editor is
    // shown.
    static QLineEdit* Editor(TVirtualExplorerListviewEx* pane) {
        for (QLineEdit* e : pane->findChildren<QLineEdit*>())
            if (e->isVisible())
                return e;
        return nullptr;
    }
    // This is true only when every pane shares the main window's popup menu again, which is how
    // the end of the wait is seen.
    static bool MenusAttached(TMain& m) {
        for (auto* pane : PaneList)
            if (pane->PopupMenu() != m.PopupMenu)
                return false;
        return true;
    }
    // This is true only when no pane has a popup menu, as while the wait runs.
    static bool MenusDetached() {
        for (auto* pane : PaneList)
            if (pane->PopupMenu())
                return false;
        return true;
    }
    TTempDir Templates;
    TTempDir Work;
};
}  // namespace

// With no templates, the submenu holds only its three fixed entries.
TEST_F(NewItems, EmptyTemplatesFolderGivesFolderShortcutAndSeparator) {
    StartWindow();
    TMain& m = *Window;
    PopupOn(m, m.LV11);
    EXPECT_EQ(Captions(m.MINew), (QStringList{"Folder", "Shortcut", "-"}));
}

// Letter.odt and Letter.txt share the display name Letter and give one entry; the folder gives
// none. Deleting Script.sh drops it at the next popup without a restart.
TEST_F(NewItems, TemplatesAreListedOnceByDisplayNameAndReadAnewAtEveryPopup) {
    Templates.MakeFile("Letter.odt", "odt");
    Templates.MakeFile("Letter.txt", "txt");
    Templates.MakeFile("Script.sh", "#!/bin/sh\n");
    Templates.MakeFolder("NotATemplate");
    StartWindow();
    TMain& m = *Window;
    PopupOn(m, m.LV11);
    EXPECT_EQ(Captions(m.MINew), (QStringList{"Folder", "Shortcut", "-", "Letter", "Script"}));
    QFile::remove(Templates.FilePath("Script.sh"));
    PopupOn(m, m.LV11);
    EXPECT_EQ(Captions(m.MINew), (QStringList{"Folder", "Shortcut", "-", "Letter"}));
}

// Entry 0 is Folder and entry 3 is the first template, after Shortcut and the separator. A second
// folder becomes "New Folder (2)". A second copy of the template keeps its extension as "Notes
// (2).txt", and the first copy stays. Tag 0 means the wait has just started with no attempt
// counted.
TEST_F(NewItems, NewFolderAndTemplateGetUniqueNamesAndStartTheWait) {
    Templates.MakeFile("Notes.txt", "template text");
    StartWindow();
    TMain& m = *Window;
    PopupOn(m, m.LV12);
    m.MINew->Items(0)->Click();  // Folder
    EXPECT_TRUE(QFileInfo(Work.FilePath("New Folder")).isDir());
    EXPECT_TRUE(m.EditTimer->Enabled());
    EXPECT_EQ(m.EditTimer->Tag, 0);
    EXPECT_TRUE(MenusDetached());

    PopupOn(m, m.LV12);
    m.MINew->Items(0)->Click();
    EXPECT_TRUE(QFileInfo(Work.FilePath("New Folder (2)")).isDir());

    PopupOn(m, m.LV12);
    m.MINew->Items(3)->Click();  // Notes
    PopupOn(m, m.LV12);
    m.MINew->Items(3)->Click();
    QFile copy(Work.FilePath("Notes (2).txt"));
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    EXPECT_EQ(copy.readAll(), QByteArray("template text"));
    EXPECT_TRUE(QFileInfo::exists(Work.FilePath("Notes.txt")));
}

// The folder is removed after the pane shows it. The click then creates nothing, starts no wait
// and leaves the menus attached.
TEST_F(NewItems, NothingIsCreatedWhereThereIsNoFolder) {
    StartWindow();
    TMain& m = *Window;
    PopupOn(m, m.LV13);
    const QString gone = Work.FilePath("gone");
    QDir().mkdir(gone);
    ASSERT_TRUE(BrowseAndWait(m.LV13, gone));
    QDir().rmdir(gone);
    m.MINew->Items(0)->Click();
    EXPECT_FALSE(QFileInfo::exists(gone));
    EXPECT_FALSE(m.EditTimer->Enabled());
    EXPECT_TRUE(MenusAttached(m));
}

// The archive is checked both at its root and in a subfolder. Folder, Shortcut, the template,
// Paste and Paste Shortcut each get their chance: AskForLink answers with a valid link and the
// clipboard holds outside.txt. Afterwards, Work must hold only the two original files and the
// archive's bytes must be unchanged.
TEST_F(NewItems, NothingIsCreatedInsideAnArchiveNorBesideIt) {
    Templates.MakeFile("Notes.txt", "template text");
    const QString zip = Work.FilePath("a.zip");
    ASSERT_TRUE(WriteFixtureArchive(QFile::encodeName(zip), ffZip,
                                    {{TFixtureEntry::File, "docs/inner.txt", "inner"}}));
    QFile archive(zip);
    ASSERT_TRUE(archive.open(QIODevice::ReadOnly));
    const QByteArray before = archive.readAll();
    archive.close();
    const QString outside = Work.MakeFile("outside.txt", "x");
    TVirtualShellNewMenuItem::AskForLink = [&](const QString&) {
        return TVirtualShellNewMenuItem::TLinkRequest{outside, QStringLiteral("to outside"), true};
    };
    TFileClipboard::Instance()->Copy({QFile::encodeName(outside)});
    StartWindow();
    TMain& m = *Window;
    for (const QString& inside : {zip, zip + "/docs"}) {
        for (const int entry : {0, 1, 3}) {  // Folder, Shortcut, the Notes template
            PopupOn(m, m.LV13);
            ASSERT_TRUE(BrowseAndWait(m.LV13, inside));
            ASSERT_EQ(m.CB13->GetPath(), inside);
            m.MINew->Items(entry)->Click();
            EXPECT_FALSE(m.EditTimer->Enabled()) << entry;
        }
        PopupOn(m, m.LV13);
        ASSERT_TRUE(BrowseAndWait(m.LV13, inside));
        m.MIPaste->Click();
        m.PasteShortcut1->Click();
    }
    // This lets any work that the clicks posted run before the folder is listed.
    QCoreApplication::processEvents();
    EXPECT_EQ(QDir(Work.Path())
                  .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System),
              (QStringList{"a.zip", "outside.txt"}));
    ASSERT_TRUE(archive.open(QIODevice::ReadOnly));
    EXPECT_EQ(archive.readAll(), before);
}

// The shortcut is a symbolic link named by the answer's caption and pointing at the target. The
// 6000 ms wait covers the 4000 ms of twenty attempts.
TEST_F(NewItems, ShortcutCreatesALinkAndTheWaitRunsOut) {
    StartWindow();
    TMain& m = *Window;
    const QString target = Work.MakeFile("target.txt", "x");
    TVirtualShellNewMenuItem::AskForLink = [&](const QString&) {
        return TVirtualShellNewMenuItem::TLinkRequest{target, QStringLiteral("to target"), true};
    };
    PopupOn(m, m.LV21);
    m.MINew->Items(1)->Click();
    EXPECT_EQ(QFileInfo(Work.FilePath("to target")).symLinkTarget(), target);
    EXPECT_TRUE(MenusDetached());
    // Twenty attempts 200 ms apart, then the menus come back with no editor open.
    ASSERT_TRUE(WaitFor([&] { return MenusAttached(m); }, 6000));
    EXPECT_EQ(m.EditTimer->Tag, 20);
    EXPECT_FALSE(m.EditTimer->Enabled());
    EXPECT_FALSE(m.LV21->IsEditing());
}

// A 300-character name cannot be made into an atom, so NewItemAtom stays 0. Every attempt then
// fails until the count reaches 20.
TEST_F(NewItems, ANameTooLongForAnAtomCountsAsAFailedAttempt) {
    StartWindow();
    TMain& m = *Window;
    PopupOn(m, m.LV22);
    const QString longName = Work.Path() + u'/' + QString(300, u'n');
    m.NewMenuAfterFileCreate(nullptr, nullptr, longName);
    EXPECT_EQ(m.NewItemAtom, 0);
    EXPECT_TRUE(MenusDetached());
    ASSERT_TRUE(WaitFor([&] { return MenusAttached(m); }, 6000));
    EXPECT_EQ(m.EditTimer->Tag, 20);
}

// Attempts come 200 ms apart, so the refresh at 450 ms falls between the second attempt at 400 and
// the third at 600. At least two attempts must therefore have been counted.
TEST_F(NewItems, AnItemListedAtTheThirdTickIsOpenedForRenaming) {
    StartWindow();
    TMain& m = *Window;
    QSignalSpy listed(m.LV23, &TVirtualExplorerListviewEx::ListingFinished);
    PopupOn(m, m.LV23);
    // The folder is made after the pane's read, which would otherwise list it at once.
    ASSERT_TRUE(WaitFor([&] { return listed.count() > 0; }));
    // The pane hears of nothing by itself here; it lists the folder when re-read between the
    // second and the third attempt.
    ChangeNotifier()->UnRegisterKernelChangeNotify(m.LV23);
    const QString folder = Work.MakeFolder("Arrived Late");
    m.NewMenuAfterFileCreate(nullptr, nullptr, folder);
    QTimer::singleShot(450, m.LV23, [&] { m.LV23->RefreshTree(false); });
    ASSERT_TRUE(WaitFor([&] { return m.LV23->IsEditing(); }, 6000));
    EXPECT_GE(m.EditTimer->Tag, 2) << "the earlier attempts each counted";
    EXPECT_TRUE(MenusAttached(m));
    const auto selected = m.LV23->SelectedNodes();
    ASSERT_EQ(selected.size(), 1u);
    EXPECT_EQ(selected[0], m.LV23->FindNode(folder));
}

// The file selected before must not stay selected. Typing a name into the rename editor renames
// "New Folder" in place instead of making a second folder.
TEST_F(NewItems, NewFolderFromTheMenuIsRenamedByTyping) {
    StartWindow();
    TMain& m = *Window;
    Work.MakeFile("selected-before.txt");
    PopupOn(m, m.LV11);
    ASSERT_TRUE(WaitFor([&] { return m.LV11->FindNode(Work.FilePath("selected-before.txt")); }));
    m.LV11->SetSelected(m.LV11->FindNode(Work.FilePath("selected-before.txt")), true);
    m.MINew->Items(0)->Click();
    ASSERT_TRUE(WaitFor([&] { return m.LV11->IsEditing(); }, 6000));
    EXPECT_EQ(m.LV11->SelectedNodes().size(), 1u) << "only the new item stays selected";
    ASSERT_TRUE(TypeIntoEditor(m.LV11, QStringLiteral("Projects")));
    ASSERT_TRUE(WaitFor([&] { return QFileInfo(Work.FilePath("Projects")).isDir(); }));
    EXPECT_FALSE(QFileInfo::exists(Work.FilePath("New Folder")));
}

// A folder whose name is not valid UTF-8: the pane's path is text, and New must reach the very
// folder it shows, make its items there and put the new folder's name into rename there.
TEST_F(NewItems, NewItemsAreMadeInAFolderWhoseNameIsNotUtf8) {
    // The bytes 0xff 0xfe are not valid UTF-8, so the folder is made through the raw-byte mkdir.
    Templates.MakeFile("Notes.txt", "template text");
    const QByteArray folder = QFile::encodeName(Work.Path()) + "/bad\xff\xfe";
    ASSERT_EQ(::mkdir(folder.constData(), 0700), 0);
    StartWindow();
    TMain& m = *Window;
    auto popup = [&] {
        // The pane is given the decoded text form of the path. Its namespace must map back to the
        // exact original bytes.
        ASSERT_TRUE(BrowseAndWait(m.LV12, DecodeFileName(folder)));
        ASSERT_EQ(m.LV12->RootFolderNamespace()->FileSystemPath(), folder);
        auto* host = static_cast<TPanel*>(m.LV12->parentWidget());
        m.PopupAt(host->parentWidget()->mapToGlobal(
            QPoint(host->Left() + host->Width() / 2, host->Top() + host->Height() / 2)));
        m.PopupMenu->CloseMenu();
        ASSERT_EQ(m.PopupPane, m.LV12);
    };
    // The raw stat is used so the checks read the byte path, not a decoded one.
    struct stat st;
    popup();
    m.MINew->Items(3)->Click();  // Notes
    // Any error box the program recorded during the click turns into a test failure that shows its
    // text.
    for (const auto& box : Application().RecordedErrorBoxes())
        ADD_FAILURE() << box.Text.toStdString();
    ASSERT_EQ(::stat((folder + "/Notes.txt").constData(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    popup();
    m.MINew->Items(0)->Click();  // Folder
    ASSERT_EQ(::stat((folder + "/New Folder").constData(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    ASSERT_TRUE(WaitFor([&] { return m.LV12->IsEditing(); }, 6000));
    ASSERT_TRUE(TypeIntoEditor(m.LV12, QStringLiteral("Projects")));
    EXPECT_TRUE(WaitFor([&] { return ::stat((folder + "/Projects").constData(), &st) == 0; }));
}

// The two folders' paths differ only in letter case. The first New Folder is opened for rename and
// then cancelled with Escape. The second, in the other folder, must still be opened and selected
// as its own node.
TEST_F(NewItems, ANewItemWhosePathDiffersFromAnEarlierOneOnlyInLetterCaseIsRenamed) {
    const QString upper = Work.MakeFolder("Case");
    const QString lower = Work.MakeFolder("case");
    StartWindow();
    TMain& m = *Window;
    // Another pane has made a folder in Case first.
    PopupOn(m, m.LV12, upper);
    m.MINew->Items(0)->Click();
    ASSERT_TRUE(WaitFor([&] { return m.LV12->IsEditing(); }, 6000));
    ASSERT_NE(Editor(m.LV12), nullptr);
    QTest::keyClick(Editor(m.LV12), Qt::Key_Escape);

    QSignalSpy listed(m.LV11, &TVirtualExplorerListviewEx::ListingFinished);
    PopupOn(m, m.LV11, lower);
    // The pane has read its folder before the item is made, as it has when a user clicks New.
    ASSERT_TRUE(WaitFor([&] { return listed.count() > 0; }, 6000));
    m.MINew->Items(0)->Click();
    const QString made = lower + QStringLiteral("/New Folder");
    ASSERT_TRUE(QFileInfo(made).isDir());
    ASSERT_TRUE(WaitFor([&] { return m.LV11->IsEditing(); }, 6000));
    const auto selected = m.LV11->SelectedNodes();
    ASSERT_EQ(selected.size(), 1u);
    EXPECT_EQ(selected[0], m.LV11->FindNode(made));
}
