// Undo and redo of the program's file steps on real folders, with the real dialogs (offscreen)
// answered as a user would: every kind of step undone, redone and undone again; a place taken
// meanwhile; a copy edited since; a copy on a file system without a trash; the list's limit.
#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QWidget>
#include <cstdlib>
#include <memory>

#include "FileOpTestSupport.h"
#include "WaitFor.h"
#include "shell/fileops/Trash.h"
#include "shell/fileops/UndoHistory.h"
#include "shell/items/Namespace.h"
#include "shell/model/FolderModel.h"
#include "shell/pane/ExplorerListview.h"
#include "shell/ui/DragDrop.h"
#include "shell/ui/ItemMenu.h"
#include "shell/ui/NewMenu.h"
#include "shell/ui/UndoRunner.h"
#include "support/PaneMoves.h"

namespace {
// GIO reads XDG_DATA_HOME once: a private trash, set before the first GIO call, on the same disk
// as the temporary folders.
struct TPrivateData {
    // mkdtemp fills in the six Xs of the buffer itself, so the array returned holds the path of
    // the folder it made.
    QByteArray Root = [] {
        QByteArray pattern = "/tmp/gridfold-undo-XXXXXX";
        ::mkdtemp(pattern.data());
        return pattern;
    }();
    // Overwrite flag 1 replaces any XDG_DATA_HOME from the caller's environment, so the home trash
    // the tests see lives under Root.
    TPrivateData() { ::setenv("XDG_DATA_HOME", Root.constData(), 1); }
    ~TPrivateData() { RemoveAll(Root); }
};
// A namespace-scope pointer initialised dynamically is set up during static initialisation. Being
// on the heap, its destruction happens only through the atexit handler below.
TPrivateData* Data = new TPrivateData;  // before main, before any GIO call
// The handler runs at normal exit and deletes Data, whose destructor removes the private data
// folder with its trash. CleanUp only holds atexit's return value.
const int CleanUp = std::atexit([] { delete Data; });

// Upper bound in milliseconds for every wait on dialogs, runs and history signals, so a test fails
// instead of hanging.
constexpr int WaitMs = 20000;

// The one history every command records into. Each test clears it in SetUp and TearDown so steps
// never leak from one test to the next.
TUndoHistory* History() {
    return TUndoHistory::Instance();
}

// The visible top-level widget of that object name (a dialog the run opened).
QWidget* Shown(const char* name) {
    // Matches only visible widgets, so a dialog already closed is not found again.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && w->objectName() == QLatin1String(name))
            return w;
    return nullptr;
}

// Waits for the dialog and presses one of its buttons: a message box's standard button, or the
// conflict dialog's button of that object name.
void Press(const char* dialog, QMessageBox::StandardButton button, const char* named = nullptr) {
    // A fatal assertion in a void helper returns only from this helper. Shown is queried again
    // because the lambda's result is not kept.
    ASSERT_TRUE(WaitFor([&] { return Shown(dialog) != nullptr; }, WaitMs)) << dialog;
    QWidget* w = Shown(dialog);
    QAbstractButton* b = nullptr;
    // With a name, the button is looked up among the dialog's QPushButton children and the
    // standard button is ignored. Without one, a widget that is not a QMessageBox leaves b null
    // and fails below.
    if (named)
        b = w->findChild<QPushButton*>(QString::fromLatin1(named));
    else if (auto* box = qobject_cast<QMessageBox*>(w))
        b = box->button(button);
    ASSERT_NE(b, nullptr) << dialog;
    b->click();
}

class UndoTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Cleared before anything is recorded, since the history is one process-wide instance and
        // an earlier failed test may have left steps in it.
        History()->Clear();
        Parent = std::make_unique<QWidget>();
        Root = Temp.Path();
        A = Root + "/a";
        B = Root + "/b";
        MakeFolders();
    }
    void TearDown() override {
        // Closes dialogs a failed test left open, so the next test's Shown cannot find a stale
        // one. Parent is skipped because the reset below destroys it.
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w != Parent.get() && w->isVisible())
                w->close();
        Parent.reset();
        History()->Clear();
    }
    // Removes and remakes both folders, so each case in the loop below starts from the same tree
    // whatever the previous case left.
    void MakeFolders() {
        RemoveAll(A);
        RemoveAll(B);
        ::mkdir(A.constData(), 0755);
        ::mkdir(B.constData(), 0755);
        WriteFile(A + "/note.txt", "note");
        ::mkdir((A + "/box").constData(), 0750);
        WriteFile(A + "/box/inner.txt", "inner");
    }
    // Runs a command and waits until the undo list has heard of it.
    void Recorded(const std::function<void()>& command) {
        // The spy exists before the command runs, so a Changed emitted synchronously inside it is
        // counted too.
        QSignalSpy changed(History(), &TUndoHistory::Changed);
        command();
        // Waits for the history rather than for the command, since a file operation's step is
        // recorded only once the operation finishes.
        ASSERT_TRUE(WaitFor([&] { return changed.count() > 0; }, WaitMs));
    }
    void Drop(const QList<QByteArray>& paths, const QByteArray& folder, Qt::DropAction action) {
        // The mime data is owned here and outlives the drop. PerformDrop must return non-null for
        // the drop to count.
        std::unique_ptr<QMimeData> data(MakeDragMimeData(paths));
        Recorded(
            [&] { ASSERT_NE(PerformDrop(data.get(), folder, action, Parent.get()), nullptr); });
    }
    // Deletes as the Delete key does in an item context. The context's folder is taken from the
    // first path, so all paths given should share one folder.
    void Trash(const QList<QByteArray>& paths) {
        TItemMenuContext context;
        context.Pane = Parent.get();
        context.Paths = paths;
        context.Folder = ParentPath(paths[0]);
        // HandleItemKey must report the key as handled; an ignored key fails here before any wait.
        const QKeyEvent del(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier);
        Recorded([&] { ASSERT_TRUE(HandleItemKey(context, &del)); });
    }
    // Renames as the user does: the name typed into a pane's editor, confirmed with Return.
    void Rename(const QByteArray& folder, const QByteArray& from, const QByteArray& to) {
        // A real list view, shown and made active before browsing, as a pane the user works in.
        TVirtualExplorerListviewEx pane(nullptr, QStringLiteral("LV11"));
        pane.resize(400, 300);
        pane.show();
        pane.SetActive(true);
        ASSERT_TRUE(BrowseAndWait(&pane, QFile::decodeName(folder)));
        const QString old = QFile::decodeName(JoinPath(folder, from));
        ASSERT_TRUE(WaitFor([&] { return pane.FindNode(old) != nullptr; }, WaitMs));
        // Column 0 is the name column being edited. The editor is found by its object name once
        // visible, since it may appear only after events are processed.
        pane.EditNode(pane.FindNode(old), 0);
        QLineEdit* editor = nullptr;
        ASSERT_TRUE(WaitFor([&] {
            editor = pane.findChild<QLineEdit*>(QStringLiteral("RenameEditor"));
            return editor && editor->isVisible();
        }));
        // Selects everything first, so the typed name replaces the whole old name and not only the
        // preselected part without its extension.
        editor->selectAll();
        QTest::keyClicks(editor, QFile::decodeName(to));
        QTest::keyClick(editor, Qt::Key_Return);
        // The step is recorded before the row takes the new name.
        const QString renamed = QFile::decodeName(JoinPath(folder, to));
        ASSERT_TRUE(WaitFor([&] { return pane.FindNode(renamed) != nullptr; }, WaitMs));
        // Checked at once after the row appears, which relies on the order stated above.
        ASSERT_EQ(History()->UndoLabel(), QStringLiteral("Rename"));
    }
    // Chooses an entry of the New submenu, its item made in folder.
    void New(TNewShellKind kind, const QByteArray& folder, const QByteArray& templatePath = {}) {
        // OnCreateNewFile answers with folder as the place to create and allows it, as a pane
        // would.
        TVirtualShellNewMenu menu(nullptr);
        menu.OnCreateNewFile = [folder](QObject*, TVirtualShellNewItem*, QString& path, QString&,
                                        bool& allow) {
            path = QFile::decodeName(folder);
            allow = true;
        };
        TVirtualShellNewMenuItem entry(nullptr);
        entry.Menu = &menu;
        auto* record = new TVirtualShellNewItem();
        record->Kind = kind;
        record->TemplatePath = templatePath;
        // Click runs the entry as the user's choice would; Recorded waits until the history has
        // the new step.
        entry.SetNewItem(record);
        Recorded([&] { entry.Click(); });
    }
    TUndoRun* Start(bool undo) {
        // Either call returns null when no run starts, as SecondUndoWaitsForTheFirst shows while
        // another run is active.
        TUndoRun* run = undo ? TUndoRun::Undo(Parent.get()) : TUndoRun::Redo(Parent.get());
        EXPECT_NE(run, nullptr);
        if (run)
            FinishedRun = std::make_unique<QSignalSpy>(run, &TUndoRun::Finished);
        return run;
    }
    void WaitRun() {
        ASSERT_TRUE(FinishedRun);
        ASSERT_TRUE(WaitFor([&] { return FinishedRun->count() > 0; }, WaitMs));
        FinishedRun.reset();
        // Also requires that no run is still active once Finished was seen, so the next Start is
        // not refused.
        ASSERT_FALSE(TUndoRun::Running());
    }
    void Undo() {
        ASSERT_NE(Start(true), nullptr);
        WaitRun();
    }
    void Redo() {
        ASSERT_NE(Start(false), nullptr);
        WaitRun();
    }
    // A map of every entry under Root. Tests compare such maps before and after to see that undo
    // restored the tree exactly.
    QMap<QByteArray, QByteArray> Tree() const { return Snapshot(Root, false); }
    // Looks directly in the files folder of the home trash, which XDG_DATA_HOME placed under the
    // private folder.
    static bool InTrash(const QByteArray& name) {
        return Exists(HomeTrash().Root + "/files/" + name);
    }

    // Fresh for each test and removed with the fixture; Root, A and B all live inside it.
    TByteTempDir Temp;
    std::unique_ptr<QWidget> Parent;
    // Set by Start and cleared by WaitRun, so each run is waited for exactly once.
    std::unique_ptr<QSignalSpy> FinishedRun;
    QByteArray Root, A, B;
};

