// Copy To and Move To: the other shown panes named by where they stand in the layout, and the
// pane Shift+F5 / Shift+F6 send to: the one whose view had the focus before.
#include <QAbstractItemView>
#include <QApplication>
#include <algorithm>

#include "app/MainImpl.h"
#include "shell/pane/PaneFileActions.h"

namespace {
// Indexed first by how many panes a row shows, less one, then by the pane's column. A lone pane in
// its row gets the empty name, and a row of three names its second pane "Middle".
const QString ColumnNames[3][3] = {
    {QString()},
    {QStringLiteral("Left"), QStringLiteral("Right")},
    {QStringLiteral("Left"), QStringLiteral("Middle"), QStringLiteral("Right")},
};
}  // namespace

// Both hooks capture nothing. Each looks up the TMain that owns the widget's top-level window, and
// a widget outside any TMain gets an empty list or nullptr.
void TMain::InstallPaneTargets() {
    // Stateless: each asks the window the pane lives in, whichever that is.
    TPaneFileActions::OtherPanes = [](QWidget* from) {
        auto* window = qobject_cast<TMain*>(from ? from->window() : nullptr);
        return window ? window->PaneTargets(from) : QList<TPaneTarget>();
    };
    TPaneFileActions::PreferredPane = [](QWidget* from) -> QWidget* {
        auto* window = qobject_cast<TMain*>(from ? from->window() : nullptr);
        return window ? window->PreviousViewPane(from) : nullptr;
    };
}

// The row comes from the third character of the object name, so "LV21" gives row 1. The column is
// the count of shown panes of that row that come before it in PaneList. A hidden pane gives the
// empty string. The row name is added only when the other row shows a pane: with LV11 and LV12
// shown alone, LV12 is "Right", and with the lower row shown too it is "Top Right".
QString TMain::PanePosition(const TVirtualExplorerListviewEx* pane) const {
    // Rows and columns as the layout shows them: the panes are LV<row><column>.
    int shownInRow[2] = {0, 0};
    int column = -1;
    int row = -1;
    for (std::size_t i = 0; i < PaneList.size(); ++i) {
        if (!PaneShown(PaneList[i]))
            continue;
        const int r = PaneList[i]->objectName().mid(2, 1).toInt() - 1;
        if (r < 0 || r > 1)
            continue;
        if (PaneList[i] == pane) {
            row = r;
            column = shownInRow[r];
        }
        ++shownInRow[r];
    }
    if (row < 0)
        return QString();
    // The clamps keep both indexes inside the 3×3 table.
    const int columns = std::clamp(shownInRow[row], 1, 3);
    const QString columnName = ColumnNames[columns - 1][std::clamp(column, 0, columns - 1)];
    if (shownInRow[1 - row] == 0)
        return columnName;
    const QString rowName = row == 0 ? QStringLiteral("Top") : QStringLiteral("Bottom");
    return columnName.isEmpty() ? rowName : rowName + QLatin1Char(' ') + columnName;
}

QList<TPaneTarget> TMain::PaneTargets(const QWidget* from) const {
    QList<TPaneTarget> targets;
    for (TVirtualExplorerListviewEx* pane : PaneList) {
        if (pane == from || !PaneShown(pane))
            continue;
        TPaneTarget target;
        target.Caption = PanePosition(pane) + QStringLiteral(" — ") + pane->PlaceCaption();
        target.Folder = pane->FolderForFiles();
        target.Pane = pane;
        targets.append(target);
    }
    return targets;
}

// ViewFocusOrder holds the most recently focused pane first. The first entry other than from is
// the answer only while it is shown: a hidden one gives nullptr and the search goes no further.
QWidget* TMain::PreviousViewPane(const QWidget* from) const {
    for (TVirtualExplorerListviewEx* pane : ViewFocusOrder)
        if (pane != from)
            return PaneShown(pane) ? pane : nullptr;
    return nullptr;
}

// Only focus that lands in the pane's current view, or inside it, counts. The pane is taken out
// wherever it stood and put in front, so each pane appears once.
void TMain::NoteViewFocus(QWidget* now) {
    TVirtualExplorerListviewEx* pane = PaneOfWidget(now);
    if (!pane)
        return;
    QWidget* view = pane->CurrentView();
    if (now != view && !view->isAncestorOf(now))
        return;
    ViewFocusOrder.erase(std::remove(ViewFocusOrder.begin(), ViewFocusOrder.end(), pane),
                         ViewFocusOrder.end());
    ViewFocusOrder.insert(ViewFocusOrder.begin(), pane);
}
