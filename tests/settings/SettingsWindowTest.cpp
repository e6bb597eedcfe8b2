// The settings file as the main window reads it at startup and writes it on the window manager's
// close request, in a real offscreen window.
#include <gtest/gtest.h>

#include <QtTest/qtestspontaneevent.h>
#include <sys/stat.h>
#include <QAbstractItemView>
#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>

#include "app/MainImpl.h"
#include "layout/panels/PanelWidgets.h"
#include "settings/text/IniFile.h"
#include "settings/text/SettingsLocation.h"
#include "shell/items/Namespace.h"
#include "shell/pane/ExplorerCombobox.h"
#include "shell/pane/ExplorerListview.h"
#include "support/TempDir.h"
#include "support/Unprivileged.h"
#include "support/WaitFor.h"
#include "toolkit/Application.h"
#include "toolkit/Screen.h"
#include "toolkit/Timer.h"

namespace {
// Message number handed to Dispatch in OnlyTheCloseCommandSaves; the parameter that goes with it
// decides whether the window closes and saves.
constexpr unsigned WM_SYSCOMMAND = 274;
// Fixed work area for every test. The first-run window expected below is 1152 x 894 at (64, 50),
// which leaves (1280 - 1152) / 2 = 64 and (994 - 894) / 2 = 50 on each side.
const QRect WorkArea(0, 0, 1280, 994);
// A whole stored view state in hex. Tests cut characters off its end (chopped(4) drops two bytes,
// chopped(6) three) to get a stream that ends too early.
const QString WorkedExample = QStringLiteral(
    "0100000000000000000000000000000000000000000000000000000010000000000200000000000100000000000000"
    "000000000000000000000000000000000500000053007400610074006500");

// An absent or unreadable file gives an empty array, so expectations on its text fail instead of
// crashing.
QByteArray ReadAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Texts of the error boxes recorded since the last Start, which clears the list, so each check
// sees only that run's messages.
QStringList BoxTexts() {
    QStringList texts;
    for (const auto& box : Application().RecordedErrorBoxes()) texts << box.Text;
    return texts;
}

// Each test gets a fresh temporary folder; the executable path is set into it, so the window reads
// and writes the settings file named by IniPath there, unless a test makes that impossible.
class SettingsWindow : public ::testing::Test {
protected:
    // Runs before each test. It sets the screen, the folder's permissions, the executable path and
    // error recording, all of which TearDown undoes.
    void SetUp() override {
        // A fixed work area makes the first-run placement and the splitter sizes the same numbers
        // on any machine.
        TScreen::SetWorkAreaForTesting(WorkArea);
        // Opens the folder to everyone; the tests that need a folder refusing new files chmod it
        // to 0555 themselves, then back to 0777.
        ASSERT_EQ(::chmod(QFile::encodeName(Dir.Path()).constData(), 0777), 0);
        SetExecutablePathForTesting(Dir.FilePath(QStringLiteral("gridfold")));
        // Error boxes are recorded instead of shown, so a failed load or save does not block on a
        // dialog and BoxTexts can read the message.
        Application().RecordErrorBoxes(true);
    }
    // Stop runs first, so the window is destroyed while the overrides it was built with are still
    // in force. Then the frame override and the startup hook set by the frame test are cleared, so
    // later tests start unframed.
    void TearDown() override {
        Stop();
        TScreen::SetFrameMarginsForTesting(nullptr);
        TMainTestHooks::InRefreshTimer = nullptr;
        SetExecutablePathForTesting(std::nullopt);
        TScreen::SetWorkAreaForTesting(std::nullopt);
        Application().RecordErrorBoxes(false);
    }
    // The file beside the executable path set in SetUp, which the window loads on start and writes
    // on an accepted close.
    QString IniPath() const { return Dir.FilePath(QStringLiteral("gridfold.ini")); }
    // Replaces the whole file; the text takes effect at the next Start.
    void WriteIni(const QByteArray& text) { Dir.MakeFile(QStringLiteral("gridfold.ini"), text); }

    // Creates and shows the window and waits for the startup activation, which loads the file.
    TMain* Start() {
        // A previous window is destroyed and the global pane lists emptied first, so PaneList
        // afterwards holds only the new window's panes.
        Stop();
        // Boxes from an earlier run would otherwise show up in this run's BoxTexts.
        Application().ClearRecordedErrorBoxes();
        Window = std::make_unique<TMain>();
        Window->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(Window.get()));
        // EXPECT rather than ASSERT, because gtest's ASSERT macros only work in functions
        // returning void, and this one returns the window.
        EXPECT_TRUE(QTest::qWaitFor([this] { return !Window->RefreshTimer->Enabled(); }));
        return Window.get();
    }
    // Destroys the window, then clears the global lists of panes, combos and up buttons that it
    // filled, so no pointer into the destroyed window stays there for the next Start or a loop
    // over PaneList.
    void Stop() {
        Window.reset();
        PaneList.clear();
        PaneCombos.clear();
        UpButtonPanes.clear();
    }
    // The window manager's close request (title-bar button, Alt+F4): a spontaneous close event.
    // Answers whether the window agreed to close.
    bool CloseFromWindowManager() {
        QCloseEvent event;
        // Marked spontaneous so the window takes it as the window manager's request;
        // OnlyTheCloseCommandSaves shows that a close() from the program does not save.
        QSpontaneKeyEvent::setSpontaneous(&event);
        // notify delivers the event synchronously, so isAccepted already holds the window's answer
        // when it returns.
        QApplication::instance()->notify(Window.get(), &event);
        return event.isAccepted();
    }
    // A key that is absent reads as "<missing>". An expectation of QString() therefore holds only
    // where the key was written with an empty value.
    QString Value(const QString& section, const QString& key) {
        return TIniText(ReadAll(IniPath()))
            .Value(section, key)
            .value_or(QStringLiteral("<missing>"));
    }

    TTempDir Dir;
    std::unique_ptr<TMain> Window;
};