// Each kind of step runs from a fresh tree. Undo must restore the tree before it, redo the tree
// after it, and a second undo the first tree again, while the label moves between the undo and
// redo lists.
TEST_F(UndoTest, EveryStepUndoesRedoesAndUndoesAgain) {
    const QByteArray templates = Temp.Path("templates");
    ::mkdir(templates.constData(), 0755);
    WriteFile(templates + "/Letter.txt", "Dear …");
    // The link request is answered with a/note.txt under the name "to note", so New Shortcut needs
    // no dialog. The hook is reset after the loop.
    TVirtualShellNewMenuItem::AskForLink = [this](const QString&) {
        return TVirtualShellNewMenuItem::TLinkRequest{QFile::decodeName(A + "/note.txt"),
                                                      QStringLiteral("to note"), true};
    };
    struct TCase {
        const char* Label;
        std::function<void()> Command;
    } cases[] = {
        {"Rename", [&] { Rename(A, "note.txt", "renamed.txt"); }},
        {"Move",
         [&] {
             Drop({A + "/note.txt", A + "/box"}, B, Qt::MoveAction);
         }},
        {"Copy",
         [&] {
             Drop({A + "/note.txt", A + "/box"}, B, Qt::CopyAction);
         }},
        {"Create Link", [&] { Drop({A + "/note.txt"}, B, Qt::LinkAction); }},
        {"Move to Trash",
         [&] {
             Trash({A + "/note.txt", A + "/box"});
         }},
        {"New Folder", [&] { New(nmk_Folder, B); }},
        {"New File", [&] { New(nmk_File, B, templates + "/Letter.txt"); }},
        {"New Shortcut", [&] { New(nmk_Shortcut, B); }},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Label);
        // Remaking the folders and emptying the history keeps one case's leftovers out of the
        // next.
        MakeFolders();
        History()->Clear();
        const auto before = Tree();
        c.Command();
        const auto after = Tree();
        // A command that changed nothing would let every later comparison pass without testing
        // anything.
        ASSERT_NE(after, before) << "the command did something";
        EXPECT_EQ(History()->UndoLabel(), QString::fromLatin1(c.Label));
        Undo();
        EXPECT_EQ(Tree(), before);
        // Only one step was recorded, so once it is undone nothing is left to undo.
        EXPECT_FALSE(History()->CanUndo());
        EXPECT_EQ(History()->RedoLabel(), QString::fromLatin1(c.Label));
        Redo();
        EXPECT_EQ(Tree(), after);
        EXPECT_FALSE(History()->CanRedo());
        EXPECT_EQ(History()->UndoLabel(), QString::fromLatin1(c.Label));
        Undo();
        EXPECT_EQ(Tree(), before);
    }
    TVirtualShellNewMenuItem::AskForLink = nullptr;
}

