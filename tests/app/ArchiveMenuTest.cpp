// Extract To and Compress… in the main window: the other shown panes as Copy To lists them, the
// archive's contents or the new archive landing in the chosen pane's folder and selected there.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <cstdlib>

#include "app/MainImpl.h"
#include "settings/text/SettingsLocation.h"
#include "shell/archive/ArchiveListing.h"
#include "shell/fileops/FileOperation.h"
#include "shell/fileops/UndoHistory.h"
#include "shell/items/Namespace.h"
#include "shell/pane/PaneFileActions.h"
#include "shell/ui/CompressDialog.h"
#include "shell/ui/ItemMenu.h"
#include "support/PaneMoves.h"
#include "support/StartedWindow.h"
#include "support/TempDir.h"
#include "support/WaitFor.h"
#include "toolkit/Application.h"
#include "toolkit/Screen.h"
#include "toolkit/base/FileNameCodec.h"

namespace {
const QByteArray DataHome = PrivateDataHome("archivemenu");

// Upper bound in milliseconds for each wait on background work below.
constexpr int WaitMs = 20000;

class ArchiveMenu : public TStartedWindowTest {
protected:
    // Each test begins with a started window; a failed start stops the test before any pane is
    // used.
    void SetUp() override {
        TStartedWindowTest::SetUp();
        Start();
        ASSERT_TRUE(Window->Started());
    }
    // Makes path the pane's only selection and its focused item. A path the pane does not list
    // fails the test and names the path.
    static void Select(TVirtualExplorerListviewEx* pane, const QByteArray& path) {
        PVirtualNode node = pane->FindNode(DecodeFileName(path));
        ASSERT_NE(node, nullptr) << path.constData();
        pane->ClearSelection();
        pane->SetSelected(node, true);
        pane->SetFocusedNode(node);
    }
    // Skips separators and appends " [off]" to disabled actions, so comparing two lists also
    // compares which entries are enabled.
    static QStringList Captions(const QMenu* menu) {
        QStringList captions;
        for (QAction* a : menu->actions())
            if (!a->isSeparator())
                captions << a->text() + (a->isEnabled() ? QString() : QStringLiteral(" [off]"));
        return captions;
    }
    // Nodes without a valid namespace are left out.
    static QStringList SelectedNames(TVirtualExplorerListviewEx* pane) {
        QStringList names;
        for (PVirtualNode node : pane->SelectedNodes()) {
            const TNamespace* ns = nullptr;
            if (pane->ValidateNamespace(node, ns))
                names << ns->GetNameInFolder();
        }
        return names;
    }
    // lstat, so a link counts as present even when its target is gone.
    static bool Exists(const QByteArray& path) {
        struct stat st;
        return ::lstat(path.constData(), &st) == 0;
    }
    QByteArray MakeFolder(const char* name) {
        return QFile::encodeName(Work.MakeFolder(QString::fromUtf8(name)));
    }
    QByteArray MakeFile(const char* name, const QByteArray& contents = QByteArray()) {
        return QFile::encodeName(Work.MakeFile(QString::fromUtf8(name), contents));
    }
    // Builds the menu from the pane's own file-actions child, so it offers what that pane's item
    // menu would.
    TItemMenuContext Context(TVirtualExplorerListviewEx* pane) {
        return pane->findChild<TPaneFileActions*>()->MenuContext();
    }
};

TEST_F(ArchiveMenu, ExtractToAndCompressReachTheOtherPanes) {
    TMain& m = *Window;
    const QByteArray work = MakeFolder("work");
    const QByteArray dest = MakeFolder("dest");
    const QByteArray notes = MakeFile("work/notes.txt", "notes");
    MakeFolder("work/pics");
    MakeFile("work/pics/a.jpg", "a");
    MakeFile("work/pics/b.jpg", "b");
    Show(m.LV11, work);
    Show(m.LV12, dest);
    // LV13 shows the trash, so the tests can check that the trash pane is never offered as a real
    // target.
    ASSERT_TRUE(BrowseAndWait(m.LV13, TrashParsingName));
    // 1x3 shows the three panes, so the other two count as shown panes for the menus.
    m.N1x3Click(nullptr);

    // Make an archive of two items into the pane beside: it lands there and is selected.
    Select(m.LV11, notes);
    // Adds pics to the selection without clearing it, so two items are compressed.
    m.LV11->SetSelected(m.LV11->FindNode(DecodeFileName(work + "/pics")), true);
    std::unique_ptr<QMenu> menu(BuildItemMenu(Context(m.LV11)));
    // With no archive selected, the menu has no Extract To submenu.
    EXPECT_EQ(menu->findChild<QMenu*>(QStringLiteral("ExtractTo")), nullptr) << "no archive";
    QAction* compress = menu->findChild<QAction*>(QStringLiteral("Compress"));
    ASSERT_NE(compress, nullptr);
    compress->trigger();
    auto* dialog = m.LV11->findChild<TCompressDialog*>();
    ASSERT_NE(dialog, nullptr);
    auto* folders = dialog->findChild<QComboBox*>(QStringLiteral("TargetFolder"));
    QStringList choices;
    for (int i = 0; i < folders->count(); ++i) choices << folders->itemText(i);
    // The pane's own folder comes first, then the other shown panes; the trash pane is left out.
    EXPECT_EQ(choices, QStringList({DecodeFileName(work), QStringLiteral("Middle — dest")}))
        << "the trash takes no files";
    folders->setCurrentIndex(1);
    // Choosing dest gives dest/work.zip: the archive is named after the folder the items are in.
    EXPECT_EQ(dialog->ArchivePath(), dest + "/work.zip");
    dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
    const QByteArray made = dest + "/work.zip";
    // The archive is written in the background; the selection is checked only once the file
    // exists.
    ASSERT_TRUE(WaitFor([&] { return Exists(made); }, WaitMs));
    EXPECT_TRUE(WaitFor([&] { return SelectedNames(m.LV12) == QStringList{"work.zip"}; }, WaitMs))
        << SelectedNames(m.LV12).join(',').toStdString();
    const TArchiveListing listing = ListArchive(made);
    // Both the file inside the folder and the top-level file are in the archive.
    EXPECT_GT(listing.Find("pics/b.jpg"), 0);
    EXPECT_GT(listing.Find("notes.txt"), 0);

    // Extract To from that pane: the same list as Copy To; the contents land in the first pane's
    // folder, in a folder named after the archive, and are selected there.
    Show(m.LV12, dest);
    // Selecting the archive makes Extract To appear.
    Select(m.LV12, made);
    menu.reset(BuildItemMenu(Context(m.LV12)));
    const QMenu* extractTo = menu->findChild<QMenu*>(QStringLiteral("ExtractTo"));
    ASSERT_NE(extractTo, nullptr);
    EXPECT_EQ(extractTo->menuAction()->text(), QStringLiteral("Extract To"));
    // Extract To lists the same entries as Copy To, disabled state included.
    EXPECT_EQ(Captions(extractTo), Captions(menu->findChild<QMenu*>(QStringLiteral("CopyTo"))));
    // Here the trash pane is listed but disabled, unlike in the compress dialog, where it is left
    // out.
    EXPECT_EQ(Captions(extractTo),
              QStringList({QStringLiteral("Left — work"), QStringLiteral("Right — Trash [off]"),
                           QStringLiteral("Other Folder…")}));
    // Target0 is the first listed target: the left pane, showing work.
    extractTo->findChild<QAction*>(QStringLiteral("Target0"))->trigger();
    // The contents go into a new folder named after the archive, so a.jpg lands at
    // work/work/pics/a.jpg.
    ASSERT_TRUE(WaitFor([&] { return Exists(work + "/work/pics/a.jpg"); }, WaitMs));
    EXPECT_TRUE(WaitFor([&] { return SelectedNames(m.LV11) == QStringList{"work"}; }, WaitMs))
        << SelectedNames(m.LV11).join(',').toStdString();
    // The extraction becomes the newest step that Undo would take back.
    ASSERT_TRUE(WaitFor([] { return TUndoHistory::Instance()->UndoLabel() == "Extract"; }, WaitMs));
}
}  // namespace
