// The five layouts, Autosize and the column coupling on the real main window.
#include <QCoreApplication>
#include <QTest>
#include <map>

#include "layout/panels/PanelWidgets.h"
#include "support/MainWindowFixture.h"

namespace {
using TSizes = std::map<std::string, int>;

// This snapshot covers the six host widths keyed by object name, both row heights and the client
// size. Tests compare two snapshots to see whether anything moved.
TSizes Sizes(TMain& m) {
    TSizes s;
    for (TPanel* p : {m.HP11, m.HP12, m.HP13, m.HP21, m.HP22, m.HP23})
        s[p->objectName().toStdString()] = p->Width();
    s["VP01"] = m.VP01->Height();
    s["VP02"] = m.VP02->Height();
    s["ClientWidth"] = m.ClientWidth();
    s["ClientHeight"] = m.ClientHeight();
    return s;
}

// Tag holds each panel's remembered size, which a layout returns to; it may differ from the
// current size.
TSizes Tags(TMain& m) {
    TSizes s;
    for (TPanel* p : {m.HP11, m.HP12, m.HP13, m.HP21, m.HP22, m.HP23, m.VP01, m.VP02})
        s[p->objectName().toStdString()] = p->Tag();
    return s;
}

// Indexes 0 to 4 match LayoutIndex for 1x1, 1x2, 1x3, 2x2 and 2x3. Any other index runs no layout.
void RunLayout(TMain& m, int index) {
    switch (index) {
        case 0:
            m.N1x1Click(nullptr);
            break;
        case 1:
            m.N1x2Click(nullptr);
            break;
        case 2:
            m.N1x3Click(nullptr);
            break;
        case 3:
            m.N2x2Click(nullptr);
            break;
        case 4:
            m.N2x3Click(nullptr);
            break;
    }
}

class LayoutEngine : public TMainWindowTest {};
}  // namespace

// Two 3-pixel splitters take 6 pixels, so w = (1152 - 6) / 3 = 382, and the third column gets 1152
// - 764 - 6 = 382. One row splitter gives h = (894 - 3) / 2 = 445, and VP02 gets 894 - 445 - 3 =
// 446. The Tags record these sizes.
TEST_F(LayoutEngine, FormCreateEvensOutTwoByThreeAndRemembersIt) {
    TMain& m = Create();
    EXPECT_EQ(m.LayoutIndex, 4);
    // 1280 x 994 work area: a 1152 x 894 client area (no frame before the window is shown).
    EXPECT_EQ(m.ClientWidth(), 1152);
    EXPECT_EQ(m.ClientHeight(), 894);
    const int w = (1152 - 6) / 3, h = (894 - 3) / 2;
    EXPECT_EQ(m.HP11->Width(), w);
    EXPECT_EQ(m.HP12->Width(), w);
    EXPECT_EQ(m.HP13->Width(), 1152 - 2 * w - 6);
    EXPECT_EQ(m.HP21->Width(), w);
    EXPECT_EQ(m.HP22->Width(), w);
    EXPECT_EQ(m.VP01->Height(), h);
    EXPECT_EQ(m.VP02->Height(), 894 - h - 3);
    EXPECT_EQ(Tags(m), (TSizes{{"HP11", w},
                               {"HP12", w},
                               {"HP13", 1152 - 2 * w - 6},
                               {"HP21", w},
                               {"HP22", w},
                               {"HP23", 1152 - 2 * w - 6},
                               {"VP01", h},
                               {"VP02", 894 - h - 3}}));
}

