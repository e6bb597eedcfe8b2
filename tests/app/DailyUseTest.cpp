// What users of other file managers do every day: the items a paste, a drop or a copy brought
// are selected where they arrived (unless the user acted there meanwhile), Alt+Return, F4 and
// the text-size keys, the keys shown in the menus, and the sort direction kept between runs.
#include <gtest/gtest.h>

#include <QtTest/qtestspontaneevent.h>
#include <sys/stat.h>
#include <QAbstractItemView>
#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QItemSelectionModel>
#include <QMenu>
#include <QMimeData>
#include <QSignalSpy>
#include <QTest>
#include <atomic>
#include <cstdlib>
#include <thread>

#include "app/MainImpl.h"
#include "settings/text/IniFile.h"
#include "settings/text/SettingsLocation.h"
#include "shell/fileops/FileOperation.h"
#include "shell/items/Namespace.h"
#include "shell/pane/ExplorerCombobox.h"
#include "shell/ui/Clipboard.h"
#include "shell/ui/DragDrop.h"
#include "shell/ui/FileOperationUi.h"
#include "shell/ui/ItemMenu.h"
#include "shell/ui/PropertiesDialog.h"
#include "support/HangingCalls.h"
#include "support/PaneMoves.h"
#include "support/StartedWindow.h"
#include "support/TempDir.h"
#include "support/WaitFor.h"
#include "toolkit/Application.h"
#include "toolkit/Menus.h"
#include "toolkit/Screen.h"
#include "toolkit/base/FileNameCodec.h"

