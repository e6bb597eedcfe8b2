// The layout commands of the main window: which panels a layout shows, the window's client size
// around the remembered panel sizes, even sizes on request and the coupling of the first two
// columns between the rows.
#include "app/MainImpl.h"
#include "layout/PanelWidgets.h"

namespace {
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

void TMain::StorePaneSizes() {
    for (TPanel* host : {HP11, HP12, HP13, HP21, HP22, HP23})
        if (host->Visible()) host->SetTag(host->Width());
    for (TPanel* rowPanel : {VP01, VP02})
        if (rowPanel->Visible()) rowPanel->SetTag(rowPanel->Height());
}

void TMain::ApplyLayout(int index) {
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

    const int a = HP11->Tag(), b = HP12->Tag(), c = HP13->Tag();
    const int r1 = VP01->Tag(), r2 = VP02->Tag();
    switch (index) {
        case 0:
            SetClientWidth(HP11->Width());
            SetClientHeight(VP01->Height());
            break;
        case 1:
            SetClientWidth(a + HS11->Width() + b);
            SetClientHeight(VP01->Height());
            break;
        case 2:
            SetClientWidth(a + HS11->Width() + b + HS12->Width() + c);
            SetClientHeight(VP01->Height());
            break;
        case 3:
            SetClientWidth(a + HS11->Width() + b);
            SetClientHeight(r1 + VS01->Height() + r2);
            break;
        case 4:
            SetClientWidth(a + HS11->Width() + b + HS12->Width() + c);
            SetClientHeight(r1 + VS01->Height() + r2);
            break;
    }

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

    TPanel* hosts[] = {HP11, HP12, HP13, HP21, HP22, HP23};
    TVirtualExplorerListviewEx* panes[] = {LV11, LV12, LV13, LV21, LV22, LV23};
    for (int i = 0; i < 6; ++i) panes[i]->SetActive(hosts[i]->Visible());

    LayoutIndex = index;
}

void TMain::N1x1Click(QObject*) { ApplyLayout(0); }
void TMain::N1x2Click(QObject*) { ApplyLayout(1); }
void TMain::N1x3Click(QObject*) { ApplyLayout(2); }
void TMain::N2x2Click(QObject*) { ApplyLayout(3); }
void TMain::N2x3Click(QObject*) { ApplyLayout(4); }
void TMain::MIAutosizeClick(QObject*) { AutosizePanes(); }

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
        default: break;
    }
}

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
