// The keys and mouse buttons of a pane, pressed on the real (offscreen) main window: each acts on
// the pane whose view has the focus, and none of them writes the menu's popup pane.
#include <sys/stat.h>
#include <QAbstractItemView>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include "layout/panels/PanelWidgets.h"
#include "settings/text/SettingsLocation.h"
#include "shell/fileops/UndoHistory.h"
#include "shell/items/Namespace.h"
#include "shell/pane/ExplorerCombobox.h"
#include "shell/pane/PaneDelegate.h"
#include "shell/ui/UndoRunner.h"
#include "support/MainWindowFixture.h"
#include "support/PaneEditor.h"
#include "support/PaneMoves.h"
#include "support/TempDir.h"
#include "support/Unprivileged.h"
#include "support/WaitFor.h"
#include "toolkit/Menus.h"
#include "toolkit/Timer.h"
#include "toolkit/base/FileNameCodec.h"

namespace {
// Drives the real offscreen main window through real key and mouse events, each sent to whatever
// widget has the focus.
class PaneKeys : public TMainWindowTest {
protected:
    void SetUp() override {
        TMainWindowTest::SetUp();
        // The settings file goes to a folder of the test's own (Ctrl+Q saves it).
        SetExecutablePathForTesting(Settings.FilePath(QStringLiteral("gridfold")));
    }
    void TearDown() override {
        // Closes any menu a test left open, so a later ShownPopup cannot find it.
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* menu = qobject_cast<QMenu*>(w))
                menu->close();
        TMainWindowTest::TearDown();
        SetExecutablePathForTesting(std::nullopt);
    }
    TMain& StartWindow() {
        TMain& m = Create();
        m.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&m));
        // Key events reach the focus widget only in the active window, so the window is activated
        // and the test waits for it.
        m.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&m));
        // Startup is finished once the refresh timer is off and the last pane, LV23, is active.
        EXPECT_TRUE(WaitFor([&] { return !m.RefreshTimer->Enabled() && m.LV23->Active(); }));
        return m;
    }
    // Moves the pane to a folder and waits until it is listed.
    static void Show(TVirtualExplorerListviewEx* pane, const QString& folder) {
        // The spy is made before browsing so a listing that finishes quickly is still counted.
        QSignalSpy listed(pane, &TVirtualExplorerListviewEx::ListingFinished);
        ASSERT_TRUE(BrowseAndWait(pane, folder));
        // Both conditions are needed: a finished listing, and the pane no longer busy.
        ASSERT_TRUE(WaitFor([&] { return listed.count() > 0 && !pane->Busy(); }));
    }
    static void Focus(TVirtualExplorerListviewEx* pane) {
        pane->setFocus(Qt::OtherFocusReason);
        // The pane hands its focus to its current view, which is where the keys must land.
        ASSERT_TRUE(WaitFor([&] { return QApplication::focusWidget() == pane->CurrentView(); }));
    }
    // A real key event on whatever has the focus.
    static void Press(Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        QWidget* target = QApplication::focusWidget();
        ASSERT_NE(target, nullptr);
        QTest::keyClick(target, key, mods);
    }
    static QString FolderOf(TVirtualExplorerListviewEx* pane) {
        // Waits for any move to finish first, so the folder read is the settled one.
        WaitMoved(pane);
        return pane->RootFolderNamespace()->GetNameForParsing();
    }
    static QStringList Selected(TVirtualExplorerListviewEx* pane) {
        QStringList names;
        for (PVirtualNode node : pane->SelectedNodes()) {
            const TNamespace* ns = nullptr;
            // Nodes without a namespace are skipped. The names come in the order SelectedNodes
            // gives.
            if (pane->ValidateNamespace(node, ns))
                names << ns->GetNameInFolder();
        }
        return names;
    }
    static QStringList Listed(TVirtualExplorerListviewEx* pane) {
        QStringList names;
        for (PVirtualNode node = pane->GetFirst(); node; node = pane->GetNext(node)) {
            const TNamespace* ns = nullptr;
            if (pane->ValidateNamespace(node, ns))
                names << ns->GetNameInFolder();
        }
        // Sorted, so the result compares with the sorted literal lists in the tests.
        names.sort();
        return names;
    }
    static QMenu* ShownPopup() {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* menu = qobject_cast<QMenu*>(w); menu && menu->isVisible())
                return menu;
        return nullptr;
    }
    static QRect HostRect(TVirtualExplorerListviewEx* pane) {
        // The pane sits in a TPanel. Its Left and Top are in its parent's coordinates, so the
        // parent maps them to a global rectangle that can hold menu points.
        auto* host = static_cast<TPanel*>(pane->parentWidget());
        const QPoint topLeft = host->parentWidget()->mapToGlobal(QPoint(host->Left(), host->Top()));
        return QRect(topLeft, QSize(host->Width(), host->Height()));
    }
    TTempDir Dir;
    TTempDir Settings;
};
}  // namespace