// While a/note.txt sits in b, a new a/note.txt is written. Each undo of the move then meets a
// taken place and asks the file conflict question.
TEST_F(UndoTest, TakenPlaceAsksTheConflictQuestion) {
    Drop({A + "/note.txt"}, B, Qt::MoveAction);
    WriteFile(A + "/note.txt", "newer");

    // Cancel: nothing moves, and the step can still be undone.
    ASSERT_NE(Start(true), nullptr);
    // Cancel leaves the step on the undo list instead of moving it to redo, so the next Start can
    // undo it again.
    Press("FileConflict", QMessageBox::NoButton, "Cancel");
    WaitRun();
    EXPECT_EQ(ReadFile(A + "/note.txt"), "newer");
    EXPECT_EQ(ReadFile(B + "/note.txt"), "note");
    EXPECT_EQ(History()->UndoLabel(), QStringLiteral("Move"));
    EXPECT_FALSE(History()->CanRedo());

    // Keep Both: the newcomer keeps its place, the item comes back beside it.
    ASSERT_NE(Start(true), nullptr);
    Press("FileConflict", QMessageBox::NoButton, "KeepBoth");
    WaitRun();
    EXPECT_EQ(ReadFile(A + "/note.txt"), "newer");
    // Keep Both gives the returning item " (2)" before its extension, beside the newer file.
    EXPECT_EQ(ReadFile(A + "/note (2).txt"), "note");
    EXPECT_FALSE(Exists(B + "/note.txt"));

    // The redo takes it from where the undo put it, back to the name it had.
    Redo();
    EXPECT_EQ(ReadFile(B + "/note.txt"), "note");
    EXPECT_FALSE(Exists(A + "/note (2).txt"));
    EXPECT_EQ(ReadFile(A + "/note.txt"), "newer");
}

