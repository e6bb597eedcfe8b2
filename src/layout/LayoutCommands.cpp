// The layout commands of the main window: which panels a layout shows, the window's client size
// around the remembered panel sizes, even sizes on request and the coupling of the first two
// columns between the rows.
#include "app/MainImpl.h"
#include "layout/model/WindowBounds.h"
#include "layout/panels/PanelWidgets.h"
#include "toolkit/Screen.h"

namespace {
// One flag per panel and splitter, saying whether it shows. The rows of Visibility follow the
// layout index: 1×1, 1×2, 1×3, 2×2 and 2×3, as the click handlers below pass them.
struct TLayoutVisibility {
    bool HP11, HP12, HP13, HP21, HP22, HP23, VP01, VP02, HS11, HS12, HS21, HS22, VS01;
};
constexpr TLayoutVisibility Visibility[5] = {
    {true, false, false, false, false, false, true, false, false, false, false, false, false},
    {true, true, false, false, false, false, true, false, true, false, false, false, false},
    {true, true, true, false, false, false, true, false, true, true, false, false, false},
    {true, true, false, true, true, false, true, true, true, false, true, false, true},
    {true, true, true, true, true, true, true, true, true, true, true, true, true},
};
}  // namespace

// Tag keeps the width of each visible column host and the height of each visible row panel. Hidden
// ones keep the Tag they had, so a column that comes back gets its last size.
void TMain::StorePaneSizes() {
    for (TPanel* host : {HP11, HP12, HP13, HP21, HP22, HP23})
        if (host->Visible())
            host->SetTag(host->Width());
    for (TPanel* rowPanel : {VP01, VP02})
        if (rowPanel->Visible())
            rowPanel->SetTag(rowPanel->Height());
}