TEST_F(PaneKeys, PathBoxKeysFocusThePathAndEscapeGivesTheViewItBack) {
    TMain& m = StartWindow();
    Show(m.LV12, Dir.Path());
    // Each of the three shortcuts is checked on its own, starting again from the focused view.
    for (const auto& [key, mods] :
         {std::pair{Qt::Key_L, Qt::KeyboardModifiers(Qt::ControlModifier)},
          std::pair{Qt::Key_F6, Qt::KeyboardModifiers(Qt::NoModifier)},
          std::pair{Qt::Key_D, Qt::KeyboardModifiers(Qt::AltModifier)}}) {
        SCOPED_TRACE(QKeySequence(int(key) | int(mods)).toString().toStdString());
        Focus(m.LV12);
        Press(key, mods);
        QWidget* focused = QApplication::focusWidget();
        ASSERT_TRUE(focused && m.CB12->isAncestorOf(focused));
        auto* edit = m.CB12->findChild<QLineEdit*>();
        ASSERT_NE(edit, nullptr);
        // The whole path is selected, so typing replaces it.
        EXPECT_EQ(edit->selectedText(), Dir.Path());
        // What is typed over the path is given up by Escape, and the view has the focus again.
        QTest::keyClicks(focused, QStringLiteral("/somewhere"));
        EXPECT_EQ(m.CB12->Text(), QStringLiteral("/somewhere"));
        Press(Qt::Key_Escape);
        EXPECT_EQ(QApplication::focusWidget(), m.LV12->CurrentView());
        // Escape puts the pane's current path back into the box in place of the typed text.
        EXPECT_EQ(m.CB12->Text(), Dir.Path());
        // Escape does not browse: the pane stays on its folder.
        EXPECT_EQ(FolderOf(m.LV12), Dir.Path());
    }
    // None of the path-box keys sets the menu's popup pane.
    EXPECT_EQ(m.PopupPane, nullptr);
}