// The first drop copies box to b and the second moves note.txt; removing a then takes away the
// newer step's origin.
TEST_F(UndoTest, ItemWhoseFolderIsGoneAsksToMakeTheFolderAgain) {
    Drop({A + "/box"}, B, Qt::CopyAction);
    Drop({A + "/note.txt"}, B, Qt::MoveAction);
    RemoveAll(A);

    // Cancel, the default: nothing moves, the step leaves both lists, the older one is next.
    ASSERT_NE(Start(true), nullptr);
    // The question names the item and the folder that is gone, and Cancel is its default button.
    ASSERT_TRUE(WaitFor([] { return Shown("UndoFolderGone") != nullptr; }, WaitMs));
    auto* box = qobject_cast<QMessageBox*>(Shown("UndoFolderGone"));
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text(), QStringLiteral("\u201Cnote.txt\u201D cannot go back: the folder "
                                          "\u201C%1\u201D it came from no longer exists.")
                               .arg(QFile::decodeName(A)));
    EXPECT_EQ(box->defaultButton(), box->button(QMessageBox::Cancel));
    Press("UndoFolderGone", QMessageBox::Cancel);
    WaitRun();
    EXPECT_EQ(ReadFile(B + "/note.txt"), "note");
    EXPECT_FALSE(Exists(A));
    EXPECT_FALSE(History()->CanRedo());
    EXPECT_EQ(History()->UndoLabel(), QStringLiteral("Copy"));
    // With the move step gone, undoing the copy sends b/box to the trash rather than deleting it.
    Undo();
    EXPECT_FALSE(Exists(B + "/box"));
    EXPECT_TRUE(InTrash("box"));
    EXPECT_FALSE(History()->CanUndo());

    // Recreate Folder: the folder is made again, with any gone above it, and the item goes back.
    const QByteArray deep = A + "/deeper";
    ::mkdir(A.constData(), 0755);
    ::mkdir(deep.constData(), 0755);
    WriteFile(deep + "/x.txt", "x");
    WriteFile(deep + "/y.txt", "y");
    // Two items from one gone folder give a single question in the plural. It names deeper, their
    // own folder, and not a, which is gone too.
    Drop({deep + "/x.txt", deep + "/y.txt"}, B, Qt::MoveAction);
    RemoveAll(A);
    ASSERT_NE(Start(true), nullptr);
    ASSERT_TRUE(WaitFor([] { return Shown("UndoFolderGone") != nullptr; }, WaitMs));
    EXPECT_EQ(qobject_cast<QMessageBox*>(Shown("UndoFolderGone"))->text(),
              QStringLiteral("2 items cannot go back: the folder \u201C%1\u201D they came from "
                             "no longer exists.")
                  .arg(QFile::decodeName(deep)));
    // Recreate Folder makes a and deeper again, the items go back, and the step moves to the redo
    // list.
    Press("UndoFolderGone", QMessageBox::NoButton, "RecreateFolder");
    WaitRun();
    EXPECT_EQ(ReadFile(deep + "/x.txt"), "x");
    EXPECT_EQ(ReadFile(deep + "/y.txt"), "y");
    EXPECT_FALSE(Exists(B + "/x.txt"));
    EXPECT_EQ(History()->RedoLabel(), QStringLiteral("Move"));
    Redo();
    EXPECT_EQ(ReadFile(B + "/x.txt"), "x");
    EXPECT_FALSE(Exists(deep + "/x.txt"));
}