// index must lie in 0..4, because it indexes Visibility unchecked. The sizes are stored before
// visibility changes, so that the old layout's sizes are the ones remembered. The client size is
// set before the alignments, and the panes are made active last to match what shows.
void TMain::ApplyLayout(int index) {
    // A maximized window's panels have the size of the screen, which would be remembered and
    // grow the window past it: the window is restored first, and the layout works on the
    // geometry that it has when restored.
    QPoint outerAt(Left(), Top());
    if (windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen)) {
        const QRect normal = normalGeometry();
        showNormal();
        if (normal.isValid()) {
            const QMargins frame = TScreen::FrameMargins(this);
            // normalGeometry excludes the frame, so the frame's left and top margins are taken off
            // to get the outer corner that the fitting works on.
            outerAt = normal.topLeft() - QPoint(frame.left(), frame.top());
            Client.SetSize(normal.width(), normal.height());
        }
    }

    StorePaneSizes();

    const TLayoutVisibility& v = Visibility[index];
    HP11->SetVisible(v.HP11);
    HP12->SetVisible(v.HP12);
    HP13->SetVisible(v.HP13);
    HP21->SetVisible(v.HP21);
    HP22->SetVisible(v.HP22);
    HP23->SetVisible(v.HP23);
    VP01->SetVisible(v.VP01);
    VP02->SetVisible(v.VP02);
    HS11->SetVisible(v.HS11);
    HS12->SetVisible(v.HS12);
    HS21->SetVisible(v.HS21);
    HS22->SetVisible(v.HS22);
    VS01->SetVisible(v.VS01);

    // These are the remembered column widths and row heights, read after StorePaneSizes, so the
    // columns just hidden still hold their earlier sizes.
    const int a = HP11->Tag(), b = HP12->Tag(), c = HP13->Tag();
    const int r1 = VP01->Tag(), r2 = VP02->Tag();
    // The sums are taken in 64 bits: remembered sizes come from the settings file.
    using I = std::int64_t;
    // The client size is the sum of the remembered sizes and the splitters between them. With
    // a=300, b=400 and a 4-pixel HS11, layout 1 asks for 704. Layout 0 keeps HP11's current width
    // instead.
    switch (index) {
        case 0:
            SetClientSizeWithinWorkArea(HP11->Width(), VP01->Height(), outerAt);
            break;
        case 1:
            SetClientSizeWithinWorkArea(I(a) + HS11->Width() + b, VP01->Height(), outerAt);
            break;
        case 2:
            SetClientSizeWithinWorkArea(I(a) + HS11->Width() + b + HS12->Width() + c,
                                        VP01->Height(), outerAt);
            break;
        case 3:
            SetClientSizeWithinWorkArea(I(a) + HS11->Width() + b, I(r1) + VS01->Height() + r2,
                                        outerAt);
            break;
        case 4:
            SetClientSizeWithinWorkArea(I(a) + HS11->Width() + b + HS12->Width() + c,
                                        I(r1) + VS01->Height() + r2, outerAt);
            break;
    }

    // Each SetAlign and SetWidth re-arranges the parent at once. The left-aligned hosts take their
    // remembered widths, and the client-aligned last column of each row takes whatever the client
    // width leaves.
    switch (index) {
        case 0:
            VP01->SetAlign(TAlign::alClient);
            HP11->SetAlign(TAlign::alClient);
            break;
        case 1:
            VP01->SetAlign(TAlign::alClient);
            HP11->SetAlign(TAlign::alLeft);
            HP11->SetLeft(0);
            HP12->SetAlign(TAlign::alClient);
            HP11->SetWidth(a);
            HS11->SetLeft(a);
            break;
        case 2:
            VP01->SetAlign(TAlign::alClient);
            HP11->SetAlign(TAlign::alLeft);
            HP11->SetLeft(0);
            HP12->SetAlign(TAlign::alLeft);
            HP13->SetAlign(TAlign::alClient);
            HP11->SetWidth(a);
            HP12->SetWidth(b);
            HS11->SetLeft(a);
            HS12->SetLeft(a + HS11->Width() + b);
            break;
        case 3:
            VP01->SetAlign(TAlign::alTop);
            VP02->SetAlign(TAlign::alClient);
            VP01->SetHeight(r1);
            HP11->SetAlign(TAlign::alLeft);
            HP11->SetLeft(0);
            HP12->SetAlign(TAlign::alClient);
            HP21->SetAlign(TAlign::alLeft);
            HP21->SetLeft(0);
            HP22->SetAlign(TAlign::alClient);
            HP11->SetWidth(a);
            HP21->SetWidth(a);
            HS11->SetLeft(a);
            // The lower row's splitter follows the upper one's position, which keeps the first
            // columns of the two rows lined up.
            HS21->SetLeft(HS11->Left());
            VS01->SetTop(r1);
            break;
        case 4:
            VP01->SetAlign(TAlign::alTop);
            VP02->SetAlign(TAlign::alClient);
            VP01->SetHeight(r1);
            HP11->SetAlign(TAlign::alLeft);
            HP11->SetLeft(0);
            HP12->SetAlign(TAlign::alLeft);
            HP12->SetLeft(a);
            HP13->SetAlign(TAlign::alClient);
            HP21->SetAlign(TAlign::alLeft);
            HP21->SetLeft(0);
            HP22->SetAlign(TAlign::alLeft);
            HP22->SetLeft(HP21->Tag());
            HP23->SetAlign(TAlign::alClient);
            HP11->SetWidth(a);
            HP12->SetWidth(b);
            HP21->SetWidth(a);
            HP22->SetWidth(b);
            HS11->SetLeft(a);
            HS12->SetLeft(a + HS11->Width() + b);
            HS21->SetLeft(a);
            HS22->SetLeft(a + HS11->Width() + b);
            VP01->SetAlign(TAlign::alTop);
            VP02->SetAlign(TAlign::alClient);
            VS01->SetTop(r1);
            break;
    }

    // A pane is active exactly when its host panel shows.
    TPanel* hosts[] = {HP11, HP12, HP13, HP21, HP22, HP23};
    TVirtualExplorerListviewEx* panes[] = {LV11, LV12, LV13, LV21, LV22, LV23};
    for (int i = 0; i < 6; ++i) panes[i]->SetActive(hosts[i]->Visible());

    // AutosizePanes and EvenOutFirstRun read LayoutIndex to know which layout is standing.
    LayoutIndex = index;
}

// The window never grows past the work area of its screen: the client size asked for is cut to
// what fits there, and the window moves back where it would stick out. The panels then stand as
// after any client size the window system grants: the left-aligned ones keep their sizes and
// the client-aligned ones take what remains.
void TMain::SetClientSizeWithinWorkArea(std::int64_t width, std::int64_t height, QPoint outerAt) {
    // The frame is the outer size less the client size. The 64-bit sums are cut at INT32_MAX
    // before they become a QSize.
    const QSize frame = QSize(Width() - ClientWidth(), Height() - ClientHeight());
    const QRect fitted = FitToWorkArea(
        QRect(outerAt, QSize(int(std::min<std::int64_t>(width + frame.width(), INT32_MAX)),
                             int(std::min<std::int64_t>(height + frame.height(), INT32_MAX)))));
    SetClientWidth(fitted.width() - frame.width());
    SetClientHeight(fitted.height() - frame.height());
    if (fitted.topLeft() != QPoint(Left(), Top()))
        move(fitted.topLeft());
}