namespace {
const QByteArray DataHome = PrivateDataHome("daily");

// Upper bound in milliseconds for each wait on background work below.
constexpr int WaitMs = 20000;

// Gives an empty array for a file that cannot be opened, so a missing record reads the same as an
// empty one.
QByteArray ReadAll(const QByteArray& path) {
    QFile f(QFile::decodeName(path));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

class DailyUse : public TStartedWindowTest {
protected:
    QString SettingsPath() const { return Settings.FilePath(QStringLiteral("gridfold.ini")); }
    // Reads the value from the settings file on disk, not from the running window, so only what
    // was saved counts. "<missing>" stands for an absent key.
    QString Value(const QString& section, const QString& key) {
        return TIniText(ReadAll(QFile::encodeName(SettingsPath())))
            .Value(section, key)
            .value_or(QStringLiteral("<missing>"));
    }
    static QWidget* View(TVirtualExplorerListviewEx* pane) { return pane->CurrentView(); }
    // Focuses the pane's view first, so the key goes to that view and the pane's own handling.
    static void Press(TVirtualExplorerListviewEx* pane, Qt::Key key,
                      Qt::KeyboardModifiers mods = Qt::NoModifier) {
        View(pane)->setFocus();
        QTest::keyClick(View(pane), key, mods);
    }
    // Empty for a null node or one without a valid namespace.
    static QString NameOf(TVirtualExplorerListviewEx* pane, PVirtualNode node) {
        const TNamespace* ns = nullptr;
        return node && pane->ValidateNamespace(node, ns) ? ns->GetNameInFolder() : QString();
    }
    static QStringList SelectedNames(TVirtualExplorerListviewEx* pane) {
        QStringList names;
        for (PVirtualNode node : pane->SelectedNodes()) names << NameOf(pane, node);
        // Sorted, so comparisons do not depend on the order of selection.
        names.sort();
        return names;
    }
    // Sorting runs on a worker: the rows take the order when its result lands.
    static bool FirstRowBecomes(TVirtualExplorerListviewEx* pane, const QString& name) {
        // Waits for the pane to stop being busy as well. On timeout it records the name that is
        // actually first.
        const bool found = WaitFor(
            [&] { return !pane->Busy() && NameOf(pane, pane->GetFirst()) == name; }, WaitMs);
        if (!found)
            ADD_FAILURE() << "first row: " << NameOf(pane, pane->GetFirst()).toStdString();
        return found;
    }
    QByteArray MakeFolder(const char* name) {
        return QFile::encodeName(Work.MakeFolder(QString::fromUtf8(name)));
    }
    QByteArray MakeFile(const char* name, const QByteArray& contents = QByteArray()) {
        return QFile::encodeName(Work.MakeFile(QString::fromUtf8(name), contents));
    }
    static bool Exists(const QByteArray& path) {
        struct stat st;
        return ::lstat(path.constData(), &st) == 0;
    }
    // A copy into folder that waits before its first file until let go.
    TFileOperation* HeldCopy(const QList<QByteArray>& sources, const QByteArray& folder,
                             std::shared_ptr<std::atomic<bool>> go) {
        auto* op = new TFileOperation(TFileOpKind::Copy, sources, folder, Window.get());
        // Spins until go is set, keeping the copy from placing its first file, so the test can act
        // while the operation has begun but brought nothing yet.
        op->BeforeFileCopy = [go](const QByteArray&) {
            while (!go->load()) std::this_thread::yield();
        };
        // The hook holds its own shared_ptr copy of the flag, so the flag outlives the test's copy
        // for as long as the hook needs it.
        return RunPreparedFileOperation(op, Window.get());
    }
};

using ArrivedItems = DailyUse;
using DailyKeys = DailyUse;
using SortDirectionKept = DailyUse;

TEST_F(ArrivedItems, APasteADropAndACopyLeaveWhatArrivedSelectedWhereItArrived) {
    const QByteArray from = MakeFolder("from");
    const QByteArray to = MakeFolder("to");
    const QByteArray other = MakeFolder("other");
    MakeFile("to/already.txt", "x");
    MakeFile("other/stays.txt", "x");
    const QByteArray b = MakeFile("from/b.txt", "b");
    const QByteArray a = MakeFile("from/a.txt", "a");
    const QByteArray c = MakeFile("from/c.txt", "c");
    TMain& m = Start();
    Show(m.LV11, from);
    Show(m.LV12, to);
    Show(m.LV13, other);

    // Ctrl+V in the pane: the pasted items, the first in the pane's order focused.
    TFileClipboard::Instance()->Copy({b, a});
    // Ctrl+V in LV12 pastes b and a into its folder, to.
    Press(m.LV12, Qt::Key_V, Qt::ControlModifier);
    EXPECT_TRUE(WaitFor(
        [&] {
            return SelectedNames(m.LV12) == QStringList({"a.txt", "b.txt"});
        },
        WaitMs))
        << SelectedNames(m.LV12).join(',').toStdString();
    // a.txt is focused, being first in the pane's order, although b was put on the clipboard
    // first.
    EXPECT_EQ(FocusedName(m.LV12), QStringLiteral("a.txt"));
    EXPECT_TRUE(SelectedNames(m.LV13).isEmpty()) << "a pane on another folder keeps its own";

    // A drop on the pane's empty area.
    {
        std::unique_ptr<QMimeData> data(MakeDragMimeData({c}));
        QWidget* viewport = m.LV12->CurrentView()->viewport();
        // A point near the bottom-right corner of the viewport, meant to be clear of items so the
        // drop goes to the folder itself.
        const QPoint pos(viewport->width() - 5, viewport->height() - 5);
        // Qt hands the drop to the widget that took the drag's entry.
        QDragEnterEvent enter(pos, Qt::CopyAction, data.get(), Qt::LeftButton, Qt::ControlModifier);
        QCoreApplication::sendEvent(viewport, &enter);
        // A copy action with Control held, so the file is copied, not moved.
        QDropEvent drop(QPointF(pos), Qt::CopyAction, data.get(), Qt::LeftButton,
                        Qt::ControlModifier);
        QCoreApplication::sendEvent(viewport, &drop);
        // A refused drop would bring nothing, and the wait below would only time out.
        ASSERT_TRUE(drop.isAccepted());
    }
    // The drop's item replaces the pasted selection: only c.txt.
    EXPECT_TRUE(WaitFor([&] { return SelectedNames(m.LV12) == QStringList({"c.txt"}); }, WaitMs))
        << SelectedNames(m.LV12).join(',').toStdString();
    EXPECT_EQ(FocusedName(m.LV12), QStringLiteral("c.txt"));

    // A copy run from elsewhere (as Copy To would) into a folder two panes show: both select.
    Show(m.LV21, other);
    // Runs from LV11, a pane on another folder. Both LV13 and LV21 show other, and both select
    // what arrived.
    RunFileOperation(TFileOpKind::Copy, {a, c}, other, m.LV11);
    EXPECT_TRUE(WaitFor(
        [&] {
            return SelectedNames(m.LV13) == QStringList({"a.txt", "c.txt"}) &&
                   SelectedNames(m.LV21) == QStringList({"a.txt", "c.txt"});
        },
        WaitMs));
    EXPECT_EQ(FocusedName(m.LV13), QStringLiteral("a.txt"));
    // LV12 shows to, not other, so it keeps the drop's selection.
    EXPECT_EQ(SelectedNames(m.LV12), QStringList({"c.txt"})) << "another folder's pane untouched";
}

TEST_F(ArrivedItems, NothingIsTakenFromAUserWhoClickedTypedOrMovedMeanwhile) {
    const QByteArray from = MakeFolder("from");
    const QByteArray to = MakeFolder("to");
    const QByteArray elsewhere = MakeFolder("elsewhere");
    MakeFile("to/mine.txt", "x");
    MakeFile("to/other.txt", "x");
    const QByteArray one = MakeFile("from/one.txt", "1");
    const QByteArray two = MakeFile("from/two.txt", "2");
    const QByteArray three = MakeFile("from/three.txt", "3");
    TMain& m = Start();
    Show(m.LV12, to);
    Show(m.LV13, to);
    Show(m.LV21, to);

    // The copy of one.txt is held before its first file until go is set, so the actions below
    // happen after it began and before anything arrived.
    auto go = std::make_shared<std::atomic<bool>>(false);
    HeldCopy({one}, to, go);
    // Pane 2: a click on an item; pane 3: a key; pane 4: away and back.
    {
        PVirtualNode mine = m.LV12->FindNode(DecodeFileName(to + "/mine.txt"));
        ASSERT_NE(mine, nullptr);
        // Brings mine into view, so the item found at the view's top-left corner can be clicked.
        m.LV12->ScrollIntoView(mine, false);
        QAbstractItemView* view = m.LV12->CurrentView();
        // Uses the index at (5, 5) only when it is valid; otherwise the assertion below fails.
        const QModelIndex index =
            view->indexAt(QPoint(5, 5)).isValid() ? view->indexAt(QPoint(5, 5)) : QModelIndex();
        ASSERT_TRUE(index.isValid());
        QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier,
                          view->visualRect(index).center());
    }
    // Exactly one item selected by the click, whichever lies at that corner.
    const QStringList clicked = SelectedNames(m.LV12);
    ASSERT_EQ(clicked.size(), 1);
    // End moves the selection in LV13 by key.
    Press(m.LV13, Qt::Key_End);
    const QStringList typed = SelectedNames(m.LV13);
    // Away and back: LV21 is on to again but has been browsed since the copy began.
    Show(m.LV21, elsewhere);
    Show(m.LV21, to);
    go->store(true);
    // Waits until the copied file is listed, then for the operation to end.
    ASSERT_TRUE(WaitFor([&] { return m.LV12->FindNode(DecodeFileName(to + "/one.txt")); }, WaitMs));
    ASSERT_TRUE(TFileOperation::WaitForAll(WaitMs));
    // Gives a late selection time to land, so a selection wrongly taken from the user would show.
    QTest::qWait(300);
    EXPECT_EQ(SelectedNames(m.LV12), clicked);
    EXPECT_EQ(SelectedNames(m.LV13), typed);
    // LV21 has no selection of its own, and it must not get the copy's.
    EXPECT_TRUE(SelectedNames(m.LV21).isEmpty()) << SelectedNames(m.LV21).join(',').toStdString();

    // The next operation, begun after those actions, selects again.
    RunFileOperation(TFileOpKind::Copy, {two, three}, to, m.LV11);
    // An operation begun after the user's actions selects its items again in LV12.
    EXPECT_TRUE(WaitFor(
        [&] {
            return SelectedNames(m.LV12) == QStringList({"three.txt", "two.txt"});
        },
        WaitMs))
        << SelectedNames(m.LV12).join(',').toStdString();
    // three.txt sorts before two.txt, so it is focused.
    EXPECT_EQ(FocusedName(m.LV12), QStringLiteral("three.txt"));
}

TEST_F(DailyKeys, AltReturnShowsThePropertiesOfTheSelectionElseOfTheFolder) {
    const QByteArray folder = MakeFolder("props");
    MakeFile("props/picked.txt", "12345");
    TMain& m = Start();
    Show(m.LV11, folder);
    // Visible properties dialogs among the top-level windows.
    auto dialogs = [] {
        QList<TPropertiesDialog*> found;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* d = qobject_cast<TPropertiesDialog*>(w); d && d->isVisible())
                found << d;
        return found;
    };
    // With nothing selected, Alt+Return shows the properties of the folder itself.
    Press(m.LV11, Qt::Key_Return, Qt::AltModifier);
    ASSERT_TRUE(WaitFor([&] { return dialogs().size() == 1; }, WaitMs));
    EXPECT_TRUE(WaitFor([&] { return dialogs()[0]->Shown().Name == QStringLiteral("props"); }))
        << dialogs()[0]->Shown().Name.toStdString();
    // Deleted, so the next count starts from none.
    delete dialogs()[0];

