// Up buttons, the watch that follows a pane's folder, and the incremental-search comparison.
#include <QDir>
#include <QTest>
#include <QToolButton>

#include "navigation/IncrementalSearch.h"
#include "shell/items/Namespace.h"
#include "shell/pane/ExplorerCombobox.h"
#include "support/MainWindowFixture.h"
#include "support/PaneMoves.h"
#include "support/TempDir.h"
#include "support/WaitFor.h"
#include "toolkit/Timer.h"
#include "toolkit/base/Exceptions.h"

namespace {
// Runs the real main window, with its six panes and change notifier, and checks what its startup
// and navigation handlers leave behind.
class Navigation : public TMainWindowTest {
protected:
    void StartWindow() {
        // Called before Create, as the startup-failure test also does, so what the notifier
        // reports comes from this window's startup.
        FinalizeChangeNotifier();
        TMain& m = Create();
        m.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&m));
        // Panes start in the order LV11, LV12, LV13, LV21, LV22, LV23. The failure test shows
        // this, where pane index 2 is LV13. LV23 being active therefore means every pane has
        // started.
        ASSERT_TRUE(WaitFor([&] { return m.LV23->Active(); }));
    }
    TTempDir Dir;
};
}  // namespace

// A result of 0 means a match: the typed text is a prefix of the name, ignoring case, beyond ASCII
// too. Empty text matches any name, and no typed letter matches an empty name.
TEST(IncrementalSearch, PrefixIgnoringCase) {
    const struct {
        const char16_t* Typed;
        const char16_t* Name;
        bool Match;
    } cases[] = {
        {u"doc", u"Documents", true}, {u"DOC", u"documents", true}, {u"docs", u"Doc", false},
        {u"", u"anything", true},     {u"x", u"Documents", false},  {u"Do", u"Do", true},
        {u"é", u"Élan", true},        {u"a", u"", false},
    };
    for (const auto& c : cases) {
        const int result =
            IncrementalSearchResult(QString::fromUtf16(c.Typed), QString::fromUtf16(c.Name));
        EXPECT_EQ(result == 0, c.Match) << QString::fromUtf16(c.Typed).toStdString() << " / "
                                        << QString::fromUtf16(c.Name).toStdString();
    }
}

TEST_F(Navigation, SearchWithoutANamespaceLeavesTheResult) {
    StartWindow();
    // A value the handler is not expected to produce, so it shows whether the handler wrote
    // anything at all.
    int result = 42;
    Window->ListviewIncrementalSearch(Window->LV11, nullptr, QStringLiteral("a"), result);
    EXPECT_EQ(result, 42);
}

TEST_F(Navigation, StartupConfiguresRegistersAndActivatesEveryPaneOnce) {
    StartWindow();
    TMain& m = *Window;
    // Switching the arrangement with these two clicks after startup must not start the refresh
    // timer again or undo any of the pane settings checked below.
    m.N1x1Click(nullptr);
    m.N2x3Click(nullptr);
    EXPECT_FALSE(m.RefreshTimer->Enabled());
    for (auto* pane : PaneList) {
        SCOPED_TRACE(pane->objectName().toStdString());
        EXPECT_TRUE(pane->Active());
        // vsxList is the configured style. An unconfigured pane stays on vsxReport, as the failure
        // test shows.
        EXPECT_EQ(pane->ViewStyle(), vsxList);
        EXPECT_EQ(pane->PopupMenu(), m.PopupMenu);
        EXPECT_EQ(pane->ExplorerComboBox(), PaneCombos[pane]);
        EXPECT_EQ(PaneCombos[pane]->VirtualExplorerTree(), pane);
        EXPECT_TRUE(PaneCombos[pane]->Active());
        EXPECT_EQ(pane->ThumbsOptions().Highlight, thNone);
        EXPECT_EQ(pane->FontSize(), 9);
        EXPECT_EQ(PaneCombos[pane]->FontSize(), 9);
        const auto& options = pane->TreeOptions();
        EXPECT_EQ(options.VETShellOptions,
                  (TVETShellOptions{toRightAlignSizeColumn, toContextMenus, toDragDrop}));
        EXPECT_EQ(options.VETMiscOptions,
                  (TVETMiscOptions{toBrowseExecuteFolder, toBrowseExecuteFolderShortcut,
                                   toBrowseExecuteZipFolder, toExecuteOnDblClk}));
        EXPECT_TRUE(ChangeNotifier()->IsRegistered(pane));
        EXPECT_TRUE(bool(pane->OnRootChanging));
        // Only LV11 gets an incremental-search handler.
        EXPECT_EQ(bool(pane->OnIncrementalSearch), pane == m.LV11);
    }
    // The special-folder watches are set once, after every pane has started, and in this order.
    EXPECT_EQ(ChangeNotifier()->SpecialFolderWatches(), (QList<int>{0, 5, 46}));
    EXPECT_TRUE(Application().RecordedErrorBoxes().empty());
}