// The move had to Keep Both and landed as note (2).txt. Its undo puts it back as a/note.txt and
// leaves the file already in b untouched.
TEST_F(UndoTest, ItemMovedUnderAnotherNameGoesBackUnderItsOwn) {
    WriteFile(B + "/note.txt", "there before");
    std::unique_ptr<QMimeData> data(MakeDragMimeData({A + "/note.txt"}));
    // The spy is made before the drop, because the step is recorded only after the conflict is
    // answered below.
    QSignalSpy changed(History(), &TUndoHistory::Changed);
    ASSERT_NE(PerformDrop(data.get(), B, Qt::MoveAction, Parent.get()), nullptr);
    Press("FileConflict", QMessageBox::NoButton, "KeepBoth");
    ASSERT_TRUE(WaitFor([&] { return changed.count() > 0; }, WaitMs));
    ASSERT_EQ(ReadFile(B + "/note (2).txt"), "note");

    Undo();
    EXPECT_EQ(ReadFile(A + "/note.txt"), "note");
    EXPECT_EQ(ReadFile(B + "/note.txt"), "there before");
    EXPECT_FALSE(Exists(B + "/note (2).txt"));
}

// A copy edited since it was made is not trashed without asking. The first undo is cancelled and
// keeps both copy and step; the second is confirmed and trashes the copy.
TEST_F(UndoTest, EditedCopyAsksBeforeItGoesToTheTrash) {
    Drop({A + "/note.txt"}, B, Qt::CopyAction);
    WriteFile(B + "/note.txt", "note, and an edit");

    ASSERT_NE(Start(true), nullptr);
    Press("UndoChanged", QMessageBox::Cancel);
    WaitRun();
    EXPECT_EQ(ReadFile(B + "/note.txt"), "note, and an edit");
    EXPECT_EQ(History()->UndoLabel(), QStringLiteral("Copy"));

    ASSERT_NE(Start(true), nullptr);
    Press("UndoChanged", QMessageBox::Yes);
    WaitRun();
    EXPECT_FALSE(Exists(B + "/note.txt"));
    EXPECT_TRUE(InTrash("note.txt"));
    EXPECT_EQ(ReadFile(A + "/note.txt"), "note");
}

