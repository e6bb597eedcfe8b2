// The active pane is plain to see: it follows the keyboard focus into a pane's views or path
// box, stays with the pane last used when the focus leaves the panes, and only that pane shows
// the cue.
#include <QAbstractItemView>
#include <QApplication>
#include <QTest>

#include "shell/pane/ExplorerCombobox.h"
#include "support/MainWindowFixture.h"

namespace {

using ActivePaneCue = TMainWindowTest;

TEST_F(ActivePaneCue, FollowsTheFocusAndStaysWithTheLastUsedPane) {
    TMain& main = Create();
    main.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&main));
    main.activateWindow();
    auto onlyCue = [&](TVirtualExplorerListviewEx* active) {
        for (TVirtualExplorerListviewEx* pane : PaneList)
            if (pane->ActiveCue() != (pane == active))
                return false;
        return main.ActivePane() == active;
    };
    EXPECT_TRUE(onlyCue(main.LV11));

    struct TCase {
        const char* Name;
        QWidget* Focus;
        TVirtualExplorerListviewEx* Pane;
    };
    const TCase cases[] = {
        {"the second pane's items", main.LV12->CurrentView(), main.LV12},
        {"the path box of the fourth", main.CB21, main.LV21},
        {"the last pane's items", main.LV23->CurrentView(), main.LV23},
        {"back to the first", main.LV11->CurrentView(), main.LV11},
    };
    for (const TCase& c : cases) {
        c.Focus->setFocus(Qt::MouseFocusReason);
        EXPECT_TRUE(QTest::qWaitFor([&] { return onlyCue(c.Pane); }, 5000)) << c.Name;
        EXPECT_EQ(main.LastUsedPane, c.Pane) << c.Name;
    }

    // The focus leaves every pane: the last one used stays the active one.
    main.LV22->CurrentView()->setFocus(Qt::MouseFocusReason);
    ASSERT_TRUE(QTest::qWaitFor([&] { return onlyCue(main.LV22); }, 5000));
    if (QWidget* focus = QApplication::focusWidget())
        focus->clearFocus();
    QTest::qWait(20);
    EXPECT_TRUE(onlyCue(main.LV22));
}
}  // namespace