// Three folders deep by three routes (Enter, the path box, Up), then back and forward with the
// keys and the mouse's side buttons; a folder removed meanwhile is passed over.
TEST_F(PaneKeys, BackAndForwardRetraceThePanesOwnFolders) {
    const QString one = Dir.MakeFolder(QStringLiteral("one"));
    const QString two = Dir.MakeFolder(QStringLiteral("one/two"));
    const QString three = Dir.MakeFolder(QStringLiteral("one/two/three"));
    const QString other = Dir.MakeFolder(QStringLiteral("other"));
    TMain& m = StartWindow();
    Show(m.LV12, Dir.Path());
    Show(m.LV11, other);
    // Where the pane was before the test's folder is no part of this session.
    m.LV12->ClearHistory();
    Focus(m.LV12);

    // Enter on "one".
    m.LV12->SetSelected(m.LV12->FindNode(one), true);
    m.LV12->SetFocusedNode(m.LV12->FindNode(one));
    QSignalSpy listed(m.LV12, &TVirtualExplorerListviewEx::ListingFinished);
    Press(Qt::Key_Return);
    ASSERT_TRUE(WaitFor([&] { return FolderOf(m.LV12) == one && listed.count() > 0; }));
    // A path typed into the box.
    ASSERT_TRUE(m.CB12->BrowseToTyped(three));
    ASSERT_EQ(FolderOf(m.LV12), three);
    // Up.
    m.UP12->click();
    ASSERT_EQ(FolderOf(m.LV12), two);
    EXPECT_EQ(m.LV12->History().BackList().size(), 3u);

    struct {
        const char* What;
        std::function<void()> Act;
        QString Folder;
        QString Focused;
    } steps[] = {
        {"Alt+Left", [] { Press(Qt::Key_Left, Qt::AltModifier); }, three, QString()},
        {"Alt+Left", [] { Press(Qt::Key_Left, Qt::AltModifier); }, one, QStringLiteral("two")},
        {"Alt+Right", [] { Press(Qt::Key_Right, Qt::AltModifier); }, three, QString()},
        {"mouse Back",
         [&] { QTest::mouseClick(m.LV12->CurrentView()->viewport(), Qt::BackButton); }, one,
         QStringLiteral("two")},
        {"Alt+Left", [] { Press(Qt::Key_Left, Qt::AltModifier); }, Dir.Path(),
         QStringLiteral("one")},
        {"Alt+Left at the start", [] { Press(Qt::Key_Left, Qt::AltModifier); }, Dir.Path(),
         QStringLiteral("one")},
        {"mouse Forward",
         [&] { QTest::mouseClick(m.LV12->CurrentView()->viewport(), Qt::ForwardButton); }, one,
         QString()},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.What);
        QSignalSpy again(m.LV12, &TVirtualExplorerListviewEx::ListingFinished);
        step.Act();
        ASSERT_EQ(FolderOf(m.LV12), step.Folder);
        if (!step.Focused.isEmpty()) {
            // Waits, because the selection is set after the listing and may lag behind the folder
            // change.
            ASSERT_TRUE(WaitFor([&] { return Selected(m.LV12) == QStringList{step.Focused}; }));
        }
        EXPECT_EQ(FolderOf(m.LV11), other) << "the other pane stays";
    }

    // "three" is gone: forward passes over it to "two" ... which came after it.
    ASSERT_TRUE(QDir(three).removeRecursively());
    // The forward list held three and then two. The removed three is skipped, and the pane lands
    // on two with nothing left ahead.
    Press(Qt::Key_Right, Qt::AltModifier);  // one -> three is gone -> two
    EXPECT_EQ(FolderOf(m.LV12), two);
    EXPECT_TRUE(m.LV12->History().ForwardList().empty());
    // LV11 made at most the one move of Show, so its back list holds no entries from LV12's moves.
    EXPECT_TRUE(m.LV11->History().BackList().size() <= 1u) << "the panes keep their own lists";
    EXPECT_EQ(m.PopupPane, nullptr);
}

TEST_F(PaneKeys, AltHomeShowsTheHomeFolder) {
    TMain& m = StartWindow();
    Show(m.LV13, Dir.Path());
    Focus(m.LV13);
    Press(Qt::Key_Home, Qt::AltModifier);
    EXPECT_EQ(FolderOf(m.LV13), QDir::homePath());
    // The jump home is recorded in the history, so going back returns to Dir.
    Press(Qt::Key_Left, Qt::AltModifier);
    EXPECT_EQ(FolderOf(m.LV13), Dir.Path());
}

TEST_F(PaneKeys, CtrlHHidesDotFilesAndTheHiddenListInThatPaneOnly) {
    Dir.MakeFile(QStringLiteral(".profile"));
    Dir.MakeFile(QStringLiteral("listed.txt"));
    Dir.MakeFile(QStringLiteral("plain.txt"));
    // The .hidden file names listed.txt, so hiding leaves only plain.txt. Dot files and the names
    // listed in .hidden are hidden.
    Dir.MakeFile(QStringLiteral(".hidden"), "listed.txt\n");
    TMain& m = StartWindow();
    Show(m.LV21, Dir.Path());
    Show(m.LV22, Dir.Path());
    const QStringList all{".hidden", ".profile", "listed.txt", "plain.txt"};
    ASSERT_EQ(Listed(m.LV22), all);
    m.LV22->SetSelected(m.LV22->FindNode(Dir.FilePath(QStringLiteral("plain.txt"))), true);
    m.LV22->SetSelected(m.LV22->FindNode(Dir.FilePath(QStringLiteral(".profile"))), true);

    Focus(m.LV22);
    Press(Qt::Key_H, Qt::ControlModifier);
    EXPECT_FALSE(m.LV22->ShowHiddenItems());
    EXPECT_EQ(Listed(m.LV22), QStringList{"plain.txt"});
    // plain.txt and .profile were selected; only the item still listed keeps its selection.
    EXPECT_EQ(Selected(m.LV22), QStringList{"plain.txt"}) << "the selection stays on what is left";
    // Showing hidden items is a setting of each pane, even when two panes show the same folder.
    EXPECT_EQ(Listed(m.LV21), all) << "the other pane on the same folder still shows them";
    EXPECT_TRUE(m.LV21->ShowHiddenItems());

    Press(Qt::Key_H, Qt::ControlModifier);
    EXPECT_TRUE(m.LV22->ShowHiddenItems());
    EXPECT_EQ(Listed(m.LV22), all);
    EXPECT_EQ(m.PopupPane, nullptr);
}