// Mounting needs privilege, so the test is skipped where it fails. The small tmpfs is a separate
// file system where the trash refuses the item, so undo has to ask to delete it outright.
TEST_F(UndoTest, CopyWhereTheTrashRefusesAsksToDeleteForGood) {
    const QByteArray mnt = Temp.Path("mnt");
    ::mkdir(mnt.constData(), 0755);
    if (::mount("tmpfs", mnt.constData(), "tmpfs", 0, "size=4m") != 0)
        GTEST_SKIP() << "no tmpfs can be mounted here: " << strerror(errno);
    // The destructor detaches the mount on every exit from the test, including a failed assertion.
    struct TUnmount {
        QByteArray Path;
        ~TUnmount() { ::umount2(Path.constData(), MNT_DETACH); }
    } unmount{mnt};

    Drop({A + "/note.txt"}, mnt, Qt::CopyAction);
    ASSERT_EQ(ReadFile(mnt + "/note.txt"), "note");

    // No: the copy stays, and so does the step.
    ASSERT_NE(Start(true), nullptr);
    Press("UndoDelete", QMessageBox::Cancel);
    WaitRun();
    EXPECT_EQ(ReadFile(mnt + "/note.txt"), "note");
    EXPECT_EQ(History()->UndoLabel(), QStringLiteral("Copy"));

    ASSERT_NE(Start(true), nullptr);
    Press("UndoDelete", QMessageBox::Yes);
    WaitRun();
    EXPECT_FALSE(Exists(mnt + "/note.txt"));
    EXPECT_EQ(ReadFile(A + "/note.txt"), "note");

    // Deleted for good, the copy is made again from its original.
    EXPECT_EQ(History()->RedoLabel(), QStringLiteral("Copy"));
    // Redo copies again from a/note.txt, which still holds the original.
    Redo();
    EXPECT_EQ(ReadFile(mnt + "/note.txt"), "note");
    EXPECT_EQ(History()->UndoLabel(), QStringLiteral("Copy"));
}

// b/box exists before the copy, and each conflict is answered Replace, so box is merged into it.
// Undo must not take that folder away, or mine.txt would go with it.
TEST_F(UndoTest, MergedFolderIsLeftOutOfTheStep) {
    ::mkdir((B + "/box").constData(), 0755);
    WriteFile(B + "/box/mine.txt", "mine");
    // Made directly rather than through a drop, so the conflict can be answered in code;
    // RecordWhenFinished adds the step once op finishes.
    TFileOperation* op = new TFileOperation(TFileOpKind::Copy, {A + "/box", A + "/note.txt"}, B);
    QObject::connect(op, &TFileOperation::ConflictAsked, op,
                     [op] { op->AnswerConflict(TConflictAnswer::Replace, false); });
    History()->RecordWhenFinished(op, TUndoKind::Copy, QStringLiteral("Copy"));
    QSignalSpy finished(op, &TFileOperation::Finished);
    op->Start();
    ASSERT_TRUE(finished.wait(WaitMs));
    delete op;
    ASSERT_TRUE(Exists(B + "/box/inner.txt"));

    Undo();
    // The merged folder keeps what it had and what came in; the plain copy goes.
    EXPECT_EQ(ReadFile(B + "/box/mine.txt"), "mine");
    EXPECT_EQ(ReadFile(B + "/box/inner.txt"), "inner");
    EXPECT_FALSE(Exists(B + "/note.txt"));
}