// First run with no file: nothing is read, and the first close writes [Main] and the six pane
// sections, in that order and nothing else.
TEST_F(SettingsWindow, FirstRunLeavesTheWindowAndWritesEverySectionInOrder) {
    TMain* w = Start();
    EXPECT_TRUE(BoxTexts().isEmpty());
    // Starting never creates the file; only the close below does.
    EXPECT_FALSE(QFileInfo::exists(IniPath()));
    EXPECT_EQ(w->LayoutIndex, 4);
    // The window keeps its first-run place; its outer size is the client's plus the frame.
    const QRect frame = w->frameGeometry();
    EXPECT_EQ(frame.topLeft(), QPoint(64, 50));
    // geometry() is the client area, so this is the size the rows and columns below are carved
    // from.
    EXPECT_EQ(w->geometry().size(), QSize(1152, 894));
    for (TVirtualExplorerListviewEx* pane : PaneList) {
        EXPECT_EQ(pane->ViewStyle(), vsxList);
        EXPECT_EQ(pane->FontSize(), 9);
        EXPECT_EQ(pane->Header().Columns().GetItem(pane->Header().SortColumn())->Text(),
                  QStringLiteral("Name"));
    }

    ASSERT_TRUE(CloseFromWindowManager());
    // The file ends in a newline, so the split leaves one empty last element, matched by the ""
    // appended to expected.
    const QList<QByteArray> lines = ReadAll(IniPath()).split('\n');
    // Two rows share the 894-pixel height minus one 3-pixel splitter: row1 = 891 / 2 = 445 and
    // row2 = 891 - 445 = 446.
    const int row1 = (894 - 3) / 2, row2 = 894 - 3 - row1;
    // Three columns share 1152 minus two 3-pixel splitters, 1146: column = 1146 / 3 = 382, and the
    // last takes the rest, 1146 - 764 = 382.
    const int column = (1152 - 2 * 3) / 3, last = 1152 - 2 * 3 - 2 * column;
    QList<QByteArray> expected{"[Main]",
                               "Left=64",
                               "Top=50",
                               "Right=" + QByteArray::number(64 + frame.width()),
                               "Bottom=" + QByteArray::number(50 + frame.height()),
                               "IsMax=No",
                               "R1Height=" + QByteArray::number(row1),
                               "R2Height=" + QByteArray::number(row2),
                               "Layout=4",
                               "TextSize=9"};
    for (const char* section : {"LV11", "LV12", "LV13", "LV21", "LV22", "LV23"}) {
        // LV13 and LV23 are the right-hand column, which takes the remainder width "last".
        const bool right = QByteArray(section).endsWith('3');
        expected << "[" + QByteArray(section) + "]"
                 << "Width=" + QByteArray::number(right ? last : column) << "ViewStyle=2"
                 << "SortColumn=Name"
                 << "ViewState=";
    }
    expected << "";
    ASSERT_EQ(lines.size(), expected.size()) << ReadAll(IniPath()).constData();
    for (qsizetype i = 0; i < lines.size(); ++i) {
        // Only the start and the end of each stored view state are pinned; the bytes between are
        // not compared.
        if (expected[i] == "ViewState=") {
            EXPECT_TRUE(lines[i].startsWith("ViewState=01000000")) << lines[i].constData();
            EXPECT_TRUE(lines[i].endsWith("0500000053007400610074006500")) << lines[i].constData();
        } else {
            EXPECT_EQ(lines[i], expected[i]);
        }
    }
}

// Runs once with "abc" and once with an empty width. Either way the load stops at that key, with
// one box quoting the value, '' for the empty one.
TEST_F(SettingsWindow, AMalformedWidthEndsTheLoadAtThatKey) {
    for (const QByteArray& width : {QByteArray("abc"), QByteArray()}) {
        WriteIni(
            "[LV11]\nWidth=250\nViewStyle=3\n"
            "[LV12]\nWidth=" +
            width +
            "\nViewStyle=0\n"
            "[LV13]\nViewStyle=4\n");
        TMain* w = Start();
        EXPECT_EQ(BoxTexts(), QStringList{QStringLiteral("'%1' is not a valid integer value.")
                                              .arg(QString::fromLatin1(width))});
        // LV11's section comes before the bad key, so its values are applied (ViewStyle=3 is
        // vsxReport).
        EXPECT_EQ(w->HP11->Width(), 250);
        EXPECT_EQ(w->LV11->ViewStyle(), vsxReport);
        // The failed Width left the default column, (1152 - 6) / 3 = 382.
        EXPECT_EQ(w->HP12->Width(), (1152 - 6) / 3);
        // ViewStyle=0 follows the bad Width and is never read, so LV12 keeps the default list
        // style; LV13's section is not reached either.
        EXPECT_EQ(w->LV12->ViewStyle(), vsxList);
        EXPECT_EQ(w->LV13->ViewStyle(), vsxList);
    }
}

// The view state is cut by four hex characters. Its read fails with "Stream read error.", and
// neither the SortColumn after it nor the LV13 section is applied.
TEST_F(SettingsWindow, ACutViewStateFailsBeforeTheSortColumnAndTheLaterPanes) {
    WriteIni("[LV12]\nWidth=300\nViewStyle=3\nViewState=" + WorkedExample.chopped(4).toLatin1() +
             "\nSortColumn=Size\n[LV13]\nViewStyle=0\n");
    TMain* w = Start();
    EXPECT_EQ(BoxTexts(), QStringList{QStringLiteral("Stream read error.")});
    EXPECT_EQ(w->HP12->Width(), 300);
    EXPECT_EQ(w->LV12->ViewStyle(), vsxReport);
    // The sort column stays the default "Name", because SortColumn=Size comes after the failed
    // ViewState.
    EXPECT_EQ(w->LV12->Header().Columns().GetItem(w->LV12->Header().SortColumn())->Text(),
              QStringLiteral("Name"));
    EXPECT_EQ(w->LV13->ViewStyle(), vsxList);

    // A blank value applies no view state and the sort column still follows.
    WriteIni("[LV12]\nViewState= \t \nSortColumn=Size\n");
    w = Start();
    EXPECT_TRUE(BoxTexts().isEmpty());
    EXPECT_EQ(w->LV12->Header().Columns().GetItem(w->LV12->Header().SortColumn())->Text(),
              QStringLiteral("Size"));
}

