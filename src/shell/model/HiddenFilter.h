#pragma once
// The rows a new hidden-items choice makes of a folder model's rows as they are: pure data, so
// that a large folder's is worked out on a worker. Leaving hidden items out keeps the order of
// the rest; letting them in merges them into the sorted rows at their places (or appends them
// when the rows are in no order).
#include <QByteArray>
#include <QSet>
#include <vector>

#include "shell/listing/FolderNodes.h"
#include "shell/listing/FolderSort.h"
#include "shell/model/FolderModel.h"

struct TFolderRefilter {
    std::vector<TVirtualNode*> Rows;
    std::vector<int> NewRowOf;  // by old row; -1 for a row left out
    TFolderCounts Counts;
    bool InOrder = true;  // false: the items that join were put at the end
};

// rows: the rows now; all: the listing's items; context: the rows' order (null when the rows
// are in no order); counts: what the rows add up to now.
TFolderRefilter Refilter(const std::vector<TVirtualNode*>& rows,
                         const std::vector<TVirtualNode*>& all, bool showHidden,
                         const QSet<QByteArray>& revealed, const TSortContext* context,
                         const TFolderCounts& counts);