TEST_F(Navigation, FailureDuringStartupLeavesLaterPanesInactiveAndIsNotRetried) {
    // The hook runs for each pane index during the refresh timer's startup. Throwing at index 2
    // stops the startup at LV13.
    TMainTestHooks::InRefreshTimer = [](int paneIndex) {
        if (paneIndex == 2)
            throw EConvertError(QStringLiteral("bad pane"));
    };
    FinalizeChangeNotifier();
    TMain& m = Create();
    m.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&m));
    // Waits for the single error box, then waits 50 ms more to see that no second attempt raises
    // another.
    ASSERT_TRUE(WaitFor([&] { return int(Application().RecordedErrorBoxes().size()) == 1; }));
    QTest::qWait(50);
    EXPECT_EQ(Application().RecordedErrorBoxes().size(), 1u);
    EXPECT_TRUE(m.LV11->Active());
    EXPECT_TRUE(m.LV12->Active());
    for (auto* pane : {m.LV13, m.LV21, m.LV22, m.LV23}) {
        EXPECT_FALSE(pane->Active());
        EXPECT_EQ(pane->ViewStyle(), vsxReport) << "not configured";
        EXPECT_FALSE(ChangeNotifier()->IsRegistered(pane));
    }
    // The special-folder watches are not set when startup stops partway.
    EXPECT_TRUE(ChangeNotifier()->SpecialFolderWatches().isEmpty());
    // The timer is off, so the failed startup is not retried.
    EXPECT_FALSE(m.RefreshTimer->Enabled());
}

TEST_F(Navigation, FormCloseUnregistersThePanesOnly) {
    StartWindow();
    // Closing unregisters the panes from the notifier, but leaves them active and keeps the
    // special-folder watches.
    Window->FormClose(Window.get());
    for (auto* pane : PaneList) {
        EXPECT_FALSE(ChangeNotifier()->IsRegistered(pane));
        EXPECT_TRUE(pane->Active());
    }
    EXPECT_EQ(ChangeNotifier()->SpecialFolderWatches(), (QList<int>{0, 5, 46}));
}

TEST_F(Navigation, UpButtonMovesItsPaneAndTheWatchFollows) {
    StartWindow();
    TMain& m = *Window;
    const QString sub = Dir.MakeFolder("a/b");
    ASSERT_TRUE(BrowseAndWait(m.LV22, sub));
    // Browsing the pane moves its watch to the new folder.
    EXPECT_EQ(ChangeNotifier()->WatchedFolder(m.LV22), sub);
    QTest::mouseClick(m.UP22, Qt::LeftButton);
    // The click only starts the move; WaitMoved waits for the pane to reach its new folder before
    // the checks.
    WaitMoved(m.LV22);
    EXPECT_EQ(m.LV22->RootFolderNamespace()->GetNameForParsing(), Dir.FilePath("a"));
    EXPECT_EQ(ChangeNotifier()->WatchedFolder(m.LV22), Dir.FilePath("a"));
    EXPECT_EQ(m.LV21->RootFolderNamespace()->GetNameForParsing(),
              m.LV23->RootFolderNamespace()->GetNameForParsing())
        << "other panes stay";
}

