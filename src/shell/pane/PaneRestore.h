#pragma once
// The one way a pane puts a browsing position back: after a re-read (the position captured just
// before it), after a move (the item to focus coming up, the items to select), and for a saved
// view (the view manager). The position waits until the folder is listed, then lands on the rows
// as they are, by item identifier.
#include <QByteArray>
#include <QList>
#include <optional>
#include <vector>

#include "shell/items/ItemIdList.h"

class TFolderModel;
class TPaneViews;

// A browsing position to put back once a folder is listed: the selection, the focused item and
// the item at the top, by item identifier.
struct TPanePosition {
    // The selected items, relative to SelectionParent, in selection order.
    std::optional<TItemIdList> SelectionParent;
    std::vector<TItemIdList> Selected;
    // A selection recorded without its folder stands for the first item.
    bool SelectFirst = false;
    std::optional<TItemIdList> Focused;
    std::optional<TItemIdList> Top;
    // As a saved view puts it back: the first selected item is focused unless the focused item
    // is found, which then goes to the top; no item found, no item focused.
    bool AsSaved = false;
    int HScroll = 0;
};

class TPaneRestore {
public:
    TPaneRestore(TPaneViews* views, TFolderModel* model) : Views(views), Model(model) {}

    // A position waits to be put back.
    bool Pending() const { return Waiting; }
    const TPanePosition& Position() const { return Wanted; }
    // The position to put back once the folder is listed.
    void Set(TPanePosition position) {
        Wanted = std::move(position);
        Waiting = true;
    }
    void Clear() {
        Wanted = TPanePosition();
        Waiting = false;
    }
    // The selection, focus, top item and horizontal scroll of the folder shown, to put back
    // after it is read again.
    void Capture(const TItemIdList& folder);
    // Puts the waiting position back on the rows as they are now; nothing when none waits.
    void Apply();

    // A position that selects these items of the folder, the first one focused.
    static TPanePosition Selecting(const TItemIdList& folder, const QList<QByteArray>& items);

private:
    TPaneViews* Views;
    TFolderModel* Model;
    TPanePosition Wanted;
    bool Waiting = false;
};