// In 1x2 at width 1000, HP11 = (1000 - 3) / 2 = 498 and HP12 takes the rest, 499. In three columns
// each is (1000 - 6) / 3 = 331 and HP13 gets 332. The rows get (700 - 3) / 2 = 348, and VP02 gets
// 349. In the 1 x 1 case, (1 - 3) / 2 also truncates to -1.
TEST_F(LayoutEngine, AutosizeInEveryLayout) {
    struct TCase {
        int Layout, ClientWidth, ClientHeight;
        int HP11, HP12, HP13, HP21, VP01;
    };
    // Expected -1 for a panel the layout hides and whose size is then not asserted.
    const TCase cases[] = {
        {1, 1000, 700, 498, 499, -1, 498, -1},
        {2, 1000, 700, 331, 331, 332, 331, -1},
        {3, 1000, 700, 498, 499, -1, 498, 348},
        {4, 1000, 700, 331, 331, 332, 331, 348},
        // Thinner than its splitters: (1 - 6) / 3 truncates toward zero.
        {4, 1, 1, -1, -1, -1, -1, -1},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Layout);
        // Each case starts on a fresh fixture and window, so sizes and Tags from the previous case
        // carry nothing over.
        TearDown();
        SetUp();
        TMain& m = Create();
        RunLayout(m, c.Layout);
        m.SetClientWidth(c.ClientWidth);
        m.SetClientHeight(c.ClientHeight);
        m.MIAutosizeClick(nullptr);
        if (c.ClientWidth == 1) {
            EXPECT_EQ(m.HP11->Width(), -1);
            EXPECT_EQ(m.HP12->Width(), -1);
            EXPECT_EQ(m.HP21->Width(), -1);
            EXPECT_EQ(m.HP22->Width(), -1);
            EXPECT_EQ(m.VP01->Height(), -1);
            continue;
        }
        EXPECT_EQ(m.HP11->Width(), c.HP11);
        EXPECT_EQ(m.HP12->Width(), c.HP12);
        if (c.HP13 >= 0) {
            EXPECT_EQ(m.HP13->Width(), c.HP13);
        }
        EXPECT_EQ(m.HP21->Width(), c.HP21) << "row 2 follows row 1";
        if (c.VP01 >= 0) {
            EXPECT_EQ(m.VP01->Height(), c.VP01);
            EXPECT_EQ(m.VP02->Height(), 700 - 3 - c.VP01);
        }
    }
}

// With one pane there is nothing to share out, so every width, height and the client size stay as
// they were.
TEST_F(LayoutEngine, AutosizeInOneByOneChangesNothing) {
    TMain& m = Create();
    m.N1x1Click(nullptr);
    const TSizes before = Sizes(m);
    m.MIAutosizeClick(nullptr);
    EXPECT_EQ(Sizes(m), before);
}

// 1x1 shrinks the client area to HP11's width and VP01's height and deactivates the hidden panes.
// Going back to 2x3 restores every size from the Tags and reactivates all six panes.
TEST_F(LayoutEngine, LayoutRoundTripRestoresWindowAndPanels) {
    TMain& m = Create();
    const TSizes before = Sizes(m);
    m.N1x1Click(nullptr);
    EXPECT_EQ(m.LayoutIndex, 0);
    EXPECT_EQ(m.ClientWidth(), before.at("HP11"));
    EXPECT_EQ(m.ClientHeight(), before.at("VP01"));
    EXPECT_FALSE(m.LV12->Active());
    EXPECT_TRUE(m.LV11->Active());
    m.N2x3Click(nullptr);
    EXPECT_EQ(Sizes(m), before);
    for (auto* pane : {m.LV11, m.LV12, m.LV13, m.LV21, m.LV22, m.LV23}) EXPECT_TRUE(pane->Active());
}

// The new width stays on HP11 when the layout changes. The other panels come back at their Tags,
// so the window grows by exactly 100.
TEST_F(LayoutEngine, WideningInOneByOneKeepsTheNewWidthAndGrowsTheWindow) {
    TMain& m = Create();
    const TSizes before = Sizes(m);
    m.N1x1Click(nullptr);
    m.SetClientWidth(m.ClientWidth() + 100);  // as the user resizing the window
    EXPECT_EQ(m.HP11->Width(), before.at("HP11") + 100);
    EXPECT_EQ(m.HP11->Tag(), before.at("HP11")) << "a resize changes no Tag";
    m.N2x3Click(nullptr);
    EXPECT_EQ(m.HP11->Width(), before.at("HP11") + 100);
    EXPECT_EQ(m.HP12->Width(), before.at("HP12"));
    EXPECT_EQ(m.HP13->Width(), before.at("HP13"));
    EXPECT_EQ(m.ClientWidth(), before.at("ClientWidth") + 100);
    EXPECT_EQ(m.ClientHeight(), before.at("ClientHeight"));
}

// In 2x2 the second column is shown at its Tag. Dropping row 2 takes off VP02's height and its
// 3-pixel splitter and keeps the width.
TEST_F(LayoutEngine, TwoByTwoToOneByTwoDropsRowTwo) {
    TMain& m = Create();
    m.N2x2Click(nullptr);
    const TSizes before = Sizes(m);
    EXPECT_EQ(before.at("ClientWidth"), before.at("HP11") + 3 + m.HP12->Tag());
    m.N1x2Click(nullptr);
    EXPECT_EQ(m.ClientHeight(), before.at("ClientHeight") - before.at("VP02") - 3);
    EXPECT_EQ(m.VP01->Height(), before.at("VP01"));
    EXPECT_EQ(m.ClientWidth(), before.at("ClientWidth"));
}