// Shown hidden items are drawn fainter than the others.
TEST_F(PaneKeys, ShownHiddenItemsAreDrawnDimmed) {
    Dir.MakeFile(QStringLiteral(".dotted"));
    Dir.MakeFile(QStringLiteral("plain"));
    TMain& m = StartWindow();
    Show(m.LV11, Dir.Path());
    QAbstractItemView* view = m.LV11->CurrentView();
    auto* delegate = qobject_cast<TPaneDelegate*>(view->itemDelegate());
    ASSERT_NE(delegate, nullptr);
    auto render = [&](const QString& name, bool honourHidden) {
        const QModelIndex index = view->model()->index(
            view->model()->match(view->model()->index(0, 0), Qt::DisplayRole, name).value(0).row(),
            0);
        QStyleOptionViewItem option;
        option.initFrom(view);
        option.rect = QRect(0, 0, 200, 24);
        // Clears the selected state, so no highlight adds ink.
        option.state &= ~QStyle::State_Selected;
        QImage image(200, 24, QImage::Format_ARGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        auto saved = delegate->IsHiddenItem;
        if (!honourHidden)
            delegate->IsHiddenItem = nullptr;
        delegate->paint(&painter, option, index);
        delegate->IsHiddenItem = saved;
        return image;
    };
    auto ink = [](const QImage& image) {
        qint64 sum = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) sum += 255 - qGray(image.pixel(x, y));
        return sum;
    };
    const qint64 dimmed = ink(render(QStringLiteral(".dotted"), true));
    const qint64 full = ink(render(QStringLiteral(".dotted"), false));
    // Something must be drawn, or the comparison below would prove nothing.
    ASSERT_GT(full, 0);
    EXPECT_LT(dimmed, full);
    // An item that is not hidden is drawn the same whether or not the hidden test is applied.
    EXPECT_EQ(ink(render(QStringLiteral("plain"), true)),
              ink(render(QStringLiteral("plain"), false)));
}

