// The shared context menu on a real offscreen window: which pane it serves, its marks, and its
// commands.
#include <QTest>

#include "layout/panels/PanelWidgets.h"
#include "shell/pane/ExplorerCombobox.h"
#include "shell/ui/NewMenu.h"
#include "support/MainWindowFixture.h"
#include "support/TempDir.h"
#include "support/WaitFor.h"
#include "toolkit/Menus.h"
#include "toolkit/Timer.h"

namespace {
// Each test opens its own main window and pops up the shared menu at a screen point. It then reads
// which pane the menu serves (PopupPane) and which items are checked.
class ContextMenu : public TMainWindowTest {
protected:
    // The window must be shown and exposed before popping up, because HostRect maps panel
    // positions to screen coordinates.
    void StartWindow() {
        TMain& m = Create();
        m.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&m));
        ASSERT_TRUE(WaitFor([&] { return m.LV23->Active(); }));  // the startup tick has run
    }
    // The screen rectangle of a pane's host panel.
    static QRect HostRect(TPanel* host) {
        // Left and Top are relative to the panel's parent row, so the row maps them to global
        // coordinates, which is what PopupAt takes.
        QWidget* row = host->parentWidget();
        return QRect(row->mapToGlobal(QPoint(host->Left(), host->Top())),
                     QSize(host->Width(), host->Height()));
    }
    // PopupAt picks the pane under the point and sets the menu's marks. The menu is closed at once
    // so the next popup starts from a closed menu. PopupPane and the marks stay as PopupAt left
    // them for the checks that follow.
    static void Popup(TMain& m, QPoint at) {
        m.PopupAt(at);
        m.PopupMenu->CloseMenu();
    }
};
}  // namespace

// The rectangle is inclusive on its left and top edges and exclusive on the right and bottom. With
// HP12 at x = 100 and width 382, x = 481 still finds LV12, while x = 482 lands on the splitter and
// finds no pane.
TEST_F(ContextMenu, HitTestEdgesBelongLeftAndTopOnly) {
    StartWindow();
    TMain& m = *Window;
    const QRect r = HostRect(m.HP12);
    Popup(m, r.topLeft());
    EXPECT_EQ(m.PopupPane, m.LV12);
    Popup(m, QPoint(r.left() + r.width() - 1, r.top() + r.height() - 1));
    EXPECT_EQ(m.PopupPane, m.LV12);
    Popup(m, QPoint(r.left() + r.width(), r.top()));  // on the splitter
    EXPECT_EQ(m.PopupPane, nullptr);
    Popup(m, QPoint(r.left(), r.top() + r.height()));  // on the row splitter
    EXPECT_EQ(m.PopupPane, nullptr);
    Popup(m, HostRect(m.HP23).center());
    EXPECT_EQ(m.PopupPane, m.LV23);
}

// The row rectangle is taken before N1x1 hides row 2, so the point falls where row 2 was laid out.
TEST_F(ContextMenu, HiddenPanesAreTestedInRegistryOrder) {
    StartWindow();
    TMain& m = *Window;
    const QRect row2 = HostRect(m.HP21);
    m.N1x1Click(nullptr);
    // Row 2 is hidden but keeps its place: a point there still finds its first pane.
    Popup(m, row2.topLeft() + QPoint(1, 1));
    EXPECT_EQ(m.PopupPane, m.LV21);
    // Widened, the shown pane covers the hidden second pane's old place: the first in order wins.
    m.SetClientWidth(m.ClientWidth() + 2 * m.HP12->Width());
    Popup(m, HostRect(m.HP12).topLeft() + QPoint(1, 1));
    EXPECT_EQ(m.PopupPane, m.LV11);
}

// The styles array follows TViewStyleEx order 0 to 4, so for each style exactly the one matching
// item must be checked. A size that is none of 9, 10 or 11, as 14, marks Medium. LayoutIndex is
// set directly without running the layout, so the layout marks follow the index alone.
TEST_F(ContextMenu, MarksFollowThePaneAndTheWindow) {
    StartWindow();
    TMain& m = *Window;
    const QPoint at = HostRect(m.HP13).center();
    TMenuItem* styles[] = {m.MILargeIcons, m.MISmallIcons, m.MIList, m.MIDetails, m.MIThumbnails};
    for (int style = 0; style < 5; ++style) {
        m.LV13->SetViewStyle(TViewStyleEx(style));
        Popup(m, at);
        for (int other = 0; other < 5; ++other)
            EXPECT_EQ(styles[other]->Checked(), other == style) << style << " " << other;
    }
    const struct {
        int Size;
        TMenuItem* Item;
    } sizes[] = {{9, m.MITextSizeSmall},
                 {10, m.MITextSizeMedium},
                 {11, m.MITextSizeLarge},
                 {14, m.MITextSizeMedium}};
    for (const auto& s : sizes) {
        m.LV13->SetFontSize(s.Size);
        Popup(m, at);
        EXPECT_TRUE(s.Item->Checked()) << s.Size;
    }
    TMenuItem* layouts[] = {m.N1x1, m.N1x2, m.N1x3, m.N2x2, m.N2x3};
    for (int layout = 0; layout < 5; ++layout) {
        m.LayoutIndex = layout;
        Popup(m, at);
        EXPECT_TRUE(layouts[layout]->Checked());
    }
}

