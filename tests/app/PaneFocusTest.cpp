// Where the keyboard is, on the real (offscreen) main window: in the first pane's view at the
// start, and in the view of any pane clicked anywhere, which becomes the active pane.
#include <QAbstractItemView>
#include <QApplication>
#include <QFileInfo>
#include <QHeaderView>
#include <QLineEdit>
#include <QTableView>
#include <QTest>
#include <QToolButton>

#include "settings/SettingsLocation.h"
#include "shell/pane/ExplorerCombobox.h"
#include "shell/pane/PaneStatus.h"
#include "support/MainWindowFixture.h"
#include "support/PaneMoves.h"
#include "support/TempDir.h"
#include "support/WaitFor.h"
#include "toolkit/Timer.h"

namespace {
class PaneFocus : public TMainWindowTest {
protected:
    void SetUp() override {
        TMainWindowTest::SetUp();
        SetExecutablePathForTesting(Settings.FilePath(QStringLiteral("gridfold")));
    }
    void TearDown() override {
        TMainWindowTest::TearDown();
        SetExecutablePathForTesting(std::nullopt);
    }
    static bool Started(TMain& m) {
        return WaitFor([&] { return m.Started() && !m.RefreshTimer->Enabled(); });
    }
    static bool Activate(TMain& m) {
        m.activateWindow();
        return QTest::qWaitForWindowActive(&m);
    }
    static QString FolderOf(TVirtualExplorerListviewEx* pane) {
        WaitMoved(pane);
        return pane->RootFolderNamespace()->GetNameForParsing();
    }
    TTempDir Dir;
    TTempDir Settings;
};
}  // namespace

// The first key typed after the start acts on the first pane's folder, not on its path; however
// the window's activation and the startup follow each other, and whatever view style the first
// pane comes back in.
TEST_F(PaneFocus, TheKeyboardStartsInTheFirstPanesView) {
    struct TCase {
        const char* Name;
        QByteArray Settings;
        bool ActivateBeforeStartup;
    };
    const TCase cases[] = {
        {"activated at once", "", true},
        {"activated after the startup", "", false},
        {"first pane in details", "[LV11]\nViewStyle=3\n", false},
        {"first pane in thumbnails, activated at once", "[LV11]\nViewStyle=4\n", true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        Settings.MakeFile(QStringLiteral("gridfold.ini"), c.Settings);
        TMain& m = Create();
        m.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&m));
        if (c.ActivateBeforeStartup) {
            ASSERT_TRUE(Activate(m));
        }
        ASSERT_TRUE(Started(m));
        ASSERT_TRUE(Activate(m));
        EXPECT_TRUE(WaitFor([&] { return QApplication::focusWidget() == m.LV11->CurrentView(); }))
            << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className()
                                            : "no focus");
        EXPECT_EQ(m.ActivePane(), m.LV11);
        const QString path = m.CB11->Text();
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("ab"));
        EXPECT_EQ(m.CB11->Text(), path);
        EXPECT_EQ(m.CB11->findChild<QLineEdit*>()->cursorPosition(), 0);
        Window.reset();
        ResetRegistry();
    }
}

// A press anywhere in a pane (its Up button, its status line, its header, the empty space in
// its view) makes it the active pane and gives its view the focus, before the click acts: keys
// pressed next act on it.
TEST_F(PaneFocus, AClickAnywhereInAPaneMakesItTheActivePane) {
    const QString deep = Dir.MakeFolder(QStringLiteral("a/b/c"));
    Dir.MakeFile(QStringLiteral("a/b/c/item"));
    TMain& m = Create();
    m.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&m));
    ASSERT_TRUE(Started(m));
    ASSERT_TRUE(Activate(m));
    for (TVirtualExplorerListviewEx* pane : PaneList) ASSERT_TRUE(BrowseAndWait(pane, deep));
    m.LV21->SetViewStyle(vsxReport);
    m.LV11->setFocus(Qt::OtherFocusReason);
    ASSERT_TRUE(WaitFor([&] { return QApplication::focusWidget() == m.LV11->CurrentView(); }));

    // The Up button: the pane goes up, is the active pane, and Backspace takes it up again.
    QTest::mouseClick(m.UP22, Qt::LeftButton);
    EXPECT_EQ(FolderOf(m.LV22), Dir.FilePath(QStringLiteral("a/b")));
    EXPECT_EQ(m.ActivePane(), m.LV22);
    EXPECT_EQ(QApplication::focusWidget(), m.LV22->CurrentView());
    EXPECT_TRUE(m.LV22->ActiveCue());
    EXPECT_FALSE(m.LV11->ActiveCue());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backspace);
    EXPECT_EQ(FolderOf(m.LV22), Dir.FilePath(QStringLiteral("a")));
    EXPECT_EQ(FolderOf(m.LV11), deep);

    struct TCase {
        const char* Name;
        TVirtualExplorerListviewEx* Pane;
        std::function<QWidget*()> Target;
        QPoint At;  // inside the target; null: its centre
    };
    const TCase cases[] = {
        {"status line", m.LV13, [&] { return m.LV13->findChild<TPaneStatusBar*>(); }, {}},
        {"header",
         m.LV21,
         [&] {
             auto* table = qobject_cast<QTableView*>(m.LV21->CurrentView());
             return table ? static_cast<QWidget*>(table->horizontalHeader()) : nullptr;
         },
         {}},
        {"empty space in the view", m.LV23, [&] { return m.LV23->CurrentView()->viewport(); },
         QPoint(20, m.LV23->CurrentView()->viewport()->height() - 10)},
        {"the bar beside the path box", m.LV12, [&] { return m.PD12; }, {}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        m.LV11->setFocus(Qt::OtherFocusReason);
        ASSERT_TRUE(WaitFor([&] { return QApplication::focusWidget() == m.LV11->CurrentView(); }));
        QWidget* target = c.Target();
        ASSERT_NE(target, nullptr);
        ASSERT_TRUE(target->isVisible());
        QTest::mouseClick(target, Qt::LeftButton, Qt::NoModifier,
                          c.At.isNull() ? target->rect().center() : c.At);
        EXPECT_EQ(m.ActivePane(), c.Pane);
        EXPECT_EQ(QApplication::focusWidget(), c.Pane->CurrentView());
        EXPECT_TRUE(c.Pane->ActiveCue());
        // The next key acts on that pane.
        const QString before = FolderOf(c.Pane);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Up, Qt::AltModifier);
        EXPECT_EQ(FolderOf(c.Pane), QFileInfo(before).path());
        EXPECT_EQ(FolderOf(m.LV11), deep);
    }

    // The path box takes the focus itself, for typing.
    QTest::mouseClick(m.CB13->findChild<QLineEdit*>(), Qt::LeftButton);
    EXPECT_TRUE(m.CB13->isAncestorOf(QApplication::focusWidget()));
    EXPECT_EQ(m.ActivePane(), m.LV13);
}