QRect TMain::FitToWorkArea(const QRect& outer) const {
    std::vector<TWindowRect> areas;
    for (const QRect& r : TScreen::WorkAreaRects())
        areas.push_back({r.left(), r.top(), r.width(), r.height()});
    const TWindowRect fitted =
        FitIntoWorkArea({outer.left(), outer.top(), outer.width(), outer.height()}, areas);
    return QRect(int(fitted.Left), int(fitted.Top), int(fitted.Width), int(fitted.Height));
}

// Six column widths, then the two row heights, in a fixed order, so that two snapshots compare
// element by element.
std::array<int, 8> TMain::PanelTags() const {
    return {HP11->Tag(), HP12->Tag(), HP13->Tag(), HP21->Tag(),
            HP22->Tag(), HP23->Tag(), VP01->Tag(), VP02->Tag()};
}

// The snapshot is taken only when FrameMargins reports null margins.
void TMain::NoteFirstRunSizes() {
    if (TScreen::FrameMargins(this).isNull())
        FirstRunTags = PanelTags();
}

// This runs once, because the snapshot is cleared on the first call. The panes are evened out only
// when the 2×3 layout is still standing and no remembered size has changed since the snapshot; the
// even sizes are then stored as the new Tags.
void TMain::EvenOutFirstRun() {
    if (!FirstRunTags)
        return;
    const bool untouched = LayoutIndex == 4 && PanelTags() == *FirstRunTags;
    FirstRunTags.reset();
    if (!untouched)
        return;
    AutosizePanes();
    StorePaneSizes();
}

void TMain::N1x1Click(QObject*) {
    ApplyLayout(0);
}
void TMain::N1x2Click(QObject*) {
    ApplyLayout(1);
}
void TMain::N1x3Click(QObject*) {
    ApplyLayout(2);
}
void TMain::N2x2Click(QObject*) {
    ApplyLayout(3);
}
void TMain::N2x3Click(QObject*) {
    ApplyLayout(4);
}
void TMain::MIAutosizeClick(QObject*) {
    AutosizePanes();
}

// The client size, less the splitters, is split evenly, and the client-aligned last column takes
// the rest. With W=1000 and s=4 in layout 2, HP11 and HP12 get 330 each and HP13 gets 332. Layout
// 0 changes nothing.
void TMain::AutosizePanes() {
    const int W = ClientWidth(), H = ClientHeight();
    const int s = HS11->Width(), v = VS01->Height();
    switch (LayoutIndex) {
        case 1: {
            const int w = (W - s) / 2;
            HP11->SetWidth(w);
            HP12->SetWidth(w);
            break;
        }
        case 2: {
            const int w = (W - 2 * s) / 3;
            HP11->SetWidth(w);
            HP12->SetWidth(w);
            break;
        }
        case 3: {
            const int w = (W - s) / 2, h = (H - v) / 2;
            HP11->SetWidth(w);
            HP12->SetWidth(w);
            VP01->SetHeight(h);
            break;
        }
        case 4: {
            const int w = (W - 2 * s) / 3, h = (H - v) / 2;
            HP11->SetWidth(w);
            HP12->SetWidth(w);
            HP21->SetWidth(w);
            HP22->SetWidth(w);
            VP01->SetHeight(h);
            break;
        }
        default:
            break;
    }
}

// Couples the first two columns of the two rows. The partner's SetWidth raises its own resize,
// which calls back here, but that call writes the width the sender already has, so SetWidth
// returns at once and the chain ends.
void TMain::HPanelResize(QObject* Sender) {
    if (Sender == HP11)
        HP21->SetWidth(HP11->Width());
    else if (Sender == HP12)
        HP22->SetWidth(HP12->Width());
    else if (Sender == HP21)
        HP11->SetWidth(HP21->Width());
    else if (Sender == HP22)
        HP12->SetWidth(HP22->Width());
}