// Blanks around numbers are trimmed, and a style number outside the five known ones is kept but
// drawn as the list style.
TEST_F(SettingsWindow, BlanksAroundNumbersAndViewStylesOutsideTheFive) {
    WriteIni(
        "[Main]\nLeft=  10 \nTop=\t20\nRight= 810\nBottom=620  \n"
        "[LV12]\nWidth=  300  \nViewStyle=7\n[LV13]\nViewStyle=259\n");
    TMain* w = Start();
    EXPECT_TRUE(BoxTexts().isEmpty());
    EXPECT_EQ(w->HP12->Width(), 300);
    EXPECT_EQ(w->LV12->ShownViewStyle(), vsxList);
    // 259 = 256 + 3, so its low byte is 3, the report style.
    EXPECT_EQ(w->LV13->ViewStyle(), vsxReport);  // the low 8 bits of 259
    // The stored values are the outer frame's edges: 810 - 10 = 800 wide and 620 - 20 = 600 high.
    EXPECT_EQ(w->frameGeometry(), QRect(10, 20, 800, 600));
}

// Only the exact text "Yes" maximizes; "yes" leaves the window normal at its stored edges.
TEST_F(SettingsWindow, OnlyYesExactlyMaximizesAndTheNormalRectangleIsKept) {
    WriteIni("[Main]\nIsMax=yes\nLeft=100\nTop=80\nRight=900\nBottom=700\n");
    TMain* w = Start();
    EXPECT_FALSE(w->isMaximized());
    EXPECT_EQ(w->frameGeometry(), QRect(100, 80, 800, 620));

    WriteIni("[Main]\nIsMax=Yes\nLeft=100\nTop=80\nRight=900\nBottom=700\n");
    w = Start();
    // Waited for, because maximizing may not be done when Start returns.
    EXPECT_TRUE(QTest::qWaitFor([w] { return w->isMaximized(); }));
    ASSERT_TRUE(CloseFromWindowManager());
    // Saving while maximized writes IsMax=Yes together with the normal rectangle, not the
    // maximized one.
    EXPECT_EQ(Value(QStringLiteral("Main"), QStringLiteral("IsMax")), QStringLiteral("Yes"));
    EXPECT_EQ(Value(QStringLiteral("Main"), QStringLiteral("Left")), QStringLiteral("100"));
    EXPECT_EQ(Value(QStringLiteral("Main"), QStringLiteral("Bottom")), QStringLiteral("700"));
    // Restoring brings back the rectangle read from the file, 800 x 620 at (100, 80).
    w->showNormal();
    EXPECT_TRUE(QTest::qWaitFor([w] { return w->frameGeometry() == QRect(100, 80, 800, 620); }))
        << w->frameGeometry().x() << "," << w->frameGeometry().y() << " "
        << w->frameGeometry().width() << "x" << w->frameGeometry().height();
}

// Layout 2 keeps the top row's three panes and hides the second row; a layout value outside the
// five is dropped without a box, and the default 4 stays and is saved.
TEST_F(SettingsWindow, LayoutTwoRunsOneByThreeAndLayoutOutsideTheFiveKeepsTheLayoutInForce) {
    WriteIni("[Main]\nLayout=2\n");
    TMain* w = Start();
    EXPECT_EQ(w->LayoutIndex, 2);
    EXPECT_TRUE(w->HP13->Visible());
    EXPECT_FALSE(w->VP02->Visible());
    EXPECT_FALSE(w->LV21->Active());

    // -1 is out of range: no box, the layout stays 4 and is written back as 4.
    WriteIni("[Main]\nLayout=-1\n");
    w = Start();
    EXPECT_TRUE(BoxTexts().isEmpty());
    EXPECT_EQ(w->LayoutIndex, 4);
    EXPECT_TRUE(w->VP02->Visible());
    ASSERT_TRUE(CloseFromWindowManager());
    EXPECT_EQ(Value(QStringLiteral("Main"), QStringLiteral("Layout")), QStringLiteral("4"));
}

// The save rewrites only its own keys. Comment lines, blank lines, unknown keys and the unknown
// [Extra] section stay where they were.
TEST_F(SettingsWindow, ASaveKeepsCommentsUnknownKeysAndSections) {
    WriteIni(
        "; my settings\n[Main]\nLayout=3\nColour=blue\n\n[Extra]\nKeep=me\n[LV11]\n# "
        "note\nWidth=200\n");
    TMain* w = Start();
    EXPECT_EQ(w->LayoutIndex, 3);
    // With no sort column (-1), SortColumn is written with an empty value.
    w->LV12->Header().SetSortColumn(-1);
    ASSERT_TRUE(CloseFromWindowManager());
    const QByteArray text = ReadAll(IniPath());
    // Keys the save adds to [Main] come after the ones already there, so Left follows Colour=blue.
    EXPECT_TRUE(text.startsWith("; my settings\n[Main]\nLayout=3\nColour=blue\nLeft="))
        << text.constData();
    // In LV11 the new ViewStyle comes after the kept "# note" and Width lines, and the blank line
    // before [Extra] survives.
    EXPECT_TRUE(
        text.contains("TextSize=9\n\n[Extra]\nKeep=me\n[LV11]\n# note\nWidth=200\nViewStyle=2\n"))
        << text.constData();
    EXPECT_EQ(Value(QStringLiteral("LV12"), QStringLiteral("SortColumn")), QString());
}

// Minimize, restore and a near-miss command do not save, and neither does close(); only the close
// command (0xF060) saves and hides the window.
TEST_F(SettingsWindow, OnlyTheCloseCommandSaves) {
    TMain* w = Start();
    w->Dispatch(WM_SYSCOMMAND, 0xF020);  // minimize
    w->Dispatch(WM_SYSCOMMAND, 0xF061);  // the whole word is compared
    w->Dispatch(WM_SYSCOMMAND, 0xF120);  // restore
    EXPECT_FALSE(QFileInfo::exists(IniPath()));
    // A close from the program itself closes without saving.
    EXPECT_TRUE(w->close());
    EXPECT_FALSE(QFileInfo::exists(IniPath()));
    w = Start();
    // The close command runs inside Application().Guard, and the call must report true.
    ASSERT_TRUE(Application().Guard([w] { w->Dispatch(WM_SYSCOMMAND, 0xF060); }));
    EXPECT_TRUE(QFileInfo::exists(IniPath()));
    EXPECT_FALSE(w->isVisible());
}

