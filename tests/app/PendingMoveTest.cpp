// A pane's move that has not landed yet costs the user nothing: a close saves the place asked
// for with its selection and sort, a sort stored for a folder is matched against that folder's
// columns, the start's own moves leave no history, a name typed before the move lands goes to
// its item, and a new item's making and naming are one step for undo. The disk under the folder
// moved to hangs (as a network mount that stopped answering) where a case needs the move to wait.
#include <gtest/gtest.h>

#include <QtTest/qtestspontaneevent.h>
#include <sys/stat.h>
#include <QAbstractItemView>
#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <cstdlib>

#include "app/MainImpl.h"
#include "settings/text/IniFile.h"
#include "settings/text/SettingsLocation.h"
#include "shell/fileops/FileOperation.h"
#include "shell/fileops/UndoHistory.h"
#include "shell/items/Namespace.h"
#include "shell/ui/UndoRunner.h"
#include "support/HangingCalls.h"
#include "support/PaneMoves.h"
#include "support/StartedWindow.h"
#include "support/TempDir.h"
#include "support/WaitFor.h"
#include "toolkit/Application.h"
#include "toolkit/Menus.h"
#include "toolkit/Screen.h"
#include "toolkit/Timer.h"
#include "toolkit/base/FileNameCodec.h"

namespace {
const QByteArray DataHome = PrivateDataHome("pending");

constexpr int WaitMs = 20000;

// The calls the GUI thread made that name this text.
QList<QByteArray> CallsNaming(const QList<QByteArray>& calls, const QByteArray& text) {
    QList<QByteArray> found;
    for (const QByteArray& call : calls)
        if (call.contains(text))
            found << call;
    return found;
}

QByteArray ReadAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

class PendingMove : public TStartedWindowTest {
protected:
    QString Value(const QString& section, const QString& key) {
        return TIniText(ReadAll(Settings.FilePath(QStringLiteral("gridfold.ini"))))
            .Value(section, key)
            .value_or(QStringLiteral("<missing>"));
    }
    static PVirtualNode Node(TVirtualExplorerListviewEx* pane, const QByteArray& path) {
        return pane->FindNode(DecodeFileName(path));
    }
    static QString SortCaption(TVirtualExplorerListviewEx* pane) {
        const int column = pane->Header().SortColumn();
        return column < 0 ? QString() : pane->Header().Columns().GetItem(column)->Text();
    }
    static QLineEdit* Editor(TVirtualExplorerListviewEx* pane) {
        for (QLineEdit* e : pane->findChildren<QLineEdit*>(QStringLiteral("RenameEditor")))
            if (e->isVisible())
                return e;
        return nullptr;
    }
    // Opens the editor on an item and types a name over what it holds, without confirming.
    static void TypeName(TVirtualExplorerListviewEx* pane, const QByteArray& path,
                         const QString& name) {
        PVirtualNode node = Node(pane, path);
        ASSERT_NE(node, nullptr);
        pane->EditNode(node, 0);
        ASSERT_TRUE(WaitFor([&] { return Editor(pane) != nullptr; }));
        Editor(pane)->selectAll();
        QTest::keyClicks(Editor(pane), name);
    }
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
};
}  // namespace

