#pragma once
// A pane moves once a worker has looked at the folder it is sent to: these wait for that.
#include <QString>

#include "shell/pane/ExplorerListview.h"
#include "support/WaitFor.h"

// Waits until no move of the pane waits for its look at a folder.
inline bool WaitMoved(const TVirtualExplorerListviewEx* pane, int timeoutMs = 10000) {
    return WaitFor([pane] { return !pane->MovePending(); }, timeoutMs);
}

// BrowseTo, then the wait for the move to land (or be refused).
inline bool BrowseAndWait(TVirtualExplorerListviewEx* pane, const QString& parsingName) {
    return pane->BrowseTo(parsingName) && WaitMoved(pane);
}
