/*
 * Puts a browsing position back onto the rows once a folder is listed. Capture records the views'
 * selection, current item, top item and horizontal scroll as identifiers relative to the folder,
 * and marks the position waiting. Set does the same for a given position. Apply runs once per
 * wait: it finds each identifier again through the model, skips those no longer there, and sets
 * selection, focus and scroll. Selecting builds the position a move uses to select named items.
 */
#include "PaneRestore.h"

#include <QItemSelectionModel>
#include <QScrollBar>

#include "shell/model/FolderModel.h"
#include "shell/pane/PaneViews.h"

namespace {
// The node's item identifier relative to the folder shown.
TItemIdList RelativeOf(const TFolderModel* model, const QModelIndex& index) {
    // An invalid index or a missing node gives an empty identifier, which matches no row in Apply.
    const TVirtualNode* node = index.isValid() ? model->NodeOf(index.siblingAtColumn(0)) : nullptr;
    return node ? model->AbsolutePIDL(node).Last() : TItemIdList();
}

QModelIndex IndexOfPIDL(const TFolderModel* model, const TItemIdList& absolute) {
    TVirtualNode* node = model->FindByPIDL(absolute);
    // A node the model knows but has no row for (RowOf negative) counts as not found.
    return node && model->RowOf(node) >= 0 ? model->IndexOf(node) : QModelIndex();
}
}  // namespace

TPanePosition TPaneRestore::Selecting(const TItemIdList& folder, const QList<QByteArray>& items) {
    TPanePosition position;
    // No items gives a position without SelectionParent or SelectFirst, which Apply turns into an
    // empty selection.
    if (items.isEmpty())
        return position;
    position.SelectionParent = folder;
    for (const QByteArray& item : items) position.Selected.push_back(TItemIdList().Appended(item));
    // For items a and b, Selected holds a and b alone and Focused is folder/a.
    position.Focused = folder.Appended(items.front());
    return position;
}

void TPaneRestore::Capture(const TItemIdList& folder) {
    // Clearing first resets AsSaved and SelectFirst from an earlier Set.
    Clear();
    Waiting = true;
    TPanePosition& p = Wanted;
    p.SelectionParent = folder;
    for (const QModelIndex& index : Views->Selection()->selectedRows(0))
        p.Selected.push_back(RelativeOf(Model, index));
    if (const QModelIndex current = Views->Selection()->currentIndex(); current.isValid())
        p.Focused = folder.Appended(RelativeOf(Model, current));
    if (const QModelIndex top = Views->TopIndex(); top.isValid())
        p.Top = folder.Appended(RelativeOf(Model, top));
    p.HScroll = Views->Current()->horizontalScrollBar()->value();
}

void TPaneRestore::Apply() {
    if (!Waiting)
        return;
    // Cleared first, so a second Apply does nothing until the next Set or Capture.
    Waiting = false;
    const TPanePosition& p = Wanted;
    QItemSelectionModel* selection = Views->Selection();
    QItemSelection wanted;
    QModelIndex firstSelected;
    if (p.SelectionParent) {
        for (const TItemIdList& relative : p.Selected) {
            const QModelIndex index = IndexOfPIDL(Model, p.SelectionParent->Appended(relative));
            if (!index.isValid())
                continue;
            wanted.select(index, index);
            // firstSelected is the first item found, in Selected order, not the topmost row.
            if (!firstSelected.isValid())
                firstSelected = index;
        }
    } else if (p.SelectFirst && Model->rowCount() > 0) {
        firstSelected = Model->index(0, 0);
        wanted.select(firstSelected, firstSelected);
    }
    // ClearAndSelect even with nothing found, so the old selection never survives.
    selection->select(wanted, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    QModelIndex focused = p.Focused ? IndexOfPIDL(Model, *p.Focused) : QModelIndex();
    if (p.AsSaved) {
        // The focused item decides focus and scrolling; without it, nothing is focused.
        selection->setCurrentIndex(focused.isValid() ? focused : QModelIndex(),
                                   QItemSelectionModel::NoUpdate);
        if (focused.isValid())
            Views->ScrollTo(focused, QAbstractItemView::PositionAtTop);
    } else {
        // Without a found focused item, the first found selected item takes focus.
        if (!focused.isValid())
            focused = firstSelected;
        if (focused.isValid())
            selection->setCurrentIndex(focused, QItemSelectionModel::NoUpdate);
        const QModelIndex top = p.Top ? IndexOfPIDL(Model, *p.Top) : QModelIndex();
        // The recorded top item decides scrolling; the focused item is only brought into view when
        // the top item is gone.
        if (top.isValid())
            Views->ScrollTo(top, QAbstractItemView::PositionAtTop);
        else if (focused.isValid())
            Views->ScrollTo(focused);
    }
    // Set last, after the ScrollTo calls that may have moved it.
    Views->Current()->horizontalScrollBar()->setValue(p.HScroll);
}
