// Copy To and Move To: the other shown panes by their place in the layout, the keys that send to
// the pane used before, and the same operation a paste runs (conflict question, undo, the
// arrived items selected).
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <QAbstractItemView>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <cstdlib>

#include "app/MainImpl.h"
#include "settings/text/SettingsLocation.h"
#include "shell/fileops/FileOperation.h"
#include "shell/fileops/UndoHistory.h"
#include "shell/items/Namespace.h"
#include "shell/pane/PaneFileActions.h"
#include "shell/ui/FileOperationUi.h"
#include "shell/ui/ItemMenu.h"
#include "shell/ui/UndoRunner.h"
#include "support/HangingCalls.h"
#include "support/PaneMoves.h"
#include "support/StartedWindow.h"
#include "support/TempDir.h"
#include "support/WaitFor.h"
#include "toolkit/Application.h"
#include "toolkit/Screen.h"
#include "toolkit/base/FileNameCodec.h"

namespace {
// Initialized at namespace scope with the tag "sendto", so it runs during static initialization,
// before any test's SetUp.
const QByteArray DataHome = PrivateDataHome("sendto");

// Upper bound in milliseconds for each wait on a file operation, a selection or the undo history;
// the menu waits in the third test pass no bound and use WaitFor's own.
constexpr int WaitMs = 20000;

// Fixture on a started main window: each test makes folders and files in Work, points panes at
// them, then drives the panes through clicks, key presses and item menus as a user would.
class SendTo : public TStartedWindowTest {
protected:
    // Start must complete before any test body runs; the assertion ends the test at once if
    // startup did not finish, rather than letting it touch panes of an unstarted window.
    void SetUp() override {
        TStartedWindowTest::SetUp();
        Start();
        ASSERT_TRUE(Window->Started());
    }
    // Clicks four pixels in from the viewport's bottom-right corner, then gives the view focus
    // explicitly so the pane counts as focused; processEvents lets the focus change be handled
    // before the next step, which matters because the order of focused panes picks the target of
    // Shift+F5 and Shift+F6.
    static void Click(TVirtualExplorerListviewEx* pane) {
        QWidget* viewport = pane->CurrentView()->viewport();
        QTest::mouseClick(viewport, Qt::LeftButton, Qt::NoModifier,
                          QPoint(viewport->width() - 4, viewport->height() - 4));
        pane->CurrentView()->setFocus(Qt::MouseFocusReason);
        QCoreApplication::processEvents();
    }
    // Replaces the selection with the one node for path and focuses it; FindNode takes the decoded
    // name. Being a void helper, a failed ASSERT here returns only from the helper, not from the
    // test.
    static void Select(TVirtualExplorerListviewEx* pane, const QByteArray& path) {
        PVirtualNode node = pane->FindNode(DecodeFileName(path));
        ASSERT_NE(node, nullptr) << path.constData();
        pane->ClearSelection();
        pane->SetSelected(node, true);
        pane->SetFocusedNode(node);
    }
    // Keys go to the pane's current view, where its shortcuts are received.
    static void Press(TVirtualExplorerListviewEx* pane, Qt::Key key,
                      Qt::KeyboardModifiers mods = Qt::NoModifier) {
        QTest::keyClick(pane->CurrentView(), key, mods);
    }
    // Text of every non-separator action, with " [off]" appended when the action is disabled, so
    // one list compare checks both order and enabled state, e.g. "Top Right — Trash [off]".
    static QStringList Captions(const QMenu* menu) {
        QStringList captions;
        for (QAction* a : menu->actions())
            if (!a->isSeparator())
                captions << a->text() + (a->isEnabled() ? QString() : QStringLiteral(" [off]"));
        return captions;
    }
    // Returns the visible top-level QMenu with that object name, or null while none is shown,
    // which lets WaitFor poll for it.
    static QMenu* OpenMenu(const QString& name) {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* menu = qobject_cast<QMenu*>(w);
                menu && menu->isVisible() && menu->objectName() == name)
                return menu;
        return nullptr;
    }
    // lstat checks the byte path as it is and counts a symbolic link as present even when its
    // target is gone.
    static bool Exists(const QByteArray& path) {
        struct stat st;
        return ::lstat(path.constData(), &st) == 0;
    }
    // Creates the folder under Work and returns its path in the local 8-bit encoding that Exists
    // and Select take.
    QByteArray MakeFolder(const char* name) {
        return QFile::encodeName(Work.MakeFolder(QString::fromUtf8(name)));
    }
    QByteArray MakeFile(const char* name, const QByteArray& contents = QByteArray()) {
        return QFile::encodeName(Work.MakeFile(QString::fromUtf8(name), contents));
    }
    // The same menu context the pane's file actions use, so BuildItemMenu sees this pane's
    // selection.
    TItemMenuContext Context(TVirtualExplorerListviewEx* pane) {
        return pane->findChild<TPaneFileActions*>()->MenuContext();
    }
};