TEST_F(PendingMove, ACloseWhileTheRestoreHangsKeepsTheFolderSelectionAndSort) {
    const QByteArray slow = MakeFolder("slow");
    MakeFile("slow/a.txt", "a");
    const QByteArray picked = MakeFile("slow/b.txt", "bb");
    MakeFile("slow/c.txt", "ccc");
    {
        TMain& m = Start();
        Show(m.LV11, slow);
        m.LV11->SetSelected(Node(m.LV11, picked), true);
        m.LV11->SetFocusedNode(Node(m.LV11, picked));
        m.SortPaneByCaption(m.LV11, QStringLiteral("Size"));
        ASSERT_TRUE(Close());
    }
    const QString stored = Value(QStringLiteral("LV11"), QStringLiteral("ViewState"));
    ASSERT_EQ(Value(QStringLiteral("LV11"), QStringLiteral("SortColumn")), QStringLiteral("Size"));

    THangingCalls calls;
    calls.Shut(slow);
    {
        TMain& m = Start();
        ASSERT_TRUE(m.LV11->MovePending()) << "the restore did not wait for the disk";
        EXPECT_TRUE(m.LV11->RootFolderNamespace()->IsDesktop());
        ASSERT_TRUE(Close());
    }
    EXPECT_EQ(Value(QStringLiteral("LV11"), QStringLiteral("ViewState")), stored)
        << "the folder asked for, with its selection and focus, is what a close keeps";
    EXPECT_EQ(Value(QStringLiteral("LV11"), QStringLiteral("SortColumn")), QStringLiteral("Size"));

    // A sort chosen before the folder lands replaces the one the load waits to apply, and is
    // applied to that folder once it lands.
    {
        TMain& m = Start();
        ASSERT_TRUE(m.LV11->MovePending());
        m.PopupPane = m.LV11;
        m.MISortByTypeClick(nullptr);
        ASSERT_TRUE(Close());
        EXPECT_EQ(Value(QStringLiteral("LV11"), QStringLiteral("SortColumn")),
                  QStringLiteral("Type"));
        EXPECT_EQ(Value(QStringLiteral("LV11"), QStringLiteral("ViewState")), stored);
    }
    {
        TMain& m = Start();
        calls.Open();
        ASSERT_TRUE(WaitFor([&] { return !m.LV11->MovePending() && !m.LV11->Busy(); }, WaitMs));
        EXPECT_EQ(m.LV11->RootFolderNamespace()->FileSystemPath(), slow);
        EXPECT_EQ(SortCaption(m.LV11), QStringLiteral("Type"));
        ASSERT_TRUE(WaitFor([&] { return FocusedName(m.LV11) == QStringLiteral("b.txt"); }));
        ASSERT_EQ(m.LV11->SelectedNodes().size(), 1u);
        EXPECT_EQ(m.LV11->SelectedNodes()[0], Node(m.LV11, picked));
    }
    EXPECT_EQ(CallsNaming(calls.GuiThreadCalls(), slow), QList<QByteArray>())
        << "the GUI thread waited on the disk";
}

// Trash and Computer have columns of their own: the caption stored for them is matched against
// them, not against the columns of the folder the pane starts on.
TEST_F(PendingMove, TheStoredSortColumnIsMatchedAgainstTheRestoredFolder) {
    {
        TMain& m = Start();
        ASSERT_TRUE(BrowseAndWait(m.LV12, TrashParsingName));
        ASSERT_TRUE(BrowseAndWait(m.LV13, ComputerParsingName));
        m.SortPaneByCaption(m.LV12, QStringLiteral("Date Deleted"));
        m.SortPaneByCaption(m.LV13, QStringLiteral("Type"));
        ASSERT_EQ(SortCaption(m.LV12), QStringLiteral("Date Deleted"));
        ASSERT_EQ(SortCaption(m.LV13), QStringLiteral("Type"));
        ASSERT_TRUE(Close());
    }
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        TMain& m = Start();
        ASSERT_TRUE(WaitMoved(m.LV12, WaitMs) && WaitMoved(m.LV13, WaitMs));
        ASSERT_TRUE(m.LV12->RootFolderNamespace()->IsTrash());
        ASSERT_TRUE(m.LV13->RootFolderNamespace()->IsComputer());
        ASSERT_TRUE(WaitFor([&] { return SortCaption(m.LV12) == "Date Deleted"; }))
            << SortCaption(m.LV12).toStdString();
        ASSERT_TRUE(WaitFor([&] { return SortCaption(m.LV13) == "Type"; }))
            << SortCaption(m.LV13).toStdString();
        ASSERT_TRUE(Close());
        EXPECT_EQ(Value(QStringLiteral("LV12"), QStringLiteral("SortColumn")),
                  QStringLiteral("Date Deleted"));
        EXPECT_EQ(Value(QStringLiteral("LV13"), QStringLiteral("SortColumn")),
                  QStringLiteral("Type"));
    }
}