TEST_F(PaneKeys, CtrlShiftNMakesANewFolderAndOpensItsName) {
    TUndoHistory::Instance()->Clear();
    // "New Folder" already exists, so the new one is named "New Folder (2)".
    Dir.MakeFolder(QStringLiteral("New Folder"));
    Dir.MakeFile(QStringLiteral("before.txt"));
    TMain& m = StartWindow();
    Show(m.LV23, Dir.Path());
    m.LV23->SetSelected(m.LV23->FindNode(Dir.FilePath(QStringLiteral("before.txt"))), true);
    m.LV23->SetShowHiddenItems(false);
    Focus(m.LV23);
    Press(Qt::Key_N, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_TRUE(QFileInfo(Dir.FilePath(QStringLiteral("New Folder (2)"))).isDir());
    // The name editor opens after the key press, so the test waits for it.
    ASSERT_TRUE(WaitFor([&] { return m.LV23->IsEditing(); }));
    EXPECT_EQ(Selected(m.LV23), QStringList{"New Folder (2)"});
    // The editor opens directly, without the EditTimer delay.
    EXPECT_FALSE(m.EditTimer->Enabled()) << "the menu's wait is not involved";
    EXPECT_EQ(m.PopupPane, nullptr);
    // The name is typed over.
    ASSERT_TRUE(TypeIntoEditor(m.LV23, QStringLiteral("Typed")));
    ASSERT_TRUE(WaitFor([&] { return m.LV23->FindNode(Dir.FilePath(QStringLiteral("Typed"))); }));
    EXPECT_TRUE(QFileInfo(Dir.FilePath(QStringLiteral("Typed"))).isDir());
    // Making the folder and naming it are one step, which now makes "Typed".
    const std::optional<TUndoStep> step = TUndoHistory::Instance()->TakeUndo();
    ASSERT_TRUE(step.has_value());
    EXPECT_EQ(step->Label, QStringLiteral("New Folder"));
    ASSERT_EQ(step->Items.size(), 1);
    EXPECT_EQ(step->Items[0].Kind, TUndoKind::Create);
    EXPECT_EQ(step->Items[0].To, QFile::encodeName(Dir.FilePath(QStringLiteral("Typed"))));
    EXPECT_FALSE(TUndoHistory::Instance()->CanUndo());
    TUndoHistory::Instance()->Clear();
}

// A folder whose name is not valid UTF-8 (and holds such a name): the new folder is made inside
// it, through its real bytes, and renamed there.
TEST_F(PaneKeys, CtrlShiftNInAFolderWhoseNameIsNotUtf8) {
    // The folder name holds bytes that are not valid UTF-8, so it is built from raw bytes and made
    // with mkdir.
    const QByteArray folder = QFile::encodeName(Dir.Path()) + "/caf\xe9 \xff";
    ASSERT_EQ(::mkdir(folder.constData(), 0755), 0);
    ASSERT_EQ(::mkdir((folder + "/inner\xfe").constData(), 0755), 0);
    TMain& m = StartWindow();
    Show(m.LV12, DecodeFileName(folder));
    // The namespace gives back the exact bytes, not a converted name.
    ASSERT_EQ(m.LV12->RootFolderNamespace()->FileSystemPath(), folder);
    Focus(m.LV12);
    Press(Qt::Key_N, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_TRUE(m.LV12->NoticeText().isEmpty()) << m.LV12->NoticeText().toStdString();
    struct stat st;
    // stat on the raw byte path shows the folder was made inside the real directory.
    ASSERT_EQ(::stat((folder + "/New Folder").constData(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    ASSERT_TRUE(WaitFor([&] { return m.LV12->IsEditing(); }));
    EXPECT_EQ(Selected(m.LV12), QStringList{"New Folder"});
    ASSERT_TRUE(TypeIntoEditor(m.LV12, QStringLiteral("Typed")));
    ASSERT_TRUE(WaitFor([&] { return ::stat((folder + "/Typed").constData(), &st) == 0; }));
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    // Renaming replaced "New Folder"; it did not add a second folder.
    EXPECT_NE(::stat((folder + "/New Folder").constData(), &st), 0);
    // The inner folder with its own invalid byte is left untouched.
    EXPECT_EQ(::stat((folder + "/inner\xfe").constData(), &st), 0);
    EXPECT_TRUE(Application().RecordedErrorBoxes().empty());
}

TEST_F(PaneKeys, CtrlShiftNWhereNoFolderCanBeMadeSaysSo) {
    const QString locked = Dir.MakeFolder(QStringLiteral("locked"));
    // Read and execute only, so no folder can be made inside it.
    ASSERT_EQ(::chmod(QFile::encodeName(locked).constData(), 0555), 0);
    TMain& m = StartWindow();
    // Both a folder without write permission and the virtual Computer folder must show a notice in
    // the pane rather than an error box.
    for (const QString& folder : {locked, ComputerParsingName}) {
        SCOPED_TRACE(folder.toStdString());
        Show(m.LV13, folder);
        Focus(m.LV13);
        {
            // Permission bits stop root only under another user.
            TUnprivileged unprivileged;
            Press(Qt::Key_N, Qt::ControlModifier | Qt::ShiftModifier);
        }
        EXPECT_FALSE(m.LV13->NoticeText().isEmpty());
        EXPECT_FALSE(QFileInfo::exists(locked + QStringLiteral("/New Folder")));
        EXPECT_FALSE(m.LV13->IsEditing());
        EXPECT_TRUE(Application().RecordedErrorBoxes().empty());
    }
    ::chmod(QFile::encodeName(locked).constData(), 0755);
}

TEST_F(PaneKeys, EscapeClearsTheSelectionAfterEndingARename) {
    Dir.MakeFile(QStringLiteral("a.txt"));
    Dir.MakeFile(QStringLiteral("b.txt"));
    TMain& m = StartWindow();
    Show(m.LV12, Dir.Path());
    PVirtualNode a = m.LV12->FindNode(Dir.FilePath(QStringLiteral("a.txt")));
    m.LV12->SetSelected(a, true);
    m.LV12->SetSelected(m.LV12->FindNode(Dir.FilePath(QStringLiteral("b.txt"))), true);
    Focus(m.LV12);
    // With no rename running, Escape clears the whole selection.
    Press(Qt::Key_Escape);
    EXPECT_TRUE(Selected(m.LV12).isEmpty());

    m.LV12->SetSelected(a, true);
    m.LV12->EditNode(a, -1);
    ASSERT_TRUE(m.LV12->IsEditing());
    // The first Escape ends the rename without renaming, and keeps the selection.
    Press(Qt::Key_Escape);  // ends the rename
    EXPECT_FALSE(m.LV12->IsEditing());
    EXPECT_EQ(Selected(m.LV12), QStringList{"a.txt"});
    EXPECT_TRUE(QFileInfo::exists(Dir.FilePath(QStringLiteral("a.txt"))));
    // A second Escape then clears the selection.
    Press(Qt::Key_Escape);
    EXPECT_TRUE(Selected(m.LV12).isEmpty());
}

// Shift+F10 and the Menu key: the item menu for a selection, else the program's menu opened
// inside the focused pane, whose hit test then finds that pane; nothing while a rename wait has
// taken the panes' menus.
TEST_F(PaneKeys, ShiftF10AndTheMenuKeyOpenTheMenuOfTheFocusedPane) {
    Dir.MakeFile(QStringLiteral("item.txt"));
    TMain& m = StartWindow();
    Show(m.LV22, Dir.Path());
    const struct {
        const char* What;
        std::function<void()> Act;
    } keys[] = {
        {"Shift+F10", [] { Press(Qt::Key_F10, Qt::ShiftModifier); }},
        {"Menu key",
         [] {
             QWidget* view = QApplication::focusWidget();
             // A keyboard context-menu event at the view's top-left corner, as the Menu key sends
             // it.
             QContextMenuEvent event(QContextMenuEvent::Keyboard, QPoint(),
                                     view->mapToGlobal(QPoint()));
             QApplication::sendEvent(view, &event);
         }},
    };
    for (const auto& key : keys) {
        SCOPED_TRACE(key.What);
        // A new spy for each key, so each key's count starts at zero.
        QSignalSpy itemMenu(m.LV22, &TVirtualExplorerListviewEx::ItemMenuRequested);
        // A selection: the item menu, at the item.
        m.LV22->ClearSelection();
        m.LV22->SetSelected(m.LV22->FindNode(Dir.FilePath(QStringLiteral("item.txt"))), true);
        // Reset for each key, so the checks below see only what this key did.
        m.PopupPane = nullptr;
        Focus(m.LV22);
        key.Act();
        ASSERT_EQ(itemMenu.count(), 1);
        // The item menu is asked for at a point inside the pane's panel.
        EXPECT_TRUE(HostRect(m.LV22).contains(itemMenu[0][0].toPoint()));
        EXPECT_EQ(m.PopupMenu->ShownMenu(), nullptr);
        EXPECT_EQ(m.PopupPane, nullptr);
        // Closes a popup the item menu request may have shown, so it cannot hide the next part.
        if (QMenu* shown = ShownPopup())
            shown->close();

        // No selection: the program's menu, for this pane.
        m.LV22->ClearSelection();
        Focus(m.LV22);
        key.Act();
        // With no selection, no further item menu is asked for; the count is still the one from
        // before.
        EXPECT_EQ(itemMenu.count(), 1);
        ASSERT_NE(m.PopupMenu->ShownMenu(), nullptr);
        EXPECT_TRUE(HostRect(m.LV22).contains(m.PopupMenu->PopupPoint()));
        // Opening the program's menu sets the popup pane to the focused pane, which is what its
        // hit test finds.
        EXPECT_EQ(m.PopupPane, m.LV22);
        m.PopupMenu->CloseMenu();

        // During a rename wait the panes have no menu: nothing opens.
        m.PopupPane = nullptr;
        // With the pane menus detached, as during a rename wait, neither key opens a menu or sets
        // the popup pane. The menus are attached again at the end.
        m.DetachPaneMenus();
        Focus(m.LV22);
        key.Act();
        EXPECT_EQ(m.PopupMenu->ShownMenu(), nullptr);
        EXPECT_EQ(m.PopupPane, nullptr);
        m.AttachPaneMenus();
    }
}

TEST_F(PaneKeys, CtrlOneToFiveChooseTheFocusedPanesViewStyle) {
    TMain& m = StartWindow();
    Show(m.LV21, Dir.Path());
    const struct {
        Qt::Key Key;
        TViewStyleEx Style;
    } cases[] = {{Qt::Key_1, vsxIcon},   {Qt::Key_2, vsxSmallIcon}, {Qt::Key_3, vsxList},
                 {Qt::Key_4, vsxReport}, {Qt::Key_5, vsxThumbs},    {Qt::Key_3, vsxList}};
    for (const auto& c : cases) {
        Focus(m.LV21);
        Press(c.Key, Qt::ControlModifier);
        EXPECT_EQ(m.LV21->ViewStyle(), c.Style) << int(c.Key);
        // LV11 keeps its configured vsxList: the style changes only in the focused pane.
        EXPECT_EQ(m.LV11->ViewStyle(), vsxList);
        EXPECT_EQ(QApplication::focusWidget(), m.LV21->CurrentView()) << "the view keeps the focus";
    }
    EXPECT_EQ(m.PopupPane, nullptr);
}

// Ctrl+Q closes as the window manager's close does: the settings are saved first.
TEST_F(PaneKeys, CtrlQSavesAndCloses) {
    TMain& m = StartWindow();
    m.LV12->SetViewStyle(vsxReport);
    const QString ini = Settings.FilePath(QStringLiteral("gridfold.ini"));
    // No settings file exists before the close, so whatever is found afterwards was written by
    // Ctrl+Q.
    ASSERT_FALSE(QFileInfo::exists(ini));
    Focus(m.LV12);
    Press(Qt::Key_Q, Qt::ControlModifier);
    EXPECT_FALSE(m.isVisible());
    QFile file(ini);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The file holds a section for LV12 with its width, so the pane's state was saved.
    EXPECT_TRUE(file.readAll().contains("[LV12]\nWidth="));
    // The pane is no longer registered with the notifier, as after FormClose, which shows the
    // close handler ran.
    EXPECT_FALSE(ChangeNotifier()->IsRegistered(m.LV12)) << "the close ran";
}

// A file cut in the first pane and pasted in the second comes back with Ctrl+Z pressed in the
// third, and goes again with Ctrl+Shift+Z: the undo list is the program's, not a pane's.
TEST_F(PaneKeys, CtrlZUndoesAMoveBetweenPanesFromAThirdPane) {
    TUndoHistory::Instance()->Clear();
    const QString from = Dir.MakeFolder(QStringLiteral("from"));
    const QString to = Dir.MakeFolder(QStringLiteral("to"));
    const QString third = Dir.MakeFolder(QStringLiteral("third"));
    const QString file = Dir.MakeFile(QStringLiteral("from/moved.txt"), "payload");
    const QString moved = to + QStringLiteral("/moved.txt");
    TMain& m = StartWindow();
    Show(m.LV11, from);
    Show(m.LV12, to);
    Show(m.LV13, third);

    Focus(m.LV11);
    PVirtualNode node = m.LV11->FindNode(file);
    ASSERT_NE(node, nullptr);
    m.LV11->ClearSelection();
    m.LV11->SetSelected(node, true);
    m.LV11->SetFocusedNode(node);
    Press(Qt::Key_X, Qt::ControlModifier);
    Focus(m.LV12);
    Press(Qt::Key_V, Qt::ControlModifier);
    // Waits for the undo step as well as the move, because Ctrl+Z needs something to undo.
    ASSERT_TRUE(WaitFor([&] {
        return QFile::exists(moved) && !QFile::exists(file) && TUndoHistory::Instance()->CanUndo();
    }));

    Focus(m.LV13);
    Press(Qt::Key_Z, Qt::ControlModifier);
    // TUndoRun running means the undo is still in progress, so the test waits for it to finish
    // before reading the file.
    ASSERT_TRUE(WaitFor(
        [&] { return QFile::exists(file) && !QFile::exists(moved) && !TUndoRun::Running(); }));
    QFile back(file);
    ASSERT_TRUE(back.open(QIODevice::ReadOnly));
    EXPECT_EQ(back.readAll(), QByteArray("payload"));
    EXPECT_TRUE(WaitFor([&] { return m.LV11->FindNode(file) != nullptr; })) << "listed again";
    // Undoing from LV13 does not move that pane to the folder where the undo took place.
    EXPECT_EQ(FolderOf(m.LV13), third) << "the pane with the focus stays where it is";

    // Ctrl+Shift+Z redoes the move from the same pane.
    Press(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_TRUE(WaitFor(
        [&] { return QFile::exists(moved) && !QFile::exists(file) && !TUndoRun::Running(); }));
    EXPECT_EQ(m.PopupPane, nullptr);
    // Clears the clipboard and the program-wide undo history, so the cut and this test's steps do
    // not reach other tests.
    QApplication::clipboard()->clear();
    TUndoHistory::Instance()->Clear();
}
