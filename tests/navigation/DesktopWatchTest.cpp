// The main window's panes on the desktop hear of changes in the desktop folder from the first
// start on, whether they start there or are brought back there by the saved view state, and a
// pane on Trash follows a Delete made in another pane. Real window, real notifier, a private home.
#include <sys/stat.h>

#include <QAbstractItemView>
#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
#include <QTest>
#include <cstdlib>

#include "settings/text/SettingsLocation.h"
#include "shell/fileops/Trash.h"
#include "shell/items/Namespace.h"
#include "shell/items/ShellPaths.h"
#include "shell/listing/ChangeNotifier.h"
#include "support/MainWindowFixture.h"
#include "support/PaneMoves.h"
#include "support/TempDir.h"
#include "support/WaitFor.h"
#include "toolkit/Timer.h"

namespace {
// GIO and Qt's desktop folder read HOME (GIO once): a private home with a desktop and a trash,
// set before the first GIO call. Qt's test mode reads no user-dirs.dirs, so the desktop is
// $HOME/Desktop.
struct TPrivateHome {
    QByteArray Root = [] {
        QByteArray pattern = "/tmp/gridfold-desktop-XXXXXX";
        ::mkdtemp(pattern.data());
        return pattern;
    }();
    TPrivateHome() {
        ::mkdir((Root + "/Desktop").constData(), 0700);
        ::setenv("HOME", Root.constData(), 1);
        ::setenv("XDG_DATA_HOME", (Root + "/data").constData(), 1);
    }
    ~TPrivateHome() { QDir(QFile::decodeName(Root)).removeRecursively(); }
};
TPrivateHome* Home = new TPrivateHome;  // before main, before any GIO call
const int CleanUp = std::atexit([] { delete Home; });

class DesktopWatch : public TMainWindowTest {
protected:
    void SetUp() override {
        TMainWindowTest::SetUp();
        SetExecutablePathForTesting(Program.FilePath(QStringLiteral("gridfold")));
        ASSERT_EQ(ShellPaths::Desktop(), Home->Root + "/Desktop");
    }
    void TearDown() override {
        QGuiApplication::clipboard()->clear();
        TMainWindowTest::TearDown();
        FinalizeChangeNotifier();
        SetExecutablePathForTesting(std::nullopt);
        QDir(QFile::decodeName(Home->Root + "/Desktop")).removeRecursively();
        ::mkdir((Home->Root + "/Desktop").constData(), 0700);
        QDir(QFile::decodeName(HomeTrash().Root)).removeRecursively();
    }

    TMain& StartWindow() {
        FinalizeChangeNotifier();
        TMain& m = Create();
        m.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&m));
        EXPECT_TRUE(WaitFor([&] { return !m.RefreshTimer->Enabled() && m.LV23->Active(); }));
        return m;
    }
    void StopWindow() {
        Window.reset();
        ResetRegistry();
    }
    static QString OnDesktop(const QString& name) {
        return QFile::decodeName(Home->Root + "/Desktop/") + name;
    }
    static QString MakeDesktopFile(const QString& name) {
        QFile f(OnDesktop(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("desktop item");
        return f.fileName();
    }
    // Every pane lists (or none lists) the item at path.
    static bool AllPanesList(const QString& path, bool listed) {
        for (TVirtualExplorerListviewEx* pane : PaneList)
            if ((pane->FindNode(path) != nullptr) != listed)
                return false;
        return true;
    }
    static void SelectOnly(TVirtualExplorerListviewEx* pane, const QString& path) {
        PVirtualNode node = pane->FindNode(path);
        ASSERT_NE(node, nullptr) << path.toStdString();
        pane->ClearSelection();
        pane->SetSelected(node, true);
        pane->SetFocusedNode(node);
        pane->CurrentView()->setFocus();
    }

    TTempDir Program;
    TTempDir Dir;
};

TEST_F(DesktopWatch, FirstStartWatchesTheDesktopInEveryPane) {
    StartWindow();
    for (TVirtualExplorerListviewEx* pane : PaneList) {
        ASSERT_TRUE(pane->RootFolderNamespace()->IsDesktop());
        // The folder a pane starts on is looked at on a worker before the handler hears of it.
        EXPECT_TRUE(WaitFor([&] {
            return ChangeNotifier()->WatchedFolder(pane) == OnDesktop(QString()).chopped(1);
        })) << pane->objectName().toStdString();
    }
    const QString created = MakeDesktopFile(QStringLiteral("created after the start.txt"));
    // Nothing re-reads the panes here: only their watch can tell them.
    EXPECT_TRUE(WaitFor([&] { return AllPanesList(created, true); }));
}

TEST_F(DesktopWatch, PanesBroughtBackToTheDesktopWatchIt) {
    TMain& first = StartWindow();
    first.SaveSettings();
    StopWindow();
    StartWindow();
    for (TVirtualExplorerListviewEx* pane : PaneList)
        ASSERT_TRUE(pane->RootFolderNamespace()->IsDesktop());
    const QString created = MakeDesktopFile(QStringLiteral("after a restart.txt"));
    EXPECT_TRUE(WaitFor([&] { return AllPanesList(created, true); }));
}

TEST_F(DesktopWatch, DesktopPanesFollowACutAndPasteElsewhere) {
    const QString moving = MakeDesktopFile(QStringLiteral("moving.txt"));
    TMain& m = StartWindow();
    ASSERT_TRUE(WaitFor([&] { return m.LV11->FindNode(moving) != nullptr; }));
    ASSERT_TRUE(BrowseAndWait(m.LV12, Dir.Path()));
    SelectOnly(m.LV11, moving);
    QTest::keyClick(m.LV11->CurrentView(), Qt::Key_X, Qt::ControlModifier);
    m.LV12->PasteFromClipboard();
    ASSERT_TRUE(WaitFor([&] { return QFile::exists(Dir.FilePath("moving.txt")); }));
    EXPECT_TRUE(WaitFor([&] {
        for (TVirtualExplorerListviewEx* pane : PaneList)
            if (pane != m.LV12 && pane->FindNode(moving))
                return false;
        return true;
    }));
    EXPECT_TRUE(WaitFor([&] { return m.LV12->FindNode(Dir.FilePath("moving.txt")) != nullptr; }));
}

TEST_F(DesktopWatch, TrashPaneFollowsADeleteInAnotherPane) {
    const QString doomed = Dir.MakeFile(QStringLiteral("doomed.txt"), "bye");
    TMain& m = StartWindow();
    ASSERT_TRUE(BrowseAndWait(m.LV13, TrashParsingName));
    ASSERT_TRUE(BrowseAndWait(m.LV12, Dir.Path()));
    ASSERT_TRUE(WaitFor([&] { return m.LV12->FindNode(doomed) != nullptr; }));
    SelectOnly(m.LV12, doomed);
    QTest::keyClick(m.LV12->CurrentView(), Qt::Key_Delete);
    ASSERT_TRUE(WaitFor([&] { return !QFile::exists(doomed); }));
    const QString trashed = QFile::decodeName(HomeTrash().Root + "/files/doomed.txt");
    EXPECT_TRUE(WaitFor([&] { return m.LV13->FindNode(trashed) != nullptr; }));
    EXPECT_TRUE(WaitFor([&] { return m.LV12->FindNode(doomed) == nullptr; }));
}
}  // namespace