TEST_F(SendTo, TheMenusListTheOtherShownPanesWhereTheyStand) {
    TMain& m = *Window;
    const QByteArray docs = MakeFolder("Documents");
    const QByteArray music = MakeFolder("Music");
    const QByteArray slow = MakeFolder("Slow");
    const QByteArray file = MakeFile("Documents/a.txt", "a");
    Show(m.LV11, docs);
    Show(m.LV12, music);
    // LV13 shows the Trash, which the menus list but disable.
    ASSERT_TRUE(BrowseAndWait(m.LV13, TrashParsingName));
    // Calls on Slow hang until calls.Open, so LV21's browse stays pending; its entry still names
    // the folder it was asked for.
    THangingCalls calls;
    calls.Shut(slow);
    ASSERT_TRUE(m.LV21->BrowseTo(DecodeFileName(slow)));
    ASSERT_TRUE(m.LV21->MovePending());
    // LV22 shows the source folder itself and is still listed, enabled.
    Show(m.LV22, docs);
    Select(m.LV11, file);

    std::unique_ptr<QMenu> menu(BuildItemMenu(Context(m.LV11)));
    const QMenu* copyTo = menu->findChild<QMenu*>(QStringLiteral("CopyTo"));
    const QMenu* moveTo = menu->findChild<QMenu*>(QStringLiteral("MoveTo"));
    ASSERT_TRUE(copyTo && moveTo);
    // LV23 was never set here; its caption and whether it is enabled come from the pane, so the
    // expected line is built from them.
    const QString desktop = m.LV23->PlaceCaption();
    const QStringList expected = {
        QStringLiteral("Top Middle — Music"),
        QStringLiteral("Top Right — Trash [off]"),
        QStringLiteral("Bottom Left — Slow"),  // asked for, not landed
        QStringLiteral("Bottom Middle — Documents"),
        QStringLiteral("Bottom Right — ") + desktop +
            (m.LV23->FolderForFiles().isEmpty() ? QStringLiteral(" [off]") : QString()),
        QStringLiteral("Other Folder…"),
    };
    EXPECT_EQ(Captions(copyTo), expected);
    EXPECT_EQ(Captions(moveTo), expected);
    EXPECT_EQ(copyTo->menuAction()->text(), QStringLiteral("Copy To"));
    EXPECT_EQ(moveTo->menuAction()->text(), QStringLiteral("Move To"));
    // Lets the hung calls return and LV21 land before the layout changes, so the later menus see
    // no pending move.
    calls.Open();
    ASSERT_TRUE(WaitMoved(m.LV21));

    // Two columns: the second is "Right"; one row: no row named.
    m.N2x2Click(nullptr);
    // In 2x2 the third column's panes (Trash and LV23) are hidden and drop out; LV12 and LV22 are
    // now captioned Right.
    std::unique_ptr<QMenu> square(BuildItemMenu(Context(m.LV11)));
    EXPECT_EQ(
        Captions(square->findChild<QMenu*>(QStringLiteral("CopyTo"))),
        QStringList({QStringLiteral("Top Right — Music"), QStringLiteral("Bottom Left — Slow"),
                     QStringLiteral("Bottom Right — Documents"), QStringLiteral("Other Folder…")}));
    // In 1x3 there is one row, so captions carry the column alone and the bottom row's panes are
    // gone.
    m.N1x3Click(nullptr);
    std::unique_ptr<QMenu> row(BuildItemMenu(Context(m.LV11)));
    EXPECT_EQ(Captions(row->findChild<QMenu*>(QStringLiteral("CopyTo"))),
              QStringList({QStringLiteral("Middle — Music"), QStringLiteral("Right — Trash [off]"),
                           QStringLiteral("Other Folder…")}));
}

