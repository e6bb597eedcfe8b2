// The active pane: the focused pane, else the last used one while it is shown, else the first;
// and the shown panes that follow it.
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>

#include "shell/pane/ExplorerCombobox.h"
#include "support/MainWindowFixture.h"

namespace {
// Adds a window that is shown and active, and a focus step that waits until the focus has landed.
class ActivePane : public TMainWindowTest {
protected:
    TMain& CreateShown() {
        TMain& m = Create();
        m.show();
        m.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&m));
        return m;
    }
    // A widget with a focus proxy hands the focus on, so either one holding it counts as focused.
    static void Focus(QWidget* w) {
        w->setFocus(Qt::OtherFocusReason);
        QTRY_VERIFY(w->hasFocus() || (w->focusProxy() && w->focusProxy()->hasFocus()));
    }
};

// Object names let the expected orders read as pane names.
QStringList Names(const std::vector<TVirtualExplorerListviewEx*>& panes) {
    QStringList names;
    for (auto* p : panes) names << p->objectName();
    return names;
}
}  // namespace

// Before any pane has had the focus, LastUsedPane is null and the first pane stands in.
TEST_F(ActivePane, FirstPaneUntilAnyPaneIsUsed) {
    TMain& m = Create();
    EXPECT_EQ(m.ActivePane(), m.LV11);
    EXPECT_EQ(m.LastUsedPane, nullptr);
}

TEST_F(ActivePane, FollowingPanesAreTheShownOnesInRegistryOrderWrappingRound) {
    struct TCase {
        int Layout;
        const char* From;
        QStringList Expected;
    };
    // Layout indexes the layouts array below, from 0 for 1x1 to 4 for 2x3. Each expected list
    // starts at From, runs through the panes that layout shows in order, and wraps round: in 2x2
    // (3) from LV21 it goes LV21, LV22, then back to LV11, LV12.
    const TCase cases[] = {
        {4, "LV11", {"LV11", "LV12", "LV13", "LV21", "LV22", "LV23"}},
        {4, "LV13", {"LV13", "LV21", "LV22", "LV23", "LV11", "LV12"}},
        {4, "LV23", {"LV23", "LV11", "LV12", "LV13", "LV21", "LV22"}},
        {3, "LV21", {"LV21", "LV22", "LV11", "LV12"}},
        {2, "LV12", {"LV12", "LV13", "LV11"}},
        {1, "LV11", {"LV11", "LV12"}},
        {0, "LV11", {"LV11"}},
    };
    TMain& m = Create();
    // Member-function pointers let each case pick its layout by index; the sender argument is
    // passed as null.
    void (TMain::*layouts[])(QObject*) = {&TMain::N1x1Click, &TMain::N1x2Click, &TMain::N1x3Click,
                                          &TMain::N2x2Click, &TMain::N2x3Click};
    for (const TCase& c : cases) {
        (m.*layouts[c.Layout])(nullptr);
        auto* from = m.findChild<TVirtualExplorerListviewEx*>(QString::fromLatin1(c.From));
        EXPECT_EQ(Names(m.FollowingPanes(from)), c.Expected) << c.Layout << " " << c.From;
    }
    // With no pane to start from, no panes follow.
    EXPECT_TRUE(m.FollowingPanes(nullptr).empty());
}

TEST_F(ActivePane, FollowsTheFocusAndKeepsTheLastUsedPaneWhenTheFocusLeavesThePanes) {
    TMain& m = CreateShown();
    // Counts ActivePaneChanged emissions, so each step can check whether the active pane really
    // changed.
    QSignalSpy changed(&m, &TMain::ActivePaneChanged);
    // A widget inside the window but outside every pane, to move the focus to.
    auto* elsewhere = new QLineEdit(&m);
    elsewhere->show();

    Focus(m.LV22);
    EXPECT_EQ(m.ActivePane(), m.LV22);
    EXPECT_EQ(m.LastUsedPane, m.LV22);
    EXPECT_EQ(changed.count(), 1);

    // The focus leaving the panes keeps the last used pane active and emits no change.
    Focus(elsewhere);
    EXPECT_EQ(m.ActivePane(), m.LV22) << "no pane has the focus: the last used one";
    EXPECT_EQ(changed.count(), 1);

    // The path box counts as its pane.
    Focus(m.CB13);
    EXPECT_EQ(m.ActivePane(), m.LV13);
    EXPECT_EQ(m.LastUsedPane, m.LV13);
    EXPECT_EQ(changed.count(), 2);
}

TEST_F(ActivePane, LastUsedPaneHiddenByTheLayoutGivesWayToTheFirst) {
    TMain& m = CreateShown();
    auto* elsewhere = new QLineEdit(&m);
    elsewhere->show();
    Focus(m.LV23);
    Focus(elsewhere);
    // 1x2 hides LV23 while it is still the last used pane, so the first pane stands in. 2x3 shows
    // LV23 again, and it is active once more without a new focus.
    m.N1x2Click(nullptr);
    EXPECT_EQ(m.LastUsedPane, m.LV23);
    EXPECT_EQ(m.ActivePane(), m.LV11);
    m.N2x3Click(nullptr);
    EXPECT_EQ(m.ActivePane(), m.LV23);
}
