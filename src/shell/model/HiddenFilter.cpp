#include "HiddenFilter.h"

#include <algorithm>

#include "shell/model/FolderModelPrivate.h"

TFolderRefilter Refilter(const std::vector<TVirtualNode*>& rows,
                         const std::vector<TVirtualNode*>& all, bool showHidden,
                         const QSet<QByteArray>& revealed, const TSortContext* context,
                         const TFolderCounts& counts) {
    auto left = [&](const TVirtualNode* n) {
        return (n->Flags & TVirtualNode::nfHidden) &&
               (revealed.isEmpty() || !revealed.contains(n->Name()));
    };
    TFolderRefilter out;
    out.Counts = counts;
    out.NewRowOf.resize(rows.size());
    if (!showHidden) {
        // Leaving items out keeps the order of the rest.
        out.Rows.reserve(rows.size());
        for (std::size_t i = 0; i < rows.size(); ++i) {
            TVirtualNode* n = rows[i];
            if (left(n)) {
                out.NewRowOf[i] = -1;
                CountNode(out.Counts, n, -1);
            } else {
                out.NewRowOf[i] = int(out.Rows.size());
                out.Rows.push_back(n);
            }
        }
        return out;
    }
    // The hidden items join the sorted rows at their places: one merge, no new sort.
    std::vector<TSortRecord> joining;
    for (TVirtualNode* n : all)
        if (left(n) && !(n->Flags & TVirtualNode::nfRemoved)) {
            joining.push_back(context ? context->Record(n) : TSortRecord{0, 0, n});
            CountNode(out.Counts, n, +1);
        }
    out.Rows.reserve(rows.size() + joining.size());
    if (!context) {
        out.InOrder = false;
        out.Rows = rows;
        for (std::size_t i = 0; i < rows.size(); ++i) out.NewRowOf[i] = int(i);
        for (const TSortRecord& r : joining) out.Rows.push_back(r.Node);
        return out;
    }
    ParallelSortRecords(joining);
    std::size_t j = 0;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const TSortRecord rec = context->Record(rows[i]);
        for (; j < joining.size() && joining[j] < rec; ++j) out.Rows.push_back(joining[j].Node);
        out.NewRowOf[i] = int(out.Rows.size());
        out.Rows.push_back(rows[i]);
    }
    for (; j < joining.size(); ++j) out.Rows.push_back(joining[j].Node);
    return out;
}

bool TFolderModel::ShowHidden() const {
    return D->WantShowHidden;
}

bool TFolderModel::ApplyingShowHidden() const {
    return D->RefilterRunning || (D->SortRunning && D->ShowHidden != D->WantShowHidden);
}

void TFolderModel::SetShowHidden(bool show) {
    if (D->WantShowHidden == show)
        return;
    D->WantShowHidden = show;
    if (!D->Listing) {
        D->ShowHidden = show;
        return;
    }
    // A sort under way works on the old choice: sorted again, it takes the new one.
    if (D->SortRunning) {
        Sort(SortColumnIndex, Direction, FileSortKind);
        return;
    }
    StartRefilter();
}

void TFolderModel::StartRefilter() {
    // The items of a first read still waiting join first: the refilter works on all of them.
    TakeListed();
    D->RefilterJob.Stop();
    D->RefilterRunning = false;
    const bool show = D->WantShowHidden;
    if (show == D->ShowHidden) {
        // Switched back before the last change landed: the rows hold the choice already.
        Q_EMIT ShowHiddenApplied();
        return;
    }
    const bool ordered = D->InOrder && D->Context;
    // A folder still being read changes under a worker's feet, and a small one is quick: both are
    // done here. A large folder's rows are worked out on a worker, so the GUI thread only swaps
    // them in.
    if (!D->Listing->Complete() || D->Listing->Nodes().size() <= D->SyncSortLimit) {
        TFolderRefilter result = Refilter(Rows, D->Listing->Nodes(), show, D->Revealed,
                                          ordered ? D->Context.get() : nullptr, Tally);
        LandRefilter(result, show);
        return;
    }
    D->RefilterRunning = true;
    std::shared_ptr<TFolderListing> listing = D->Listing;
    listing->Pin();
    // The rows are copied (a memory copy); the nodes are read on the worker.
    auto rows = std::make_shared<const std::vector<TVirtualNode*>>(Rows);
    std::shared_ptr<TSortContext> context = ordered ? D->Context : nullptr;
    const QSet<QByteArray> revealed = D->Revealed;
    const TFolderCounts counts = Tally;
    D->RefilterJob.Start(
        this, [=, this, listing = std::move(listing)](const TWorkJob& job) mutable {
            auto result = std::make_shared<TFolderRefilter>(
                Refilter(*rows, listing->Nodes(), show, revealed, context.get(), counts));
            std::shared_ptr<TFolderListing> forDropped = listing;
            job.Deliver(
                [=, this, listing = std::move(listing)] {
                    if (Rows.size() == result->NewRowOf.size())
                        LandRefilter(*result, show);
                    listing->Unpin();
                },
                [listing = std::move(forDropped)] { listing->Unpin(); });
        });
}

// One layout change: the views keep selection, focus and scroll position on the items that
// remain, and no signal goes out per row.
void TFolderModel::LandRefilter(TFolderRefilter& result, bool show) {
    D->RefilterRunning = false;
    layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    const QModelIndexList before = persistentIndexList();
    QModelIndexList after;
    after.reserve(before.size());
    for (const QModelIndex& i : before) {
        const int row =
            i.row() < int(result.NewRowOf.size()) ? result.NewRowOf[std::size_t(i.row())] : -1;
        after << (row >= 0 ? createIndex(row, i.column()) : QModelIndex());
    }
    Rows.swap(result.Rows);
    Tally = result.Counts;
    D->ShowHidden = show;
    D->WasShown.clear();
    if (!result.InOrder)
        D->InOrder = false;
    changePersistentIndexList(before, after);
    layoutChanged({}, QAbstractItemModel::VerticalSortHint);
    Q_EMIT ShowHiddenApplied();
    // An unordered folder that was sorted before is sorted again.
    if (!D->InOrder && D->FirstSortDone)
        Sort(SortColumnIndex, Direction, FileSortKind);
}

void TFolderModel::RevealName(const QByteArray& rawName) {
    if (rawName.isEmpty() || D->Revealed.contains(rawName))
        return;
    D->Revealed.insert(rawName);
    if (!D->Listing)
        return;
    TakeListed();
    if (!D->ShowHidden) {
        TVirtualNode* node = D->Listing->Find(rawName);
        if (node && (node->Flags & TVirtualNode::nfHidden) &&
            !(node->Flags & TVirtualNode::nfRemoved))
            InsertShown(node);
    }
    // A worker under way took the revealed names before this one: it starts again.
    if (D->RefilterRunning)
        StartRefilter();
    else if (D->SortRunning && !D->WantShowHidden)
        Sort(SortColumnIndex, Direction, FileSortKind);
}