TEST_F(SendTo, ShiftF5AndShiftF6SendToThePaneUsedBeforeAsAPasteWould) {
    TMain& m = *Window;
    const QByteArray from = MakeFolder("from");
    const QByteArray to = MakeFolder("to");
    const QByteArray file = MakeFile("from/song.txt", "la la");
    const QByteArray other = MakeFile("from/other.txt", "other");
    Show(m.LV11, from);
    Show(m.LV12, to);
    // LV13 shows the same target folder, so only the order of focus, not the folder, makes LV12
    // the pane used before.
    Show(m.LV13, to);
    // Pane 2's view had the focus, then pane 1's: Shift+F5 there copies into pane 2's folder.
    Click(m.LV12);
    Click(m.LV11);
    Select(m.LV11, file);
    Press(m.LV11, Qt::Key_F5, Qt::ShiftModifier);
    ASSERT_TRUE(WaitFor([&] { return Exists(to + "/song.txt"); }, WaitMs));
    EXPECT_TRUE(Exists(file)) << "a copy keeps the source";
    // ValidateNamespace fills ns for the node; this holds only when LV12 has exactly one selected
    // node and its name is song.txt.
    EXPECT_TRUE(WaitFor(
        [&] {
            const TNamespace* ns = nullptr;
            return m.LV12->SelectedNodes().size() == 1 &&
                   m.LV12->ValidateNamespace(m.LV12->SelectedNodes()[0], ns) &&
                   ns->GetNameInFolder() == QStringLiteral("song.txt");
        },
        WaitMs))
        << "what arrived is selected";
    // The copy is recorded in the undo history under the label Copy, as a paste's copy is.
    ASSERT_TRUE(WaitFor([] { return TUndoHistory::Instance()->CanUndo(); }, WaitMs));
    EXPECT_EQ(TUndoHistory::Instance()->UndoLabel(), QStringLiteral("Copy"));

    // Again: the name is taken, the paste's question asks, Keep Both is its default.
    Press(m.LV11, Qt::Key_F5, Qt::ShiftModifier);
    // The conflict dialog is a top-level widget, not a child of a pane, so top-level widgets are
    // scanned; the last visible one met is kept.
    QDialog* question = nullptr;
    ASSERT_TRUE(WaitFor(
        [&] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* d = qobject_cast<TConflictDialog*>(w); d && d->isVisible())
                    question = d;
            return question != nullptr;
        },
        WaitMs));
    auto* keepBoth = question->findChild<QPushButton*>(QStringLiteral("KeepBoth"));
    ASSERT_NE(keepBoth, nullptr);
    EXPECT_TRUE(keepBoth->isDefault());
    keepBoth->click();
    // Keep Both leaves the first copy and puts the new one beside it as song (2).txt.
    ASSERT_TRUE(WaitFor([&] { return Exists(to + "/song (2).txt"); }, WaitMs));

    // Shift+F6 moves; Ctrl+Z puts it back.
    Select(m.LV11, other);
    // The focus order has not changed, so Shift+F6 from LV11 also goes into LV12's folder.
    Press(m.LV11, Qt::Key_F6, Qt::ShiftModifier);
    ASSERT_TRUE(WaitFor([&] { return Exists(to + "/other.txt") && !Exists(other); }, WaitMs));
    // Ctrl+Z is pressed only once the latest undo entry is the move, so it reverses the move and
    // not the earlier copies.
    ASSERT_TRUE(WaitFor([] { return TUndoHistory::Instance()->UndoLabel() == "Move"; }, WaitMs));
    Press(m.LV11, Qt::Key_Z, Qt::ControlModifier);
    ASSERT_TRUE(WaitFor([&] { return Exists(other) && !Exists(to + "/other.txt"); }, WaitMs));
    // The test ends only after the undo run is over, so no undo work is still going when the
    // window is torn down.
    ASSERT_TRUE(WaitFor([] { return !TUndoRun::Running(); }, WaitMs));
}

TEST_F(SendTo, WithoutAPaneUsedBeforeTheChoiceOpens) {
    TMain& m = *Window;
    const QByteArray from = MakeFolder("from");
    const QByteArray to = MakeFolder("to");
    const QByteArray file = MakeFile("from/report.txt", "r");
    Show(m.LV11, from);
    Show(m.LV12, to);
    // Only LV11 is ever clicked, so no other pane has been used before and Shift+F6 opens the
    // MoveTo choice instead of moving.
    Click(m.LV11);
    Select(m.LV11, file);
    Press(m.LV11, Qt::Key_F6, Qt::ShiftModifier);
    QMenu* choice = nullptr;
    ASSERT_TRUE(WaitFor([&] { return (choice = OpenMenu(QStringLiteral("MoveTo"))) != nullptr; }));
    // value(0) yields an empty string instead of failing when the menu has no actions; the first
    // entry is LV12, top middle, named by its folder.
    EXPECT_EQ(Captions(choice).value(0), QStringLiteral("Top Middle — to"));
    // Target0 is the object name of the first pane entry; triggering it performs the move as
    // choosing it would.
    for (QAction* a : choice->actions())
        if (a->objectName() == QStringLiteral("Target0"))
            a->trigger();
    ASSERT_TRUE(WaitFor([&] { return Exists(to + "/report.txt") && !Exists(file); }, WaitMs));

    // The pane used before is hidden by the layout: the choice again, not a hidden target.
    const QByteArray back = MakeFile("from/back.txt", "b");
    // Shows the source folder again so back.txt, made after the last listing, can be found by
    // Select.
    Show(m.LV11, from);
    // LV13 is focused before LV11, making it the pane used before; the 1x2 layout then hides it.
    Click(m.LV13);
    Click(m.LV11);
    m.N1x2Click(nullptr);
    Select(m.LV11, back);
    Press(m.LV11, Qt::Key_F5, Qt::ShiftModifier);
    // With the pane used before hidden, Shift+F5 opens the CopyTo choice rather than copying into
    // a hidden pane.
    ASSERT_TRUE(WaitFor([&] { return OpenMenu(QStringLiteral("CopyTo")) != nullptr; }));
    // In 1x2 only LV12 remains besides the source, captioned by its column alone.
    EXPECT_EQ(Captions(OpenMenu(QStringLiteral("CopyTo"))),
              QStringList({QStringLiteral("Right — to"), QStringLiteral("Other Folder…")}));
}

}  // namespace
