#pragma once
// The folder model's own state, shared by the files that make up the model: the Qt face
// (FolderModel.cpp), the rows placed as the listing reports (FolderRows.cpp), the sort
// (FolderModelSort.cpp) and the hidden-items filter (HiddenFilter.cpp). Nothing outside the
// model includes it.
#include <QElapsedTimer>
#include <QMetaObject>
#include <QSet>
#include <QTimer>
#include <memory>
#include <unordered_map>
#include <vector>

#include "shell/items/Namespace.h"
#include "shell/listing/FolderListing.h"
#include "shell/listing/FolderSort.h"
#include "shell/model/FolderColumns.h"
#include "shell/model/FolderModel.h"
#include "toolkit/base/BackgroundWork.h"

// Sorting this many rows takes well under the 50 ms a GUI thread may stall; more go to a worker.
constexpr std::size_t DefaultSyncSortLimit = 30000;
// Above this many added rows one re-sort is cheaper than inserting each at its place.
constexpr std::size_t BulkInsertLimit = 2000;
// While a folder is first read, its rows reach the views at most this often: every arrival lays
// out and repaints the whole view, which for several large folders read at once was most of the
// GUI thread's work. The first rows show at once; the rest come a few times a second, each
// pane's on a turn of the event loop of its own.
constexpr qint64 ListedRowsIntervalMs = 1000;

// Adds (sign +1) or takes away (-1) what a shown node counts.
inline void CountNode(TFolderCounts& counts, const TVirtualNode* node, int sign) {
    if (node->IsFolder()) {
        counts.Folders += sign;
        return;
    }
    counts.Files += sign;
    if (!(node->Flags & TVirtualNode::nfStatFailed) && node->Size > 0)
        counts.FileBytes += sign * node->Size;
}

struct TFolderModel::TPrivate {
    TItemIdList Folder;
    std::unique_ptr<TNamespace> FolderNs = TNamespace::Desktop();
    std::shared_ptr<TFolderListing> Listing;
    std::vector<QMetaObject::Connection> Connections;
    bool Active = false;
    bool InOrder = false;  // Rows follow Context's order
    bool SortRunning = false;
    bool FirstSortDone = false;
    std::size_t SyncSortLimit = DefaultSyncSortLimit;
    // Counts folder changes and sorts: a queued sort of an older one is dropped.
    int Generation = 0;
    TWorkSlot SortJob;
    // Shared with a hidden-items job that merges on a worker by this order.
    std::shared_ptr<TSortContext> Context;
    std::unordered_map<const TVirtualNode*, TSortRecord> OldRecords;  // nodes being changed
    mutable std::unordered_map<const TVirtualNode*, std::unique_ptr<TNamespace>> Namespaces;
    std::vector<TFolderColumn> Columns;
    // Hidden items: shown unless the pane leaves them out; revealed names show all the same.
    // ShowHidden is what the rows hold now; WantShowHidden the pane's choice, which reaches the
    // rows at once in a small folder and through a worker in a large one.
    bool ShowHidden = true;
    bool WantShowHidden = true;
    bool RefilterRunning = false;
    // A sort or a newer choice makes a running hidden-items job stale.
    TWorkSlot RefilterJob;
    QSet<QByteArray> Revealed;
    // Whether each node being changed was in the rows before the change (its flags may differ
    // afterwards).
    std::unordered_map<const TVirtualNode*, bool> WasShown;
    // The first read: how many of the listing's items the rows have taken (shown or left out),
    // when they last took some, and the wait for the next.
    std::size_t Taken = 0;
    QElapsedTimer SinceTaken;
    QTimer TakeTimer;
    bool TakeQueued = false;

    bool Shown(const TVirtualNode* n) const {
        if (ShowHidden || !(n->Flags & TVirtualNode::nfHidden))
            return true;
        return !Revealed.isEmpty() && Revealed.contains(n->Name());
    }
    // The nodes the rows hold of these, in the same order.
    std::vector<TVirtualNode*> Filtered(const std::vector<TVirtualNode*>& nodes) const {
        return FilteredBy(nodes, ShowHidden);
    }
    std::vector<TVirtualNode*> FilteredBy(const std::vector<TVirtualNode*>& nodes,
                                          bool showHidden) const {
        if (showHidden)
            return nodes;
        std::vector<TVirtualNode*> out;
        out.reserve(nodes.size());
        for (TVirtualNode* n : nodes)
            if (!(n->Flags & TVirtualNode::nfHidden) ||
                (!Revealed.isEmpty() && Revealed.contains(n->Name())))
                out.push_back(n);
        return out;
    }

    TSortRecord RecordOf(const TVirtualNode* n) const {
        auto it = OldRecords.find(n);
        return it != OldRecords.end() ? it->second : Context->Record(n);
    }
};