TEST_F(SettingsWindow, AReadOnlyFolderWithTheFileRefusesTheSaveAndTheWindowStaysOpen) {
    WriteIni("[Main]\nLeft=30\n");
    const QByteArray before = ReadAll(IniPath());
    TMain* w = Start();
    EXPECT_EQ(w->frameGeometry().left(), 30);
    // Folder 0555 and file 0444: neither a new file nor a write in place is possible.
    ASSERT_EQ(::chmod(QFile::encodeName(Dir.Path()).constData(), 0555), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(IniPath()).constData(), 0444), 0);
    {
        // The checks run inside this scope, with TUnprivileged in effect, and Effective() must
        // report true for them to go on.
        TUnprivileged unprivileged;
        ASSERT_TRUE(unprivileged.Effective());
        // The first refused save keeps the window open and shows the message naming the file.
        EXPECT_FALSE(CloseFromWindowManager());
        EXPECT_EQ(BoxTexts(), QStringList{QStringLiteral("Unable to write to %1.").arg(IniPath())});
        EXPECT_EQ(ReadAll(IniPath()), before);
        EXPECT_TRUE(w->isVisible());
        // The next close request is not refused again: the window closes, saving nothing.
        Application().ClearRecordedErrorBoxes();
        // A second request closes without trying the save again, so no new box appears.
        EXPECT_TRUE(CloseFromWindowManager());
        EXPECT_TRUE(BoxTexts().isEmpty());
    }
    EXPECT_EQ(ReadAll(IniPath()), before);
    // The folder is opened again so the temporary folder can be removed; deleting an entry needs
    // write permission on its folder.
    ASSERT_EQ(::chmod(QFile::encodeName(Dir.Path()).constData(), 0777), 0);
}

// A file that cannot be written, or a directory in its place: the first close is refused with the
// message and the window stays open; the next close closes it and saves nothing.
TEST_F(SettingsWindow, ARefusedSaveKeepsTheWindowOpenOnceThenTheNextCloseCloses) {
    // Two ways the save is refused: a read-only file, or a directory where the file should be.
    struct TCase {
        const char* What;
        bool Directory;
    };
    for (const TCase c : {TCase{"read-only file", false}, TCase{"directory", true}}) {
        SCOPED_TRACE(c.What);
        // Clears the previous case's file or directory; remove handles the file and
        // removeRecursively the directory.
        QFile::remove(IniPath());
        QDir(IniPath()).removeRecursively();
        if (c.Directory) {
            ASSERT_TRUE(QDir().mkdir(IniPath()));
        } else {
            WriteIni("[Main]\nLayout=3\n");
            ASSERT_EQ(::chmod(QFile::encodeName(IniPath()).constData(), 0444), 0);
        }
        // Dropped at the end of each iteration, so every case starts and closes its window under
        // its own TUnprivileged.
        TUnprivileged unprivileged;
        ASSERT_TRUE(unprivileged.Effective());
        TMain* w = Start();
        EXPECT_TRUE(BoxTexts().isEmpty());
        // A directory in the file's place reads as no file, so the default layout 4 stays; the
        // read-only file still loads its Layout=3.
        EXPECT_EQ(w->LayoutIndex, c.Directory ? 4 : 3);
        EXPECT_FALSE(CloseFromWindowManager());
        EXPECT_EQ(BoxTexts(), QStringList{QStringLiteral("Unable to write to %1.").arg(IniPath())});
        EXPECT_TRUE(w->isVisible());
        Application().ClearRecordedErrorBoxes();
        EXPECT_TRUE(CloseFromWindowManager());
        EXPECT_TRUE(BoxTexts().isEmpty());
        // The directory is left in place, and the read-only file keeps its text byte for byte.
        EXPECT_EQ(QFileInfo(IniPath()).isDir(), c.Directory);
        if (!c.Directory) {
            EXPECT_EQ(ReadAll(IniPath()), QByteArray("[Main]\nLayout=3\n"));
        }
    }
}

// A FIFO named like the settings file would block open() until a writer came: it reads as absent
// (no wait), and it is never written, also when reached through a symbolic link.
TEST_F(SettingsWindow, AFifoAsTheSettingsFileReadsAsAbsentAndIsNeverWritten) {
    // A second FIFO, named "pipe", that the symbolic link case points to.
    const QByteArray fifo = QFile::encodeName(Dir.FilePath(QStringLiteral("pipe")));
    ASSERT_EQ(::mkfifo(fifo.constData(), 0666), 0);
    for (const bool throughLink : {false, true}) {
        SCOPED_TRACE(throughLink ? "symbolic link to a FIFO" : "FIFO");
        QFile::remove(IniPath());
        if (throughLink)
            ASSERT_EQ(::symlink(fifo.constData(), QFile::encodeName(IniPath()).constData()), 0);
        else
            ASSERT_EQ(::mkfifo(QFile::encodeName(IniPath()).constData(), 0666), 0);
        TMain* w = Start();
        EXPECT_TRUE(BoxTexts().isEmpty());
        EXPECT_EQ(w->LayoutIndex, 4);
        // Saving to a FIFO is refused with the usual message; the next request closes.
        EXPECT_FALSE(CloseFromWindowManager());
        EXPECT_EQ(BoxTexts(), QStringList{QStringLiteral("Unable to write to %1.").arg(IniPath())});
        EXPECT_TRUE(CloseFromWindowManager());
        struct stat st;
        // lstat looks at the name itself, which is still the link in the link case.
        ASSERT_EQ(::lstat(QFile::encodeName(IniPath()).constData(), &st), 0);
        EXPECT_EQ(S_ISLNK(st.st_mode), throughLink);
        // stat follows the link; the end point is still a FIFO, so nothing replaced it.
        ASSERT_EQ(::stat(QFile::encodeName(IniPath()).constData(), &st), 0);
        EXPECT_TRUE(S_ISFIFO(st.st_mode));
    }
}

