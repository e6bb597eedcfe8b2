/*
 * Exercises the file item menu, its Delete keys, the properties dialog and drag-and-drop decisions
 * against real folders on disk. A process-wide fake desktop is built before main so that GIO sees
 * private XDG folders: a private trash and two fake text/plain editors whose launches are written
 * to a file. Each case gets a fresh temporary folder holding note.txt, a name that is not UTF-8
 * and a subfolder box, plus a named pane widget and an emptied undo history. File operations
 * finish later, so their results are polled with WaitFor rather than checked right after a
 * trigger.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QSignalSpy>
#include <QTest>
#include <cstdlib>

#include "shell/fileops/Trash.h"
#include "shell/fileops/UndoHistory.h"
#include "shell/ui/Clipboard.h"
#include "shell/ui/DragDrop.h"
#include "shell/ui/ItemMenu.h"
#include "shell/ui/PropertiesDialog.h"
#include "support/FileOpTestSupport.h"
#include "support/WaitFor.h"

namespace {
// GIO reads the XDG folders once: a private trash and a private set of applications, set up
// before the first GIO call. Two fake editors for text/plain, the first the default; each
// writes the arguments it was started with into a file.
struct TDesktop {
    // Root is set by the lambda before the constructor body runs, so the folder exists when the
    // subfolders below are made; mkdtemp fills in the XXXXXX in place.
    QByteArray Root = [] {
        QByteArray pattern = "/tmp/gridfold-desktop-XXXXXX";
        ::mkdtemp(pattern.data());
        return pattern;
    }();
    TDesktop() {
        // "/system" becomes XDG_DATA_DIRS, so the host's installed applications stay out of sight
        // and only the MIME database linked into it is found.
        for (const char* d : {"/data", "/data/applications", "/config", "/system"})
            ::mkdir((Root + d).constData(), 0755);
        ::setenv("XDG_DATA_HOME", (Root + "/data").constData(), 1);
        ::setenv("XDG_CONFIG_HOME", (Root + "/config").constData(), 1);
        // The system's MIME database, but none of its applications.
        ::symlink("/usr/share/mime", (Root + "/system/mime").constData());
        ::setenv("XDG_DATA_DIRS", (Root + "/system").constData(), 1);
        // The editor writes each argument on its own line into Root/launched, so a launch with one
        // file leaves exactly that path plus a newline, which the OpenWith case compares byte for
        // byte.
        WriteFile(Root + "/editor.sh",
                  "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"" + Root + "/launched\"\n", 0755);
        for (const char* id : {"fake-a", "fake-b"})
            WriteFile(Root + "/data/applications/" + id + ".desktop",
                      "[Desktop Entry]\nType=Application\nName=" + QByteArray(id) +
                          "\nExec=" + Root + "/editor.sh %F\nMimeType=text/plain;\n");
        // The cache lists fake-b before fake-a while mimeapps.list makes fake-a the default, so
        // the expected order fake-a, fake-b shows the default coming first rather than the cache
        // order.
        WriteFile(Root + "/data/applications/mimeinfo.cache",
                  "[MIME Cache]\ntext/plain=fake-b.desktop;fake-a.desktop;\n");
        WriteFile(Root + "/config/mimeapps.list",
                  "[Default Applications]\ntext/plain=fake-a.desktop\n");
    }
    ~TDesktop() { RemoveAll(Root); }
};
// Constructed during static initialisation so that the environment is in place before any test or
// GIO code reads it; the atexit handler deletes it, which removes Root.
TDesktop* Desktop = new TDesktop;  // before main, before any GIO call
const int CleanUp = std::atexit([] { delete Desktop; });

// Gives the object names of the non-separator entries, taking the submenu's object name for an
// entry that opens one, so a menu's layout compares as a plain list.
QStringList EntryNames(const QMenu* menu) {
    QStringList names;
    for (QAction* a : menu->actions())
        if (!a->isSeparator())
            names << (a->menu() ? a->menu()->objectName() : a->objectName());
    return names;
}

template <typename T>
T* FindTopLevel(const QString& objectName) {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == objectName && w->isVisible())
            if (auto* t = qobject_cast<T*>(w))
                return t;
    return nullptr;
}

class ItemMenuTest : public ::testing::Test {
protected:
    void SetUp() override {
        Folder = Temp.Path();
        WriteFile(Folder + "/note.txt", "note");
        // The byte 0xff makes this name invalid UTF-8, so paths must travel as raw bytes.
        WriteFile(Folder + "/other \xff.txt", "other");
        ::mkdir((Folder + "/box").constData(), 0755);
        Pane.setObjectName("Pane");
        // The undo list is the program's: a step of an earlier case would add its entries.
        TUndoHistory::Instance()->Clear();
    }
    // Rename is left unset here; a case that wants the Rename entry assigns its own callback.
    TItemMenuContext Context(const QList<QByteArray>& paths) {
        TItemMenuContext c;
        c.Pane = &Pane;
        c.Paths = paths;
        c.Folder = Folder;
        return c;
    }
    TByteTempDir Temp;
    QByteArray Folder;
    QWidget Pane;
};

TEST_F(ItemMenuTest, EntriesForItemsAndForTheTrash) {
    TItemMenuContext c = Context({Folder + "/note.txt"});
    std::unique_ptr<QMenu> menu(BuildItemMenu(c));
    // Context leaves Rename unset, and this list has no Rename entry.
    EXPECT_EQ(EntryNames(menu.get()),
              (QStringList{"Open", "OpenWith", "Cut", "Copy", "CopyTo", "MoveTo", "Compress",
                           "CreateLink", "Trash", "Delete", "Properties"}));
    QByteArray renamed;
    c.Paths = {Folder + "/box"};
    // With a Rename callback set, triggering Rename hands it the item's path instead of acting on
    // the file itself.
    c.Rename = [&](const QByteArray& p) { renamed = p; };
    menu.reset(BuildItemMenu(c));
    EXPECT_TRUE(EntryNames(menu.get()).contains("PasteInto")) << "a single folder takes a paste";
    menu->findChild<QAction*>("Rename")->trigger();
    EXPECT_EQ(renamed, Folder + "/box");

    // A real trash operation moves note.txt into the home trash, so a menu built for the trashed
    // copy shows the trash entries, and Restore has to bring the file back with its contents.
    const TOpRun run = RunOp(TFileOpKind::Trash, {Folder + "/note.txt"}, QByteArray());
    ASSERT_TRUE(run.Report.Succeeded()) << run.Report.Summary().toStdString();
    const QByteArray trashed = HomeTrash().Root + "/files/note.txt";
    menu.reset(BuildItemMenu(Context({trashed})));
    EXPECT_EQ(EntryNames(menu.get()),
              (QStringList{"Restore", "Delete", "EmptyTrash", "Properties"}));
    menu->findChild<QAction*>("Restore")->trigger();
    ASSERT_TRUE(WaitFor([&] { return ReadFile(Folder + "/note.txt") == QByteArray("note"); }));
}

TEST_F(ItemMenuTest, OpenWithListsTheDefaultFirstAndLaunchesWithRawNames) {
    const QByteArray item = Folder + "/other \xff.txt";
    std::unique_ptr<QMenu> menu(BuildItemMenu(Context({item})));
    QMenu* openWith = menu->findChild<QMenu*>("OpenWith");
    ASSERT_NE(openWith, nullptr);
    EXPECT_EQ(EntryNames(openWith),
              (QStringList{"fake-a.desktop", "fake-b.desktop", "OtherApplication"}));
    ::unlink((Desktop->Root + "/launched").constData());
    openWith->findChild<QAction*>("fake-b.desktop")->trigger();
    ASSERT_TRUE(WaitFor([&] { return ReadFile(Desktop->Root + "/launched") == item + '\n'; }));
}

TEST_F(ItemMenuTest, ClipboardEntriesAndPasteIntoFolder) {
    std::unique_ptr<QMenu> menu(BuildItemMenu(Context({Folder + "/note.txt"})));
    // Copy puts the path on the file clipboard; PasteInto on the single folder box then copies
    // note.txt into it.
    menu->findChild<QAction*>("Copy")->trigger();
    EXPECT_EQ(TFileClipboard::Instance()->Contents().Paths,
              QList<QByteArray>{Folder + "/note.txt"});
    menu.reset(BuildItemMenu(Context({Folder + "/box"})));
    QAction* paste = menu->findChild<QAction*>("PasteInto");
    ASSERT_TRUE(paste->isEnabled());
    paste->trigger();
    ASSERT_TRUE(WaitFor([&] { return ReadFile(Folder + "/box/note.txt") == QByteArray("note"); }));
    // Clearing the system clipboard keeps this case's copied path from reaching later cases.
    QApplication::clipboard()->clear();
}

TEST_F(ItemMenuTest, DeleteKeysTrashOrDeleteAfterConfirmation) {
    QKeyEvent del(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier);
    // A plain Delete trashes at once without asking.
    ASSERT_TRUE(HandleItemKey(Context({Folder + "/note.txt"}), &del));
    ASSERT_TRUE(WaitFor([&] { return !Exists(Folder + "/note.txt"); }));
    EXPECT_TRUE(Exists(HomeTrash().Root + "/files/note.txt"));

    QKeyEvent shiftDel(QEvent::KeyPress, Qt::Key_Delete, Qt::ShiftModifier);
    // Shift+Delete asks in a ConfirmDelete box each time: Cancel must leave box in place, Yes must
    // remove it.
    for (QMessageBox::StandardButton answer : {QMessageBox::Cancel, QMessageBox::Yes}) {
        ASSERT_TRUE(HandleItemKey(Context({Folder + "/box"}), &shiftDel));
        ASSERT_TRUE(WaitFor([&] { return FindTopLevel<QMessageBox>("ConfirmDelete"); }));
        QMessageBox* box = FindTopLevel<QMessageBox>("ConfirmDelete");
        QTest::mouseClick(box->button(answer), Qt::LeftButton);
        if (answer == QMessageBox::Cancel) {
            // The short pause gives any deletion that had started time to act before the check.
            QTest::qWait(50);
            EXPECT_TRUE(Exists(Folder + "/box")) << "nothing without a yes";
        } else {
            ASSERT_TRUE(WaitFor([&] { return !Exists(Folder + "/box"); }));
        }
    }
    // Empties the shared home trash of the note trashed at the start of this case.
    RunOp(TFileOpKind::EmptyTrash, {}, QByteArray());
}

TEST_F(ItemMenuTest, PropertiesCountFolderOnAWorker) {
    ::mkdir((Folder + "/box/inner").constData(), 0700);
    WriteFile(Folder + "/box/inner/x", QByteArray(1000, 'x'));
    WriteFile(Folder + "/box/y", QByteArray(500, 'y'));
    ::symlink("box/y", (Folder + "/link").constData());
    TPropertiesDialog dialog({Folder + "/box"}, &Pane);
    QSignalSpy done(&dialog, &TPropertiesDialog::CountingFinished);
    ASSERT_TRUE(done.wait(10000));
    EXPECT_EQ(dialog.Shown().Files, 2);
    EXPECT_EQ(dialog.Shown().Folders, 1);
    EXPECT_EQ(dialog.Shown().Bytes, 1500);
    EXPECT_EQ(dialog.findChild<QLabel*>("Name")->text(), "box");
    // box was made with mode 0755 in SetUp, which reads rwxr-xr-x.
    EXPECT_TRUE(dialog.findChild<QLabel*>("Permissions")->text().startsWith("rwxr-xr-x"));

    TPropertiesDialog link({Folder + "/link"}, &Pane);
    QSignalSpy linkDone(&link, &TPropertiesDialog::CountingFinished);
    ASSERT_TRUE(linkDone.wait(10000));
    // The target is shown as stored in the link, relative, not resolved.
    EXPECT_EQ(link.findChild<QLabel*>("LinkTarget")->text(), "box/y");
}

TEST_F(ItemMenuTest, DropActionFollowsModifiersAndFileSystems) {
    const QByteArray a = Folder + "/note.txt", box = Folder + "/box";
    // /dev/shm is taken to be another file system than the temporary folder, so a plain drop there
    // copies instead of moving.
    TByteTempDir shm("/dev/shm");
    struct TCase {
        QList<QByteArray> Sources;
        QByteArray Target;
        Qt::KeyboardModifiers Mods;
        Qt::DropAction Expect;
    };
    // Plain drops move within one file system and copy across; Shift forces a move, Ctrl a copy,
    // Ctrl+Shift a link. A folder onto itself, a folder into its own subfolder, or a file into the
    // folder it already lies in (with or without a trailing slash) is ignored unless Ctrl asks for
    // a copy; an empty source list is ignored.
    const TCase cases[] = {
        {{a}, box, Qt::NoModifier, Qt::MoveAction},
        {{a}, shm.Path(), Qt::NoModifier, Qt::CopyAction},
        {{a}, shm.Path(), Qt::ShiftModifier, Qt::MoveAction},
        {{a}, box, Qt::ControlModifier, Qt::CopyAction},
        {{a}, box, Qt::ControlModifier | Qt::ShiftModifier, Qt::LinkAction},
        {{box}, box, Qt::ControlModifier, Qt::IgnoreAction},
        {{Folder}, box, Qt::NoModifier, Qt::IgnoreAction},
        {{a}, Folder, Qt::NoModifier, Qt::IgnoreAction},
        {{a}, Folder + '/', Qt::NoModifier, Qt::IgnoreAction},
        {{a}, Folder, Qt::ControlModifier, Qt::CopyAction},
        {{}, box, Qt::NoModifier, Qt::IgnoreAction},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(ChooseDropAction(c.Sources, c.Target, c.Mods), c.Expect)
            << c.Target.constData() << " " << int(c.Mods);

    // The drag data must carry the raw paths back out unchanged; PerformDrop with MoveAction then
    // starts a real move of note.txt into box.
    std::unique_ptr<QMimeData> data(MakeDragMimeData({a}));
    EXPECT_EQ(DroppedPaths(data.get()), QList<QByteArray>{a});
    TFileOperation* op = PerformDrop(data.get(), box, Qt::MoveAction, &Pane);
    ASSERT_NE(op, nullptr);
    ASSERT_TRUE(WaitFor([&] { return ReadFile(box + "/note.txt") == QByteArray("note"); }));
    EXPECT_FALSE(Exists(a));
}
}  // namespace