// Running the layout already in force must leave every size and the index unchanged.
TEST_F(LayoutEngine, ChoosingTheLayoutInForceChangesNoSize) {
    TMain& m = Create();
    for (int layout = 0; layout < 5; ++layout) {
        RunLayout(m, layout);
        const TSizes before = Sizes(m);
        RunLayout(m, layout);
        EXPECT_EQ(Sizes(m), before) << layout;
        EXPECT_EQ(m.LayoutIndex, layout);
    }
}

// SetWidth leaves the Tags alone. The layout records the current widths first, which is why 200
// and 250 survive while HP13 returns to its Tag.
TEST_F(LayoutEngine, OneByThreeUsesTheRememberedWidths) {
    TMain& m = Create();
    m.HP11->SetWidth(200);
    m.HP12->SetWidth(250);
    m.N1x3Click(nullptr);  // stores 200 and 250 first
    EXPECT_EQ(m.HP11->Width(), 200);
    EXPECT_EQ(m.HP12->Width(), 250);
    EXPECT_EQ(m.HP13->Width(), m.HP13->Tag());
    EXPECT_EQ(m.ClientWidth(), 200 + 3 + 250 + 3 + m.HP13->Tag());
}

// Widths written in either row carry over to the other row for the first two columns. HP13 fills
// the remaining space, so the width written to it does not last and is not passed to HP23.
TEST_F(LayoutEngine, FirstTwoColumnsAreCoupledBothWaysThirdIsNot) {
    TMain& m = Create();
    m.HP21->SetWidth(210);
    EXPECT_EQ(m.HP11->Width(), 210);
    m.HP12->SetWidth(220);
    EXPECT_EQ(m.HP22->Width(), 220);
    const int hp23 = m.HP23->Width();
    m.HP13->SetWidth(m.HP13->Width() + 50);  // client-aligned: no lasting effect, no coupling
    EXPECT_EQ(m.HP23->Width(), hp23);
}

// While hidden, HP22 takes HP12's width but not as a Tag, so the remembered size is kept for when
// row 2 returns.
TEST_F(LayoutEngine, HiddenPanelsFollowTheirPartnerWithoutTouchingTag) {
    TMain& m = Create();
    m.N1x2Click(nullptr);
    const int tag22 = m.HP22->Tag();
    m.SetClientWidth(m.ClientWidth() + 80);
    EXPECT_EQ(m.HP22->Width(), m.HP12->Width());
    EXPECT_EQ(m.HP22->Tag(), tag22);
    EXPECT_FALSE(m.HP22->Visible());
}

// Each SetWidth copies the width to its partner. The later row 2 writes of 104 and 105 therefore
// overwrite row 1's 101 and 102, and HP13's width does not last. Every Tag keeps the stored value.
TEST_F(LayoutEngine, LoaderOrderOfWidthWritesLeavesRowTwoWidths) {
    TMain& m = Create();
    const int stored[] = {101, 102, 103, 104, 105, 106};
    TPanel* hosts[] = {m.HP11, m.HP12, m.HP13, m.HP21, m.HP22, m.HP23};
    for (int i = 0; i < 6; ++i) {
        hosts[i]->SetTag(stored[i]);
        hosts[i]->SetWidth(hosts[i]->Tag());
    }
    EXPECT_EQ(m.HP11->Width(), 104);
    EXPECT_EQ(m.HP21->Width(), 104);
    EXPECT_EQ(m.HP12->Width(), 105);
    EXPECT_EQ(m.HP22->Width(), 105);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(hosts[i]->Tag(), stored[i]);
}