// A link to a regular file is followed both for the load (Layout=3) and for the save.
TEST_F(SettingsWindow, ASymbolicLinkToARegularFileIsReadAndItsTargetWritten) {
    const QString target = Dir.MakeFile(QStringLiteral("real.ini"), "[Main]\nLayout=3\n");
    ASSERT_EQ(
        ::symlink(QFile::encodeName(target).constData(), QFile::encodeName(IniPath()).constData()),
        0);
    TMain* w = Start();
    EXPECT_EQ(w->LayoutIndex, 3);
    ASSERT_TRUE(CloseFromWindowManager());
    // The link survives the save instead of being replaced by a regular file.
    EXPECT_TRUE(QFileInfo(IniPath()).isSymLink());
    // TextSize comes only from the save, so finding it in the target shows the target was written.
    EXPECT_EQ(TIniText(ReadAll(target)).Value(QStringLiteral("Main"), QStringLiteral("TextSize")),
              QStringLiteral("9"));
}

// The folder refuses new files, so the temporary file and rename cannot be made; the file itself
// may be written, and is, in place.
TEST_F(SettingsWindow, AWritableFileInAReadOnlyFolderIsSavedInPlace) {
    WriteIni("[Main]\nLayout=3\n[LV11]\nWidth=200\n");
    // The file itself stays writable (0666) while the folder below is made 0555.
    ASSERT_EQ(::chmod(QFile::encodeName(IniPath()).constData(), 0666), 0);
    struct stat before;
    // The inode recorded here is compared after the save to show the file was written in place
    // rather than replaced.
    ASSERT_EQ(::stat(QFile::encodeName(IniPath()).constData(), &before), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(Dir.Path()).constData(), 0555), 0);
    {
        TUnprivileged unprivileged;
        ASSERT_TRUE(unprivileged.Effective());
        TMain* w = Start();
        // A change the save must carry: vsxReport is written as 3.
        w->LV11->SetViewStyle(vsxReport);
        EXPECT_TRUE(CloseFromWindowManager());
        EXPECT_TRUE(BoxTexts().isEmpty());
    }
    ASSERT_EQ(::chmod(QFile::encodeName(Dir.Path()).constData(), 0777), 0);
    struct stat after;
    ASSERT_EQ(::stat(QFile::encodeName(IniPath()).constData(), &after), 0);
    // Same inode: the contents were rewritten in the same file, since a new file could not be made
    // in the folder.
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(Value(QStringLiteral("LV11"), QStringLiteral("ViewStyle")), QStringLiteral("3"));
    EXPECT_EQ(Value(QStringLiteral("Main"), QStringLiteral("Layout")), QStringLiteral("3"));
    // The view state, the last value written, ends the file, so the write was not cut short.
    EXPECT_TRUE(ReadAll(IniPath()).endsWith("0500000053007400610074006500\n"));
    // QDir::Hidden also lists dot files, so no leftover temporary file of any name stays beside
    // the settings file.
    EXPECT_EQ(QDir(Dir.Path()).entryList(QDir::Files | QDir::Hidden), QStringList{"gridfold.ini"});
}

// A value that stops the load leaves the rest of the file unread; the close that follows writes
// the defaults, but first keeps the file as it was beside it. Only the first save after a failed
// load does so; the next failed load replaces the copy.
TEST_F(SettingsWindow, ADamagedValueIsKeptBesideTheFileBeforeTheNextSave) {
    // The copy of a damaged file sits beside it, under its name plus ".bad".
    const QString bad = IniPath() + QStringLiteral(".bad");
    // Two damaged files: a bad number in [Main], and a view state cut by six hex characters. The
    // second case's failed load replaces the copy the first one left.
    const struct {
        QByteArray Text;
        QString Message;
    } cases[] = {
        {"[Main]\nLeft=80x\nLayout=2\n[LV12]\nWidth=321\nSortColumn=Size\n",
         QStringLiteral("'80x' is not a valid integer value.")},
        {"[Main]\nLayout=2\n[LV12]\nWidth=321\nViewState=" + WorkedExample.chopped(6).toLatin1() +
             "\nSortColumn=Size\n[LV13]\nViewStyle=3\n",
         QStringLiteral("Stream read error.")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Message.toStdString());
        WriteIni(c.Text);
        Start();
        EXPECT_EQ(BoxTexts(), QStringList{c.Message});
        ASSERT_TRUE(CloseFromWindowManager());
        // The copy holds the damaged text byte for byte, while the file itself now holds the
        // defaults written over it.
        EXPECT_EQ(ReadAll(bad), c.Text);
        EXPECT_NE(ReadAll(IniPath()), c.Text);
        // A good load and close leave the copy alone.
        Start();
        EXPECT_TRUE(BoxTexts().isEmpty());
        ASSERT_TRUE(CloseFromWindowManager());
        EXPECT_EQ(ReadAll(bad), c.Text);
    }
}

// When the copy cannot be made (the folder refuses new files), the file is not written over: the
// save is refused, and the next close closes without saving.
TEST_F(SettingsWindow, ADamagedFileWhoseCopyCannotBeMadeIsNotWrittenOver) {
    const QByteArray text = "[Main]\nLeft=80x\n[LV11]\nWidth=200\n";
    WriteIni(text);
    // File writable and folder 0555, so the file could be written in place but the ".bad" copy
    // cannot be created.
    ASSERT_EQ(::chmod(QFile::encodeName(IniPath()).constData(), 0666), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(Dir.Path()).constData(), 0555), 0);
    {
        TUnprivileged unprivileged;
        ASSERT_TRUE(unprivileged.Effective());
        TMain* w = Start();
        EXPECT_EQ(BoxTexts(), QStringList{QStringLiteral("'80x' is not a valid integer value.")});
        Application().ClearRecordedErrorBoxes();
        EXPECT_FALSE(CloseFromWindowManager());
        // The message names the copy that could not be made, not the settings file.
        EXPECT_EQ(BoxTexts(),
                  QStringList{QStringLiteral("Unable to write to %1.bad.").arg(IniPath())});
        EXPECT_TRUE(w->isVisible());
        EXPECT_TRUE(CloseFromWindowManager());
    }
    ASSERT_EQ(::chmod(QFile::encodeName(Dir.Path()).constData(), 0777), 0);
    // The damaged text is still there and no copy exists: the failed copy stopped the save before
    // any write.
    EXPECT_EQ(ReadAll(IniPath()), text);
    EXPECT_FALSE(QFileInfo::exists(IniPath() + QStringLiteral(".bad")));
}