    m.LV11->SetSelected(m.LV11->FindNode(DecodeFileName(folder + "/picked.txt")), true);
    // Alt with Enter on the keypad counts as Alt+Return.
    Press(m.LV11, Qt::Key_Enter, Qt::AltModifier | Qt::KeypadModifier);
    ASSERT_TRUE(WaitFor([&] { return dialogs().size() == 1; }, WaitMs));
    EXPECT_TRUE(WaitFor([&] { return dialogs()[0]->Shown().Name == QStringLiteral("picked.txt"); }))
        << dialogs()[0]->Shown().Name.toStdString();
    // The pane must still be on the folder with no move pending: opening picked.txt instead would
    // have failed this.
    EXPECT_TRUE(m.LV11->MovePending() == false &&
                m.LV11->RootFolderNamespace()->FileSystemPath() == folder)
        << "Alt+Return opened the item instead";
}

TEST_F(DailyKeys, F4StartsTheTerminalInThePanesFolderAndSaysWhyNotElsewhere) {
    // A folder whose name is no UTF-8: the terminal must get its real bytes as working folder.
    const QByteArray folder = Root + "/term \xff\xfe";
    // The folder's bytes must stay as they are, so it is made with mkdir from the raw name.
    ASSERT_EQ(::mkdir(folder.constData(), 0700), 0);
    const QByteArray record = Root + "/record";
    const QByteArray script = Root + "/fake-terminal";
    {
        QFile f(QFile::decodeName(script));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The fake terminal writes its argument count and working folder to record, as
        // "count|folder".
        f.write("#!/bin/sh\nprintf '%s|%s' \"$#\" \"$(pwd)\" > '" + record + "'\n");
    }
    ASSERT_EQ(::chmod(script.constData(), 0700), 0);
    // TERMINAL and PATH are saved here and restored after the cases change them.
    const QByteArray savedTerminal = qgetenv("TERMINAL");
    const QByteArray savedPath = qgetenv("PATH");
    // An empty folder to use as PATH, so no program can be found by name.
    const QByteArray emptyBin = QFile::encodeName(Work.MakeFolder(QStringLiteral("bin")));

    TMain& m = Start();
    Show(m.LV11, folder);
    struct TCase {
        const char* what;
        QByteArray terminal;
        QByteArray path;
        bool inTrash;
        QString notice;  // empty: the terminal runs
    };
    // By path, $TERMINAL runs directly. By bare name it is looked up on PATH, here Root, which
    // holds fake-terminal. A path that does not exist, with an empty folder as PATH, ends in the
    // notice. In the trash the pane has no folder on disk, so only the notice shows.
    const TCase cases[] = {
        {"$TERMINAL by path", script, savedPath, false, QString()},
        {"$TERMINAL by name on $PATH", "fake-terminal", Root, false, QString()},
        {"no terminal at all", "/nowhere/term", emptyBin, false,
         QStringLiteral("No terminal found: set $TERMINAL or install one.")},
        {"the trash", script, savedPath, true,
         QStringLiteral("A terminal opens only in a folder on disk.")},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Removed, so each case sees only its own run.
        QFile::remove(QFile::decodeName(record));
        qputenv("TERMINAL", c.terminal);
        qputenv("PATH", c.path);
        if (c.inTrash) {
            ASSERT_TRUE(BrowseAndWait(m.LV11, TrashParsingName));
            ASSERT_TRUE(m.LV11->RootFolderNamespace()->IsTrash());
        }
        Press(m.LV11, Qt::Key_F4);
        if (c.notice.isEmpty()) {
            EXPECT_TRUE(WaitFor([&] { return ReadAll(record).contains('|'); }, WaitMs));
            // "0|" then the folder: no arguments, and the working folder with the folder's raw
            // bytes.
            EXPECT_EQ(ReadAll(record), "0|" + folder) << "arguments|working folder";
            EXPECT_TRUE(m.LV11->NoticeText().isEmpty()) << m.LV11->NoticeText().toStdString();
        } else {
            EXPECT_TRUE(WaitFor([&] { return m.LV11->NoticeText() == c.notice; }, WaitMs))
                << m.LV11->NoticeText().toStdString();
            // A short wait, so a terminal started anyway would have had time to write its record.
            QTest::qWait(100);
            EXPECT_FALSE(Exists(record)) << "a terminal ran";
        }
        // Back to the folder for the next case.
        if (c.inTrash)
            Show(m.LV11, folder);
    }
    qputenv("TERMINAL", savedTerminal);
    qputenv("PATH", savedPath);
    // A TERMINAL that was unset before is unset again rather than left empty.
    if (savedTerminal.isNull())
        qunsetenv("TERMINAL");
}