// The folders a start passes through are no places to go back to, however late the restore
// lands; a move the user makes meanwhile is.
TEST_F(PendingMove, TheStartsOwnMovesLeaveNoHistory) {
    const QByteArray slow = MakeFolder("slow");
    const QByteArray other = MakeFolder("other");
    {
        TMain& m = Start();
        Show(m.LV11, slow);
        Show(m.LV12, slow);
        ASSERT_TRUE(Close());
    }
    THangingCalls calls;
    calls.Shut(slow);
    TMain& m = Start();
    ASSERT_TRUE(m.LV11->MovePending() && m.LV12->MovePending());
    // The user sends the second pane elsewhere before its restore has landed.
    Show(m.LV12, other);
    calls.Open();
    ASSERT_TRUE(WaitFor([&] { return !m.LV11->MovePending(); }, WaitMs));
    EXPECT_EQ(m.LV11->RootFolderNamespace()->FileSystemPath(), slow);
    EXPECT_FALSE(m.LV11->History().CanGoBack());
    m.LV11->setFocus();
    QTest::keyClick(static_cast<QWidget*>(m.LV11->CurrentView()), Qt::Key_Left, Qt::AltModifier);
    QTest::qWait(50);
    EXPECT_FALSE(m.LV11->MovePending()) << "Alt+Left went somewhere";
    EXPECT_EQ(m.LV11->RootFolderNamespace()->FileSystemPath(), slow);
    EXPECT_EQ(m.LV12->RootFolderNamespace()->FileSystemPath(), other);
    EXPECT_TRUE(m.LV12->History().CanGoBack()) << "the user's own move is history";
}

TEST_F(PendingMove, ANameTypedBeforeAMoveLandsGoesToTheItemWhereItWasTyped) {
    const QByteArray from = MakeFolder("from");
    const QByteArray slow = MakeFolder("slow");
    MakeFile("from/old.txt", "old");
    MakeFile("from/keep.txt", "keep");
    MakeFile("from/taken.txt", "taken");
    MakeFile("from/other.txt", "other");
    TMain& m = Start();
    Show(m.LV11, from);
    THangingCalls calls;

    // Typed, not confirmed, while a move waits: the move lands, the name is committed there.
    calls.Shut(slow);
    ASSERT_TRUE(m.LV11->BrowseTo(DecodeFileName(slow)));
    TypeName(m.LV11, from + "/old.txt", QStringLiteral("new.txt"));
    calls.Open();
    ASSERT_TRUE(WaitFor([&] { return Exists(from + "/new.txt"); }, WaitMs));
    EXPECT_FALSE(Exists(from + "/old.txt"));
    ASSERT_TRUE(WaitMoved(m.LV11));
    EXPECT_EQ(m.LV11->RootFolderNamespace()->FileSystemPath(), slow);
    // The step is recorded when the worker's report reaches the GUI thread, after the name shows.
    EXPECT_TRUE(WaitFor(
        [] { return TUndoHistory::Instance()->UndoLabel() == QStringLiteral("Rename"); }, WaitMs))
        << TUndoHistory::Instance()->UndoLabel().toStdString();

    // A name that is taken: the pane has left, so the notice names the item in full.
    Show(m.LV11, from);
    calls.Shut(slow);
    ASSERT_TRUE(m.LV11->BrowseTo(DecodeFileName(slow)));
    TypeName(m.LV11, from + "/keep.txt", QStringLiteral("taken.txt"));
    calls.Open();
    ASSERT_TRUE(WaitMoved(m.LV11));
    ASSERT_TRUE(WaitFor([&] { return !m.LV11->NoticeText().isEmpty(); }, WaitMs));
    EXPECT_EQ(m.LV11->NoticeText(),
              DecodeFileName(from + "/keep.txt") +
                  QStringLiteral(": An item named \"taken.txt\" already exists"));
    EXPECT_EQ(ReadAll(QFile::decodeName(from + "/taken.txt")), QByteArray("taken"));
    EXPECT_TRUE(Exists(from + "/keep.txt"));

    // Escape still cancels: nothing is renamed when the move lands.
    Show(m.LV11, from);
    calls.Shut(slow);
    ASSERT_TRUE(m.LV11->BrowseTo(DecodeFileName(slow)));
    TypeName(m.LV11, from + "/keep.txt", QStringLiteral("escaped.txt"));
    QTest::keyClick(Editor(m.LV11), Qt::Key_Escape);
    calls.Open();
    ASSERT_TRUE(WaitMoved(m.LV11));
    QTest::qWait(100);
    EXPECT_TRUE(Exists(from + "/keep.txt"));
    EXPECT_FALSE(Exists(from + "/escaped.txt"));

    // The pane switched off by a layout reads nothing: its editor is committed first.
    Show(m.LV13, from);
    TypeName(m.LV13, from + "/other.txt", QStringLiteral("laid-out.txt"));
    m.N1x1Click(nullptr);
    ASSERT_TRUE(WaitFor([&] { return Exists(from + "/laid-out.txt"); }, WaitMs));
    EXPECT_FALSE(Exists(from + "/other.txt"));
    EXPECT_EQ(CallsNaming(calls.GuiThreadCalls(), "rename"), QList<QByteArray>())
        << "renamed on the GUI thread";
}