// The message quotes only the first 100 characters of the value, followed by an ellipsis.
TEST_F(SettingsWindow, AMillionDigitValueFailsWithItsFirstHundredCharactersQuoted) {
    const QByteArray digits(1000000, '7');
    WriteIni("[LV11]\nWidth=" + digits + "\n");
    Start();
    EXPECT_EQ(BoxTexts(), QStringList{QStringLiteral("'%1…' is not a valid integer value.")
                                          .arg(QString::fromLatin1(digits.left(100)))});
}

// Numbers the panes cannot draw are kept as they were read: the pane shows something drawable,
// the menu marks and the next save see the number.
TEST_F(SettingsWindow, ATextSizeOfZeroAndAViewStyleOutsideTheFiveAreWrittenBackAsRead) {
    // Values the panes cannot draw (TextSize=0, style 7) are kept as read, while style 259 is kept
    // as its low byte.
    WriteIni("[Main]\nTextSize=0\n[LV12]\nViewStyle=7\n[LV13]\nViewStyle=259\n");
    TMain* w = Start();
    EXPECT_TRUE(BoxTexts().isEmpty());
    for (TVirtualExplorerListviewEx* pane : PaneList) {
        // The pane keeps 0 as its setting but draws with a positive point size.
        EXPECT_EQ(pane->FontSize(), 0);
        EXPECT_GT(pane->font().pointSize(), 0);
    }
    EXPECT_EQ(int(w->LV12->ViewStyle()), 7);
    // Style 7 is drawn as the list style, while ViewStyle() still reports 7.
    EXPECT_EQ(w->LV12->ShownViewStyle(), vsxList);
    ASSERT_TRUE(CloseFromWindowManager());
    EXPECT_EQ(Value(QStringLiteral("Main"), QStringLiteral("TextSize")), QStringLiteral("0"));
    EXPECT_EQ(Value(QStringLiteral("LV12"), QStringLiteral("ViewStyle")), QStringLiteral("7"));
    // 259 was kept as its low byte, 3, so that is what is written.
    EXPECT_EQ(Value(QStringLiteral("LV13"), QStringLiteral("ViewStyle")), QStringLiteral("3"));
}

// Folder 0555 with no settings file: the file name moves to the user's config folder, found
// through HOME, which the test points into a fresh folder.
TEST_F(SettingsWindow, AReadOnlyFolderWithoutTheFileSavesInTheUserConfigFolder) {
    TTempDir home;
    ASSERT_EQ(::chmod(QFile::encodeName(home.Path()).constData(), 0777), 0);
    const QByteArray oldHome = qgetenv("HOME");
    // QStandardPaths takes the config folder from HOME, so the per-user file lands inside the
    // temporary home.
    qputenv("HOME", QFile::encodeName(home.Path()));
    ASSERT_EQ(::chmod(QFile::encodeName(Dir.Path()).constData(), 0555), 0);
    QString perUser;
    {
        TUnprivileged unprivileged;
        ASSERT_TRUE(unprivileged.Effective());
        // The file name is asked for while unprivileged with the folder read-only, the state in
        // which the window chooses its file.
        perUser = TMain::SettingsFileName();
        Start();
        EXPECT_TRUE(CloseFromWindowManager());
        // The window is destroyed inside the scope, so its whole life is spent unprivileged.
        Stop();
    }
    ASSERT_EQ(::chmod(QFile::encodeName(Dir.Path()).constData(), 0777), 0);
    // HOME is restored before the expected path is built, which is why the old HOME is swapped for
    // the temporary one in the line below.
    qputenv("HOME", oldHome);
    EXPECT_EQ(perUser, QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation)
                               .replace(QFile::decodeName(oldHome), home.Path()) +
                           QStringLiteral("/gridfold.ini"));
    EXPECT_TRUE(BoxTexts().isEmpty());
    // Nothing was written beside the executable; the per-user file holds the save.
    EXPECT_FALSE(QFileInfo::exists(IniPath()));
    EXPECT_TRUE(TIniText(ReadAll(perUser)).Value(QStringLiteral("Main"), QStringLiteral("Layout")));
}

// Stored edges that cannot place the window fall back to the first-run place, except an off-screen
// rectangle, which keeps its size and is pulled into the work area.
TEST_F(SettingsWindow, StoredEdgesThatMakeNoPlacementPlaceTheWindowAsAFirstRunDoes) {
    // Where the window stands without a settings file.
    const QRect firstRun = Start()->frameGeometry();
    ASSERT_EQ(firstRun.topLeft(), QPoint(64, 50));
    struct TCase {
        const char* Name;
        QByteArray Edges;
        QRect Window;
    };
    // inverted has Right < Left; empty has zero height; overflowing spans 2147483647 + 2147483648,
    // which no int width holds; huge is 3000 wide on a 1280-wide work area.
    const TCase cases[] = {
        {"inverted", "Left=100\nTop=80\nRight=50\nBottom=700\n", firstRun},
        {"empty", "Left=100\nTop=80\nRight=900\nBottom=80\n", firstRun},
        {"overflowing", "Left=-2147483648\nTop=80\nRight=2147483647\nBottom=700\n", firstRun},
        {"huge", "Left=0\nTop=0\nRight=3000\nBottom=700\n", firstRun},
        // Off every screen: it keeps its size and comes back into the work area.
        {"off-screen", "Left=5000\nTop=100\nRight=5800\nBottom=700\n", QRect(480, 100, 800, 600)},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        WriteIni("[Main]\n" + c.Edges);
        TMain* w = Start();
        EXPECT_TRUE(BoxTexts().isEmpty());
        // For the off-screen case, x becomes 1280 - 800 = 480 so the 800-pixel window ends at the
        // work area's right edge, and y stays 100.
        EXPECT_EQ(w->frameGeometry(), c.Window);
        // What is saved comes back the same on the next run.
        ASSERT_TRUE(CloseFromWindowManager());
        // Right and Bottom are saved as left + width and top + height, so the saved edges give
        // back the same rectangle.
        EXPECT_EQ(Value(QStringLiteral("Main"), QStringLiteral("Left")),
                  QString::number(c.Window.left()));
        EXPECT_EQ(Value(QStringLiteral("Main"), QStringLiteral("Top")),
                  QString::number(c.Window.top()));
        EXPECT_EQ(Value(QStringLiteral("Main"), QStringLiteral("Right")),
                  QString::number(c.Window.left() + c.Window.width()));
        EXPECT_EQ(Value(QStringLiteral("Main"), QStringLiteral("Bottom")),
                  QString::number(c.Window.top() + c.Window.height()));
    }
}