// SortPaneByCaption picks the column by its caption. The popup then marks both the column's item
// and the direction.
TEST_F(ContextMenu, SortMarksAndACaptionNoColumnHas) {
    StartWindow();
    TMain& m = *Window;
    const QPoint at = HostRect(m.HP11).center();
    m.SortPaneByCaption(m.LV11, QStringLiteral("Size"));
    m.LV11->Header().SetSortDirection(sdDescending);
    Popup(m, at);
    EXPECT_TRUE(m.MISortBySize->Checked());
    EXPECT_TRUE(m.MISortDescending->Checked());
    EXPECT_FALSE(m.MISortAscending->Checked());

    // A sort column whose caption is none of the four leaves the earlier mark.
    TVTHeader& header = m.LV11->Header();
    // Renaming the sorted column's caption to something outside Name, Size, Type and Date leaves
    // no item to mark, so the Size mark set by the earlier popup stays.
    header.Columns().GetItem(header.SortColumn())->SetText(QStringLiteral("Bytes"));
    Popup(m, at);
    EXPECT_TRUE(m.MISortBySize->Checked());
    EXPECT_FALSE(m.MISortByName->Checked());
}

// A lower-case "name" and the prefix "Date" both fail to match a caption, so the sort column stays
// on Date Modified.
TEST_F(ContextMenu, SortByCaptionIsExactAndCaseSensitive) {
    StartWindow();
    TMain& m = *Window;
    TVTHeader& header = m.LV12->Header();
    m.SortPaneByCaption(m.LV12, QStringLiteral("Date Modified"));
    const int dateColumn = header.SortColumn();
    EXPECT_EQ(header.Columns().GetItem(dateColumn)->Text(), QStringLiteral("Date Modified"));
    m.SortPaneByCaption(m.LV12, QStringLiteral("name"));
    EXPECT_EQ(header.SortColumn(), dateColumn);
    m.SortPaneByCaption(m.LV12, QStringLiteral("Date"));
    EXPECT_EQ(header.SortColumn(), dateColumn);
}

// With a single Name column there is no Type column to sort by, yet the command still switches
// FileSort and leaves sort column 0 unchanged.
TEST_F(ContextMenu, ArrangeByTypeSwitchesFileSortEvenWithoutATypeColumn) {
    StartWindow();
    TMain& m = *Window;
    // The popup first makes LV21 the pane that the menu commands act on.
    Popup(m, HostRect(m.HP21).center());
    ASSERT_EQ(m.PopupPane, m.LV21);
    TVTHeader& header = m.LV21->Header();
    m.SortPaneByCaption(m.LV21, QStringLiteral("Name"));
    header.Columns().Clear();
    header.Columns().Add(QStringLiteral("Name"));
    header.SetSortColumn(0);
    m.MISortByType->Click();
    EXPECT_EQ(m.LV21->FileSort(), fsFileExtension);
    EXPECT_EQ(header.SortColumn(), 0);
}

// Refresh must keep both the sort column and the descending direction that the menu set.
TEST_F(ContextMenu, DirectionAndRefreshKeepTheSort) {
    StartWindow();
    TMain& m = *Window;
    Popup(m, HostRect(m.HP22).center());
    ASSERT_EQ(m.PopupPane, m.LV22);
    m.SortPaneByCaption(m.LV22, QStringLiteral("Size"));
    const int sizeColumn = m.LV22->Header().SortColumn();
    m.MISortDescending->Click();
    EXPECT_EQ(m.LV22->Header().SortDirection(), sdDescending);
    m.MIRefresh->Click();
    EXPECT_EQ(m.LV22->Header().SortColumn(), sizeColumn);
    EXPECT_EQ(m.LV22->Header().SortDirection(), sdDescending);
    m.MISortAscending->Click();
    EXPECT_EQ(m.LV22->Header().SortDirection(), sdAscending);
}

// Only the popup pane changes. LV11 stays in list style.
TEST_F(ContextMenu, ViewStyleCommandsActOnThePopupPane) {
    StartWindow();
    TMain& m = *Window;
    Popup(m, HostRect(m.HP12).center());
    m.MIDetails->Click();
    EXPECT_EQ(m.LV12->ViewStyle(), vsxReport);
    m.MIThumbnails->Click();
    EXPECT_EQ(m.LV12->ViewStyle(), vsxThumbs);
    EXPECT_EQ(m.LV11->ViewStyle(), vsxList);
}

// In 1x1, five panes are hidden, yet the size still reaches every pane in PaneList and each pane's
// path box.
TEST_F(ContextMenu, TextSizeReachesAllSixPanesAndPathBoxes) {
    StartWindow();
    TMain& m = *Window;
    m.N1x1Click(nullptr);
    Popup(m, HostRect(m.HP11).center());
    m.MITextSizeLarge->Click();
    for (auto* pane : PaneList) {
        EXPECT_EQ(pane->FontSize(), 11);
        EXPECT_EQ(PaneCombos[pane]->FontSize(), 11);
    }
    Popup(m, HostRect(m.HP11).center());
    EXPECT_TRUE(m.MITextSizeLarge->Checked());
}

// N1x2 is layout index 1 and hides the third column; N2x3 is index 4 and shows all six panes.
TEST_F(ContextMenu, LayoutCommandsFromTheMenu) {
    StartWindow();
    TMain& m = *Window;
    Popup(m, HostRect(m.HP11).center());
    m.N1x2->Click();
    EXPECT_EQ(m.LayoutIndex, 1);
    EXPECT_FALSE(m.HP13->Visible());
    m.N2x3->Click();
    EXPECT_EQ(m.LayoutIndex, 4);
    EXPECT_TRUE(m.HP23->Visible());
}