TEST_F(DailyKeys, TextSizeKeysStepThroughTheMenusSizesForEveryPane) {
    TMain& m = Start();
    struct TCase {
        int from;
        Qt::Key key;
        Qt::KeyboardModifiers mods;
        int to;
    };
    // Steps go through the menu's three sizes, 9, 10 and 11. Ctrl+= and Ctrl+Shift++ go up and
    // Ctrl+- goes down, stopping at either end, so 11 stays 11 and 9 stays 9. Ctrl+0 goes to 9. A
    // stored 14 counts as the middle size, so + gives 11 and - gives 9.
    const TCase cases[] = {
        {9, Qt::Key_Equal, Qt::ControlModifier, 10},
        {10, Qt::Key_Plus, Qt::ControlModifier | Qt::ShiftModifier, 11},
        {11, Qt::Key_Plus, Qt::ControlModifier | Qt::KeypadModifier, 11},
        {11, Qt::Key_Minus, Qt::ControlModifier, 10},
        {10, Qt::Key_Minus, Qt::ControlModifier | Qt::KeypadModifier, 9},
        {9, Qt::Key_Minus, Qt::ControlModifier, 9},
        // A stored size of none of the three is marked Medium: the steps go from there.
        {14, Qt::Key_Plus, Qt::ControlModifier, 11},
        {14, Qt::Key_Minus, Qt::ControlModifier, 9},
        {11, Qt::Key_0, Qt::ControlModifier, 9},
        {14, Qt::Key_0, Qt::ControlModifier | Qt::KeypadModifier, 9},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.from << " key " << c.key << " -> " << c.to);
        m.SetTextSize(c.from);
        // The key is pressed in one pane only, but every pane and its path box must take the new
        // size.
        Press(m.LV22, c.key, c.mods);
        for (TVirtualExplorerListviewEx* pane : PaneList) {
            EXPECT_EQ(pane->FontSize(), c.to) << pane->objectName().toStdString();
            EXPECT_EQ(PaneCombos[pane]->FontSize(), c.to);
        }
    }
    // Chosen as the menu chooses: its mark follows.
    m.SetTextSize(9);
    // Ctrl+= from 9 gives 10, and the menu's mark moves from Small to Medium as if chosen there.
    Press(m.LV11, Qt::Key_Equal, Qt::ControlModifier);
    EXPECT_TRUE(m.MITextSizeMedium->Checked());
    EXPECT_FALSE(m.MITextSizeSmall->Checked());
}