// Whether the fake window manager has framed the window yet.
bool Framed = false;

TEST_F(SettingsWindow, FirstRunRowsAreEvenOverTheClientAreaThatTheFrameLeaves) {
    // A frame that leaves a 1144 x 867 client area in the first run's 1152 x 894 window.
    const QMargins frame(4, 23, 4, 4);
    // The margins apply only once Framed is set, so each case picks the moment the frame appears.
    TScreen::SetFrameMarginsForTesting(
        [frame](const QWidget*) { return Framed ? frame : QMargins(); });
    struct TCase {
        const char* Name;
        // Installed as the startup hook, called with a pane index during the startup that loads
        // the settings.
        void (*FrameAtStartup)(int pane);
        QSize Client;
    };
    const TCase cases[] = {
        // The window manager frames the window only after the startup has loaded the settings,
        // and takes the frame out of the window's outer size.
        {"framed after the load",
         [](int pane) {
             // Only the first call schedules it, and singleShot(0) runs it after the current
             // startup work, so the frame arrives after the load.
             if (pane == 0)
                 QTimer::singleShot(0, [] { Framed = true; });
         },
         QSize(1144, 867)},
        // Framed before the load: the load keeps the client area and the frame goes around it.
        {"framed before the load", [](int) { Framed = true; }, QSize(1152, 894)},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // Each case starts unframed, whatever the previous case left.
        Framed = false;
        TMainTestHooks::InRefreshTimer = c.FrameAtStartup;
        TMain* w = Start();
        // The client size can settle after Start returns, so it is waited for.
        ASSERT_TRUE(WaitFor([&] { return QSize(w->ClientWidth(), w->ClientHeight()) == c.Client; }))
            << w->ClientWidth() << " x " << w->ClientHeight();
        // Framed after the load: (1144 - 6) / 3 = 379 and (867 - 3) / 2 = 432. Framed before it:
        // 382 and 445.
        const int column = (c.Client.width() - 2 * 3) / 3;
        const int row = (c.Client.height() - 3) / 2;
        EXPECT_EQ(w->HP11->Width(), column);
        EXPECT_EQ(w->HP12->Width(), column);
        // The last column takes the rest: 1144 - 6 - 758 = 380 in the first case.
        EXPECT_EQ(w->HP13->Width(), c.Client.width() - 2 * 3 - 2 * column);
        EXPECT_EQ(w->VP01->Height(), row);
        EXPECT_EQ(w->VP02->Height(), c.Client.height() - 3 - row);

        ASSERT_TRUE(CloseFromWindowManager());
        EXPECT_EQ(Value(QStringLiteral("Main"), QStringLiteral("R1Height")), QString::number(row));
        EXPECT_EQ(Value(QStringLiteral("Main"), QStringLiteral("R2Height")),
                  QString::number(c.Client.height() - 3 - row));
        EXPECT_EQ(Value(QStringLiteral("LV12"), QStringLiteral("Width")), QString::number(column));
        // Removed so the next case is again a first run.
        QFile::remove(IniPath());
    }
}

// Each pane's hidden-item choice: a section of its own after the panes' sections, read after
// their load; any value but "Hidden" shows hidden items.
TEST_F(SettingsWindow, HiddenItemChoicesSurviveARestartInASectionOfTheirOwn) {
    TMain* w = Start();
    w->LV12->SetShowHiddenItems(false);
    w->LV23->SetShowHiddenItems(false);
    ASSERT_TRUE(CloseFromWindowManager());
    const QByteArray text = ReadAll(IniPath());
    // All six panes are listed in pane order, hidden or not, at the end of the file.
    ASSERT_TRUE(
        text.endsWith("[HiddenItems]\nLV11=Shown\nLV12=Hidden\nLV13=Shown\nLV21=Shown\n"
                      "LV22=Shown\nLV23=Hidden\n"))
        << text.constData();
    // The section comes after the last pane section.
    EXPECT_LT(text.indexOf("[LV23]"), text.indexOf("[HiddenItems]"));

    w = Start();
    for (TVirtualExplorerListviewEx* pane : PaneList)
        EXPECT_EQ(pane->ShowHiddenItems(), pane != w->LV12 && pane != w->LV23)
            << pane->objectName().toStdString();
    // Shown again, the choice is written as shown.
    w->LV12->SetShowHiddenItems(true);
    w->LV23->SetShowHiddenItems(true);
    ASSERT_TRUE(CloseFromWindowManager());
    EXPECT_EQ(Value(QStringLiteral("HiddenItems"), QStringLiteral("LV12")),
              QStringLiteral("Shown"));
    w = Start();
    for (TVirtualExplorerListviewEx* pane : PaneList) EXPECT_TRUE(pane->ShowHiddenItems());
}