// The item menu offers Undo and Redo only when the matching list has a step, and names that step
// in the entry's text.
TEST_F(UndoTest, ItemMenuOffersTheTopStep) {
    TItemMenuContext context;
    context.Pane = Parent.get();
    context.Paths = {A + "/note.txt"};
    context.Folder = A;
    auto entry = [](QMenu* menu, const char* name) -> QAction* {
        for (QAction* a : menu->actions())
            if (a->objectName() == QLatin1String(name))
                return a;
        return nullptr;
    };
    std::unique_ptr<QMenu> menu(BuildItemMenu(context));
    EXPECT_EQ(entry(menu.get(), "Undo"), nullptr);
    EXPECT_EQ(entry(menu.get(), "Redo"), nullptr);

    Drop({A + "/box"}, B, Qt::MoveAction);
    menu.reset(BuildItemMenu(context));
    QAction* undo = entry(menu.get(), "Undo");
    ASSERT_NE(undo, nullptr);
    EXPECT_EQ(undo->text(), QStringLiteral("Undo Move"));
    EXPECT_EQ(entry(menu.get(), "Redo"), nullptr);
    // The triggered undo runs asynchronously, so the wait watches the history and the run together
    // instead of a Finished spy.
    undo->trigger();
    ASSERT_TRUE(WaitFor([] { return History()->CanRedo() && !TUndoRun::Running(); }, WaitMs));
    EXPECT_TRUE(Exists(A + "/box/inner.txt"));
    EXPECT_FALSE(Exists(B + "/box"));

    menu.reset(BuildItemMenu(context));
    EXPECT_EQ(entry(menu.get(), "Undo"), nullptr);
    QAction* redo = entry(menu.get(), "Redo");
    ASSERT_NE(redo, nullptr);
    EXPECT_EQ(redo->text(), QStringLiteral("Redo Move"));
}

// Of 25 steps recorded, only the last MaxSteps (20) are kept. TakeUndo yields them newest first,
// 25 down to 6.
TEST_F(UndoTest, ListKeepsTheLastTwentyAndANewStepEndsTheRedos) {
    for (int i = 1; i <= 25; ++i)
        History()->Record({QString::number(i), {{TUndoKind::Create, {}, A + "/x"}}});
    QStringList labels;
    while (auto step = History()->TakeUndo()) labels << step->Label;
    ASSERT_EQ(labels.size(), TUndoHistory::MaxSteps);
    EXPECT_EQ(labels.first(), QStringLiteral("25"));
    EXPECT_EQ(labels.last(), QStringLiteral("6"));

    History()->PushRedo({QStringLiteral("r"), {{TUndoKind::Create, {}, A + "/x"}}});
    EXPECT_TRUE(History()->CanRedo());
    // Recording a new step empties the redo list.
    History()->Record({QStringLiteral("new"), {{TUndoKind::Create, {}, A + "/x"}}});
    EXPECT_FALSE(History()->CanRedo());
    // A step with nothing in it is no step.
    History()->Record({QStringLiteral("empty"), {}});
    EXPECT_EQ(History()->UndoLabel(), QStringLiteral("new"));
}

// While the first undo waits at its conflict question, a second Undo returns null and the step
// below it stays untouched.
TEST_F(UndoTest, SecondUndoWaitsForTheFirst) {
    Drop({A + "/note.txt"}, B, Qt::MoveAction);
    Drop({A + "/box"}, B, Qt::MoveAction);
    WriteFile(A + "/box", "taken");  // the first undo stops at its question
    ASSERT_NE(Start(true), nullptr);
    ASSERT_TRUE(WaitFor([] { return Shown("FileConflict") != nullptr; }, WaitMs));
    EXPECT_EQ(TUndoRun::Undo(Parent.get()), nullptr);
    EXPECT_TRUE(Exists(B + "/note.txt")) << "the step below waits";
    // Cancelling keeps the box step on the undo list, so Move is still the top label.
    Press("FileConflict", QMessageBox::NoButton, "Cancel");
    WaitRun();
    EXPECT_EQ(History()->UndoLabel(), QStringLiteral("Move"));
}
}  // namespace