TEST_F(DailyKeys, MenusShowTheKeysWithoutTakingThemFromThePanes) {
    const QByteArray folder = MakeFolder("menu");
    const QByteArray file = MakeFile("menu/file.txt", "x");
    TMain& m = Start();
    Show(m.LV11, folder);
    Show(m.LV12, folder);

    // A context built by hand: one file, not a folder, in LV11, with a rename callback that does
    // nothing.
    TItemMenuContext context;
    context.Pane = m.LV11;
    context.Folder = folder;
    context.Paths = {file};
    context.Folders = {false};
    context.Rename = [](const QByteArray&) {};
    std::unique_ptr<QMenu> menu(BuildItemMenu(context));
    // Keyed by action object name: the caption, then the shortcut. Open has no shortcut.
    const QHash<QString, QPair<QString, QKeySequence>> expected = {
        {"Cut", {"Cut", QKeySequence("Ctrl+X")}},
        {"Copy", {"Copy", QKeySequence("Ctrl+C")}},
        {"Rename", {"Rename", QKeySequence("F2")}},
        {"Trash", {"Move to Trash", QKeySequence("Del")}},
        {"Delete", {"Delete Permanently", QKeySequence("Shift+Del")}},
        {"Properties", {"Properties", QKeySequence("Alt+Return")}},
        {"Open", {"Open", QKeySequence()}},
    };
    int seen = 0;
    for (QAction* a : menu->actions()) {
        if (!expected.contains(a->objectName()))
            continue;
        ++seen;
        EXPECT_EQ(a->text(), expected[a->objectName()].first);
        EXPECT_EQ(a->shortcut(), expected[a->objectName()].second) << a->objectName().toStdString();
        // Each shortcut is widget-scoped and shown in the menu, so the menu displays the key while
        // the panes keep handling it.
        if (!a->shortcut().isEmpty()) {
            EXPECT_EQ(a->shortcutContext(), Qt::WidgetShortcut);
            EXPECT_TRUE(a->isShortcutVisibleInContextMenu());
        }
    }
    // Every expected action was found in the menu.
    EXPECT_EQ(seen, expected.size());

    auto* host = static_cast<QWidget*>(m.LV11->parentWidget());
    // Pops the window's menu up at the middle of LV11's parent, for the checks on its actions.
    m.PopupAt(host->mapToGlobal(host->rect().center()));
    ASSERT_NE(m.PopupMenu->ShownMenu(), nullptr);
    EXPECT_EQ(m.MIDetails->ShownAction()->shortcut(), QKeySequence("Ctrl+4"));
    EXPECT_EQ(m.MIDetails->ShownAction()->text(), QStringLiteral("Details"));
    EXPECT_EQ(m.MIPaste->ShownAction()->shortcut(), QKeySequence("Ctrl+V"));
    EXPECT_EQ(m.MIRefresh->ShownAction()->shortcut(), QKeySequence("F5"));
    EXPECT_EQ(m.MITextSizeSmall->ShownAction()->shortcut(), QKeySequence("Ctrl+0"));
    // Only Small has a key, Ctrl+0; Large has none.
    EXPECT_TRUE(m.MITextSizeLarge->ShownAction()->shortcut().isEmpty());
    // Closed, and the close is processed, before any key is pressed.
    m.PopupMenu->CloseMenu();
    QCoreApplication::processEvents();

    // The keys still reach the pane whose view has the focus, and that pane alone. The item
    // menu built above is still alive: its bindings must not take Ctrl+C either.
    m.LV11->SetViewStyle(vsxList);
    m.LV12->SetViewStyle(vsxList);
    // Ctrl+4 in LV12 switches it to the report style; LV11 stays on list.
    Press(m.LV12, Qt::Key_4, Qt::ControlModifier);
    EXPECT_EQ(m.LV12->ViewStyle(), vsxReport);
    EXPECT_EQ(m.LV11->ViewStyle(), vsxList);
    // Empties the clipboard, so a Ctrl+C that reached no pane would leave it empty.
    TFileClipboard::Instance()->Copy({});
    m.LV12->SetSelected(m.LV12->FindNode(DecodeFileName(file)), true);
    Press(m.LV12, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(TFileClipboard::Instance()->Contents().Paths, QList<QByteArray>({file}));
}

TEST_F(SortDirectionKept, ADescendingSortComesBackAndDamagedValuesMeanAscending) {
    const QByteArray folder = MakeFolder("sized");
    // Sizes of 1, 2 and 3 bytes: small.txt comes first by size ascending, large.txt first
    // descending.
    MakeFile("sized/small.txt", "1");
    MakeFile("sized/middle.txt", "12");
    MakeFile("sized/large.txt", "123");
    {
        // All ascending and no section yet: none is written.
        TMain& m = Start();
        Show(m.LV11, folder);
        ASSERT_TRUE(Close());
        // All panes ascending and no section yet: nothing is written.
        EXPECT_EQ(Value(QStringLiteral("SortDirection"), QStringLiteral("LV11")),
                  QStringLiteral("<missing>"));
    }
    {
        TMain& m = Start();
        // Waits for the pane to reach its folder and finish loading before sorting.
        ASSERT_TRUE(WaitMoved(m.LV11));
        ASSERT_TRUE(WaitFor([&] { return !m.LV11->Busy(); }, WaitMs));
        m.SortPaneByCaption(m.LV11, QStringLiteral("Size"));
        // The menu handler acts on PopupPane, which is set here as a right-click would set it.
        m.PopupPane = m.LV11;
        m.MISortDescendingClick(nullptr);
        ASSERT_TRUE(FirstRowBecomes(m.LV11, QStringLiteral("large.txt")));
        ASSERT_TRUE(Close());
    }
    EXPECT_EQ(Value(QStringLiteral("SortDirection"), QStringLiteral("LV11")),
              QStringLiteral("Descending"));
    // Once the section exists it holds every pane, LV12 as Ascending.
    EXPECT_EQ(Value(QStringLiteral("SortDirection"), QStringLiteral("LV12")),
              QStringLiteral("Ascending"));
    // The column is stored in the pane's own section.
    EXPECT_EQ(Value(QStringLiteral("LV11"), QStringLiteral("SortColumn")), QStringLiteral("Size"));
    {
        // Closed before the pane's folder answers: the direction waiting with the sort is kept.
        THangingCalls calls;
        // Calls on folder hang until opened, so the pane stays with a move pending.
        calls.Shut(folder);
        TMain& m = Start();
        ASSERT_TRUE(m.LV11->MovePending());
        ASSERT_TRUE(Close());
        EXPECT_EQ(Value(QStringLiteral("SortDirection"), QStringLiteral("LV11")),
                  QStringLiteral("Descending"));
        // Let go before Stop, so the hanging call can end.
        calls.Open();
        Stop();
    }
    {
        TMain& m = Start();
        ASSERT_TRUE(WaitMoved(m.LV11));
        ASSERT_TRUE(WaitFor([&] { return !m.LV11->Busy(); }, WaitMs));
        // The stored direction comes back.
        EXPECT_EQ(m.LV11->Header().SortDirection(), sdDescending);
        EXPECT_TRUE(FirstRowBecomes(m.LV11, QStringLiteral("large.txt")));
        EXPECT_EQ(m.LV12->Header().SortDirection(), sdAscending);
        // Back to ascending: the section, once there, is kept up to date.
        m.PopupPane = m.LV11;
        m.MISortAscendingClick(nullptr);
        ASSERT_TRUE(Close());
    }
    // Ascending is written now, since the section exists, unlike on the first run.
    EXPECT_EQ(Value(QStringLiteral("SortDirection"), QStringLiteral("LV11")),
              QStringLiteral("Ascending"));

    // A wrong letter case, a short form, empty text, a digit and a trailing control character must
    // all fall back to ascending.
    for (const char* damaged : {"descending", "Desc", "", "1", "Descending\x01"}) {
        SCOPED_TRACE(damaged);
        {
            // Written to the settings file and flushed before the start, so the window reads the
            // damaged value.
            TIniFile settings(SettingsPath());
            settings.WriteString(QStringLiteral("SortDirection"), QStringLiteral("LV11"),
                                 QString::fromLatin1(damaged));
            settings.UpdateFile();
        }
        TMain& m = Start();
        ASSERT_TRUE(WaitMoved(m.LV11));
        ASSERT_TRUE(WaitFor([&] { return !m.LV11->Busy(); }, WaitMs));
        EXPECT_EQ(m.LV11->Header().SortDirection(), sdAscending);
        EXPECT_TRUE(FirstRowBecomes(m.LV11, QStringLiteral("small.txt")));
        // The pane still reaches its folder: the damaged value does not stop the load.
        EXPECT_EQ(m.LV11->RootFolderNamespace()->FileSystemPath(), folder)
            << "the value stopped the load";
        Stop();
    }
}

}  // namespace