TEST_F(Navigation, ClicksFromOtherControlsDoNothing) {
    StartWindow();
    TMain& m = *Window;
    QToolButton stranger;
    ASSERT_TRUE(BrowseAndWait(m.LV11, Dir.Path()));
    // PrevFolderClick acts only for a sender that is one of the up buttons. A foreign button, the
    // pane itself and null all leave LV11 where it was.
    m.PrevFolderClick(&stranger);
    m.PrevFolderClick(m.LV11);
    m.PrevFolderClick(nullptr);
    // The map from up buttons to panes still holds one entry for each of the six buttons.
    EXPECT_EQ(UpButtonPanes.size(), 6u);
    EXPECT_EQ(m.LV11->RootFolderNamespace()->GetNameForParsing(), Dir.Path());
}

TEST_F(Navigation, WatchFollowsFoldersAndNothingElse) {
    StartWindow();
    TMain& m = *Window;
    bool allow = true;
    auto folder = TNamespace::FromParsingName(Dir.Path());
    // A folder namespace moves the pane's watch to that folder.
    m.ListviewRootChanging(m.LV13, rfCustomPIDL, nullptr, folder.get(), allow);
    EXPECT_EQ(ChangeNotifier()->WatchedFolder(m.LV13), Dir.Path());
    m.ListviewRootChanging(m.LV13, rfCustomPIDL, nullptr, nullptr, allow);
    EXPECT_EQ(ChangeNotifier()->WatchedFolder(m.LV13), Dir.Path()) << "no namespace: unchanged";
    const QString file = Dir.MakeFile("plain.txt");
    auto notAFolder = TNamespace::FromParsingName(file);
    ASSERT_TRUE(notAFolder);
    allow = false;
    // A namespace that is not a folder clears the watch to an empty path. Allow was true before
    // and false here, and it is never written either way.
    m.ListviewRootChanging(m.LV13, rfCustomPIDL, nullptr, notAFolder.get(), allow);
    EXPECT_EQ(ChangeNotifier()->WatchedFolder(m.LV13), QString());
    EXPECT_FALSE(allow) << "Allow is left as it came";
}

TEST_F(Navigation, UpFromTheRootReachesComputerThenTheDesktopThenStays) {
    StartWindow();
    TMain& m = *Window;
    ASSERT_TRUE(BrowseAndWait(m.LV12, QStringLiteral("/")));
    EXPECT_EQ(ChangeNotifier()->WatchedFolder(m.LV12), QStringLiteral("/"));
    QTest::mouseClick(m.UP12, Qt::LeftButton);
    WaitMoved(m.LV12);
    ASSERT_TRUE(m.LV12->RootFolderNamespace()->IsComputer());
    // Computer has no folder on disk, so its pane watches nothing.
    EXPECT_EQ(ChangeNotifier()->WatchedFolder(m.LV12), QString()) << "a virtual folder";
    QTest::mouseClick(m.UP12, Qt::LeftButton);
    WaitMoved(m.LV12);
    ASSERT_TRUE(m.LV12->RootFolderNamespace()->IsDesktop());
    // The desktop's watched path is taken as it is, and a further Up must change neither the
    // folder nor the watch.
    const QString watched = ChangeNotifier()->WatchedFolder(m.LV12);
    QTest::mouseClick(m.UP12, Qt::LeftButton);
    WaitMoved(m.LV12);
    EXPECT_TRUE(m.LV12->RootFolderNamespace()->IsDesktop());
    EXPECT_EQ(ChangeNotifier()->WatchedFolder(m.LV12), watched);
}

TEST_F(Navigation, AFileCreatedAfterUpShowsInThePane) {
    StartWindow();
    TMain& m = *Window;
    const QString sub = Dir.MakeFolder("up/here");
    ASSERT_TRUE(BrowseAndWait(m.LV21, sub));
    QTest::mouseClick(m.UP21, Qt::LeftButton);
    WaitMoved(m.LV21);
    ASSERT_EQ(m.LV21->RootFolderNamespace()->GetNameForParsing(), Dir.FilePath("up"));
    ASSERT_TRUE(WaitFor([&] { return m.LV21->FindNode(sub) != nullptr; }));
    const QString created = Dir.MakeFile("up/created.txt", "new");
    // Only the watch that moved with the pane can tell it: the pane is never re-read here.
    ASSERT_TRUE(WaitFor([&] { return m.LV21->FindNode(created) != nullptr; }, 5000));
}