// Making an item and typing its name is one step: one Ctrl+Z trashes it under the typed name
// and Ctrl+Shift+Z brings it back so. A later rename is a step of its own.
TEST_F(PendingMove, ANewItemAndItsTypedNameAreOneUndoStep) {
    const QByteArray folder = MakeFolder("work");
    TMain& m = Start();
    Show(m.LV11, folder);
    auto press = [&](Qt::Key key, Qt::KeyboardModifiers mods) {
        // The context menu had the keyboard last: the window takes it back.
        m.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&m));
        m.LV11->setFocus(Qt::OtherFocusReason);
        ASSERT_TRUE(WaitFor([&] {
            return QApplication::focusWidget() == static_cast<QWidget*>(m.LV11->CurrentView());
        }));
        QTest::keyClick(QApplication::focusWidget(), key, mods);
    };
    auto confirm = [&](const QString& name) {
        ASSERT_TRUE(WaitFor([&] { return Editor(m.LV11) != nullptr; }, WaitMs));
        Editor(m.LV11)->selectAll();
        QTest::keyClicks(Editor(m.LV11), name);
        QTest::keyClick(Editor(m.LV11), Qt::Key_Return);
    };
    auto settled = [&] {
        return WaitFor([&] { return !TUndoRun::Running() && !m.LV11->Busy(); }, WaitMs);
    };

    press(Qt::Key_N, Qt::ControlModifier | Qt::ShiftModifier);
    confirm(QStringLiteral("Typed"));
    // The row takes the name once the rename has reported (and joined the step).
    ASSERT_TRUE(WaitFor([&] { return Node(m.LV11, folder + "/Typed") != nullptr; }, WaitMs));
    EXPECT_EQ(TUndoHistory::Instance()->UndoLabel(), QStringLiteral("New Folder"));
    press(Qt::Key_Z, Qt::ControlModifier);
    ASSERT_TRUE(WaitFor([&] { return !Exists(folder + "/Typed"); }, WaitMs));
    ASSERT_TRUE(settled());
    EXPECT_FALSE(Exists(folder + "/New Folder"));
    EXPECT_FALSE(TUndoHistory::Instance()->CanUndo())
        << "the naming was a step of its own: "
        << TUndoHistory::Instance()->UndoLabel().toStdString();
    press(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_TRUE(WaitFor([&] { return Exists(folder + "/Typed"); }, WaitMs));
    ASSERT_TRUE(settled());
    EXPECT_FALSE(Exists(folder + "/New Folder"));

    // New > Folder from the menu and its rename wait: the same single step.
    TUndoHistory::Instance()->Clear();
    auto* host = static_cast<QWidget*>(m.LV11->parentWidget());
    m.PopupAt(host->mapToGlobal(host->rect().center()));
    m.PopupMenu->CloseMenu();
    ASSERT_EQ(m.PopupPane, m.LV11);
    m.MINew->Items(0)->Click();
    confirm(QStringLiteral("From menu"));
    ASSERT_TRUE(WaitFor([&] { return Node(m.LV11, folder + "/From menu") != nullptr; }, WaitMs));
    EXPECT_EQ(TUndoHistory::Instance()->UndoLabel(), QStringLiteral("New Folder"));

    // F2 later: a rename of its own.
    m.LV11->EditNode(Node(m.LV11, folder + "/From menu"), 0);
    confirm(QStringLiteral("Renamed later"));
    ASSERT_TRUE(WaitFor([&] { return Node(m.LV11, folder + "/Renamed later") != nullptr; }));
    EXPECT_TRUE(WaitFor(
        [] { return TUndoHistory::Instance()->UndoLabel() == QStringLiteral("Rename"); }, WaitMs))
        << TUndoHistory::Instance()->UndoLabel().toStdString();
    press(Qt::Key_Z, Qt::ControlModifier);
    ASSERT_TRUE(WaitFor([&] { return Exists(folder + "/From menu"); }, WaitMs));
    ASSERT_TRUE(settled());
    EXPECT_EQ(TUndoHistory::Instance()->UndoLabel(), QStringLiteral("New Folder"));
}