// The hidden-item choices never stop the load and never raise a box; only the exact value
// "Hidden", blanks trimmed, hides a pane.
TEST_F(SettingsWindow, DamagedHiddenItemChoicesShowAndNeverStopTheLoad) {
    const struct {
        const char* What;
        QByteArray Text;
        bool Lv11Shows;
        bool Lv13Shows;
        QStringList Boxes;
    } cases[] = {
        {"damaged values",
         "[LV11]\nViewStyle=3\n[HiddenItems]\nLV11=hidden\nLV12=\xff\xfe\nLV13=Hidden\n",
         true,
         false,
         {}},
        {"a key twice and blanks",
         "[HiddenItems]\nLV11 =  Hidden  \nLV11=Shown\nLV13=Hidden \n",
         false,
         false,
         {}},
        {"a section before the panes' ones",
         "[HiddenItems]\nLV13=Hidden\n[LV11]\nViewStyle=3\n",
         true,
         false,
         {}},
        // The panes' load ends at a malformed width; the choices are read all the same.
        {"a failed load",
         "[LV11]\nWidth=abc\n[HiddenItems]\nLV13=Hidden\n",
         true,
         false,
         {QStringLiteral("'abc' is not a valid integer value.")}},
        {"binary junk",
         QByteArray("[HiddenItems]\n") + QByteArray("\0\0\x01=Hidden\n", 10) + "LV13\n",
         true,
         true,
         {}},
    };
    // Cases: "hidden" in lower case and junk bytes show. Of two LV11 keys the first, "Hidden" with
    // its blanks trimmed, wins. A [HiddenItems] section before the pane sections, or after a
    // failed pane load, is still read. In the binary case the 10-byte slice stops before its
    // newline, so the line runs on into "LV13": the key is junk, the value "HiddenLV13", and LV13
    // shows.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        WriteIni(c.Text);
        TMain* w = Start();
        EXPECT_EQ(BoxTexts(), c.Boxes);
        EXPECT_EQ(w->LV11->ShowHiddenItems(), c.Lv11Shows);
        EXPECT_TRUE(w->LV12->ShowHiddenItems());
        EXPECT_EQ(w->LV13->ShowHiddenItems(), c.Lv13Shows);
        // Where LV11 has ViewStyle=3, the pane load still ran next to the hidden-item choices.
        if (c.Text.contains("ViewStyle=3")) {
            EXPECT_EQ(w->LV11->ViewStyle(), vsxReport);
        }
        Stop();
    }
}
}  // namespace

namespace {
// An empty text when no column is sorted (-1), which GetItem is never asked for.
QString SortCaption(TVirtualExplorerListviewEx* pane) {
    const int column = pane->Header().SortColumn();
    return column >= 0 ? pane->Header().Columns().GetItem(column)->Text() : QString();
}
}  // namespace

// A pane closed on search results saves the searched folder's sort column and direction, not the
// results' own sort, and reopens on that folder.
TEST_F(SettingsWindow, APaneClosedOnSearchResultsKeepsTheFolderSearchedAndItsSort) {
    const QString tree = Dir.FilePath(QStringLiteral("tree"));
    // Both names contain "alp", so the search below finds two results, one of them in a subfolder.
    Dir.MakeFile(QStringLiteral("tree/alpha.txt"), "a");
    Dir.MakeFile(QStringLiteral("tree/sub/alpine.txt"), "bb");
    TMain* w = Start();
    TVirtualExplorerListviewEx* pane = w->LV11;
    ASSERT_TRUE(pane->BrowseTo(tree));
    ASSERT_TRUE(WaitFor(
        [&] { return pane->RootFolderNamespace()->GetNameForParsing() == tree && !pane->Busy(); }));
    // Column 1 is set on the header and the tree sorted by it, descending; in the folder view that
    // column is "Size".
    pane->Header().SetSortColumn(1);
    pane->Header().SetSortDirection(sdDescending);
    pane->SortTree(1, sdDescending, false);
    ASSERT_EQ(SortCaption(pane), QStringLiteral("Size"));
    pane->CurrentView()->setFocus();
    // Ctrl+F moves focus to the search name field, which the typing below goes into.
    QTest::keyClick(pane->CurrentView(), Qt::Key_F, Qt::ControlModifier);
    QWidget* name = QApplication::focusWidget();
    ASSERT_NE(name, nullptr);
    QTest::keyClicks(name, QStringLiteral("alp"));
    QTest::keyClick(name, Qt::Key_Return);
    ASSERT_TRUE(WaitFor([&] {
        return pane->RootFolderNamespace()->IsSearchResults() && !pane->Busy() &&
               pane->CurrentView()->model()->rowCount() == 2;
    }));
    // The results take the sort by its caption, and are sorted by their own column after.
    EXPECT_EQ(SortCaption(pane), QStringLiteral("Size"));
    // Column 1 in the results view is "Folder", so sorting the results changes their own sort
    // only.
    pane->Header().SetSortColumn(1);
    pane->Header().SetSortDirection(sdAscending);
    pane->SortTree(1, sdAscending, false);
    ASSERT_EQ(SortCaption(pane), QStringLiteral("Folder"));

    ASSERT_TRUE(CloseFromWindowManager());
    // The saved SortColumn is the folder's "Size", not the results' "Folder".
    EXPECT_EQ(Value(QStringLiteral("LV11"), QStringLiteral("SortColumn")), QStringLiteral("Size"));
    // The direction has a section of its own, keyed by pane, and holds the folder's descending
    // order.
    EXPECT_EQ(Value(QStringLiteral("SortDirection"), QStringLiteral("LV11")),
              QStringLiteral("Descending"));
    // The next start shows the folder searched, sorted as it was there.
    w = Start();
    pane = w->LV11;
    // The next start opens the searched folder itself, not the results.
    ASSERT_TRUE(WaitFor(
        [&] { return pane->RootFolderNamespace()->GetNameForParsing() == tree && !pane->Busy(); }));
    EXPECT_FALSE(pane->RootFolderNamespace()->IsSearchResults());
    EXPECT_EQ(SortCaption(pane), QStringLiteral("Size"));
    EXPECT_EQ(pane->Header().SortDirection(), sdDescending);
}