// Dragging the HS12 grip 40 pixels right widens HP12 and, through the coupling, HP22. The drags of
// 5000 pixels test the clamp at 30 pixels: HP21 and its partner HP11 stop at 30, and VP02 keeps 30
// when VS01 is dragged down.
TEST_F(LayoutEngine, DraggingASplitterMovesBothRows) {
    TMain& m = Create();
    m.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&m));
    const int hp12 = m.HP12->Width();
    const QPoint grip(1, m.HS12->height() / 2);
    QTest::mousePress(m.HS12, Qt::LeftButton, Qt::NoModifier, grip);
    QTest::mouseMove(m.HS12, grip + QPoint(20, 0));
    QTest::mouseMove(m.HS12, grip + QPoint(40, 0));
    QTest::mouseRelease(m.HS12, Qt::LeftButton, Qt::NoModifier, grip + QPoint(40, 0));
    EXPECT_EQ(m.HP12->Width(), hp12 + 40);
    EXPECT_EQ(m.HP22->Width(), hp12 + 40);
    EXPECT_EQ(m.HP12->geometry().width(), hp12 + 40) << "the widget follows the model";

    // Never below the minimum size, and the client-aligned panel keeps its minimum too.
    QTest::mousePress(m.HS21, Qt::LeftButton, Qt::NoModifier, grip);
    QTest::mouseRelease(m.HS21, Qt::LeftButton, Qt::NoModifier, grip - QPoint(5000, 0));
    EXPECT_EQ(m.HP21->Width(), 30);
    EXPECT_EQ(m.HP11->Width(), 30);
    QTest::mousePress(m.VS01, Qt::LeftButton, Qt::NoModifier, QPoint(5, 1));
    QTest::mouseRelease(m.VS01, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5000));
    EXPECT_EQ(m.VP02->Height(), 30);
}

// The test work area is cleared so that maximizing fills the offscreen screen's real work area.
TEST_F(LayoutEngine, ALayoutCommandOnAMaximizedWindowWorksOnItsRestoredGeometry) {
    // The offscreen screen's own work area, which a maximized window fills.
    TScreen::SetWorkAreaForTesting(std::nullopt);
    const QRect workArea = TScreen::WorkAreaRect();
    TMain& m = Create();
    m.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&m));
    const TSizes before = Sizes(m);
    m.N1x1Click(nullptr);
    const TSizes oneByOne = Sizes(m);
    m.showMaximized();
    // Maximizing is reached asynchronously, so the test waits until the client area spans the
    // whole window and is wider than before.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        return m.isMaximized() && m.ClientWidth() == m.width() &&
               m.ClientWidth() > oneByOne.at("ClientWidth");
    }));

    // The 2x3 command first restores the window. It records HP11's restored 1x1 width, not the
    // maximized one, as the Tag.
    m.N2x3Click(nullptr);
    EXPECT_FALSE(m.isMaximized()) << "the window is restored first";
    EXPECT_EQ(m.HP11->Tag(), oneByOne.at("HP11")) << "the restored width is remembered";
    EXPECT_EQ(Sizes(m), before) << "back to the six panes at their former sizes";
    EXPECT_TRUE(workArea.contains(m.frameGeometry()))
        << m.frameGeometry().x() << "," << m.frameGeometry().y() << " " << m.frameGeometry().width()
        << "x" << m.frameGeometry().height();
    // The window system's own word on the restore, delivered afterwards, leaves it so.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(Sizes(m), before);
    EXPECT_TRUE(workArea.contains(m.frameGeometry()));
}

// In the first case the client area is 1152 + 100 = 1252 wide. At x = 64 it would end at 1316, so
// the window moves to x = 28 and ends at 1280. In the second case 1552 is too wide, so the window
// is cut to 1280 at x = 0. HP11 keeps 782 and HP12 382, and HP13 gets 1280 - 782 - 3 - 382 - 3 =
// 110.
TEST_F(LayoutEngine, ALayoutNeverGrowsTheWindowPastTheWorkArea) {
    // 1280 x 994 work area: three columns of 382 and rows of 445 and 446 in a 1152 x 894 client
    // area at (64, 50).
    struct TCase {
        const char* Name;
        int Widen;
        QRect Window;
        int HP13;
    };
    const TCase cases[] = {
        {"fits once moved back to the left", 100, QRect(28, 50, 1252, 894), 382},
        // The left-aligned panels keep their sizes; the client-aligned one takes what remains.
        {"cut to the work area", 400, QRect(0, 50, 1280, 894), 1280 - 782 - 3 - 382 - 3},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TearDown();
        SetUp();
        TMain& m = Create();
        m.N1x1Click(nullptr);
        m.SetClientWidth(m.ClientWidth() + c.Widen);
        m.N2x3Click(nullptr);
        EXPECT_EQ(m.frameGeometry(), c.Window);
        EXPECT_EQ(m.ClientWidth(), c.Window.width());
        EXPECT_EQ(m.HP11->Width(), 382 + c.Widen);
        EXPECT_EQ(m.HP12->Width(), 382);
        EXPECT_EQ(m.HP13->Width(), c.HP13);
        EXPECT_EQ(m.VP01->Height(), 445);
        EXPECT_EQ(m.VP02->Height(), 446);
    }
}
