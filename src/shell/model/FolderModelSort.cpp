#include "FolderModelPrivate.h"

#ifdef __GLIBC__
#include <malloc.h>
#endif
#include <QPointer>
#include <algorithm>
#include <optional>

#include "shell/listing/TurnQueue.h"

namespace {
void ReleaseFreedMemory() {
#ifdef __GLIBC__
    malloc_trim(0);
#endif
}
}  // namespace

void TFolderModel::SetSyncSortLimit(std::size_t rows) {
    D->SyncSortLimit = rows;
}

bool TFolderModel::Sorting() const {
    return D->SortRunning;
}

void TFolderModel::sort(int column, Qt::SortOrder order) {
    Sort(column, order == Qt::AscendingOrder ? sdAscending : sdDescending, FileSortKind);
}

void TFolderModel::Sort(int column, TSortDirection direction, TFileSort fileSort) {
    if (column < 0 || column >= int(D->Columns.size()))
        column = 0;
    SortColumnIndex = column;
    Direction = direction;
    FileSortKind = fileSort;
    if (!D->Listing || !D->Listing->Complete())
        return;  // sorted once the folder is read
    TSortRule rule{D->Columns[std::size_t(column)].Field, direction, fileSort};
    ++D->Generation;
    D->SortJob.Stop();
    // The sort takes the hidden-items choice as it stands: a job still bringing it to the rows
    // is dropped.
    D->RefilterRunning = false;
    D->RefilterJob.Stop();
    const bool showHidden = D->WantShowHidden;
    // counts: what the sorted rows add up to, when known (a worker counts them).
    auto land = [this, showHidden](std::vector<TVirtualNode*>& order,
                                   std::shared_ptr<TSortContext> context,
                                   std::optional<TFolderCounts> counts) {
        layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
        const QModelIndexList before = persistentIndexList();
        std::vector<TVirtualNode*> nodes;
        nodes.reserve(std::size_t(before.size()));
        for (const QModelIndex& i : before) nodes.push_back(NodeOf(i));
        Rows.swap(order);
        const bool choiceLanded = D->ShowHidden != showHidden;
        D->ShowHidden = showHidden;
        if (counts)
            Tally = *counts;
        D->Context = std::move(context);
        D->OldRecords.clear();
        D->InOrder = true;
        D->SortRunning = false;
        QModelIndexList after;
        for (qsizetype k = 0; k < before.size(); ++k) {
            const int row = nodes[std::size_t(k)] ? RowOf(nodes[std::size_t(k)]) : -1;
            after << (row >= 0 ? index(row, before[k].column()) : QModelIndex());
        }
        changePersistentIndexList(before, after);
        layoutChanged({}, QAbstractItemModel::VerticalSortHint);
        if (choiceLanded)
            Q_EMIT ShowHiddenApplied();
        Q_EMIT Sorted();
        if (!D->FirstSortDone) {
            D->FirstSortDone = true;
            if (!D->Listing->ErrorText().isEmpty())
                Q_EMIT ListingError(D->Listing->ErrorText());
            Q_EMIT BusyChanged(false);
            Q_EMIT ListingFinished();
        }
    };
    // The rows may hold only part of a shared listing's items when it was read before this model
    // joined; the listing's items are the truth.
    if (D->Listing->Nodes().size() <= D->SyncSortLimit) {
        // The context knows every item, so an item shown later takes its place in this order.
        std::shared_ptr<TSortContext> context =
            std::make_shared<TSortContext>(rule, D->Listing->Nodes());
        std::vector<TVirtualNode*> order = D->FilteredBy(D->Listing->Nodes(), showHidden);
        std::vector<TSortRecord> records;
        records.reserve(order.size());
        for (TVirtualNode* n : order) records.push_back(context->Record(n));
        std::sort(records.begin(), records.end());
        for (std::size_t i = 0; i < records.size(); ++i) order[i] = records[i].Node;
        if (order.size() != Rows.size()) {
            // Only a freshly joined listing or a new hidden-items choice can differ; a reset says
            // it plainly.
            const bool choiceLanded = D->ShowHidden != showHidden;
            beginResetModel();
            Rows = order;
            D->ShowHidden = showHidden;
            Recount();
            D->Context = std::move(context);
            D->InOrder = true;
            endResetModel();
            std::vector<TVirtualNode*> same = Rows;
            land(same, std::move(D->Context), std::nullopt);
            if (choiceLanded)
                Q_EMIT ShowHiddenApplied();
            return;
        }
        land(order, std::move(context), std::nullopt);
        return;
    }
    D->SortRunning = true;
    std::shared_ptr<TFolderListing> listing = D->Listing;
    listing->Pin();
    auto shared = std::make_shared<std::vector<TVirtualNode*>>();
    auto counted = std::make_shared<TFolderCounts>();
    const QSet<QByteArray> revealed = D->Revealed;
    // The worker hands its reference to the listing back with the result (or its drop), so that
    // the listing is never destroyed on the worker.
    D->SortJob.Start(this, [=, this, listing = std::move(listing)](const TWorkJob& job) mutable {
        // Pinned, the listing's items stay as they are: a million pointers are copied here rather
        // than on the GUI thread.
        *shared = listing->Nodes();
        auto context = std::make_shared<std::shared_ptr<TSortContext>>(
            std::make_shared<TSortContext>(rule, *shared));
        if (!showHidden) {
            auto shown = [&](const TVirtualNode* n) {
                return !(n->Flags & TVirtualNode::nfHidden) ||
                       (!revealed.isEmpty() && revealed.contains(n->Name()));
            };
            shared->erase(std::remove_if(shared->begin(), shared->end(),
                                         [&](const TVirtualNode* n) { return !shown(n); }),
                          shared->end());
        }
        std::vector<TSortRecord> records;
        records.reserve(shared->size());
        for (TVirtualNode* n : *shared) records.push_back((*context)->Record(n));
        ParallelSortRecords(records);
        for (std::size_t i = 0; i < records.size(); ++i) (*shared)[i] = records[i].Node;
        for (const TVirtualNode* n : *shared) CountNode(*counted, n, +1);
        std::shared_ptr<TFolderListing> forDropped = listing;
        job.Deliver(
            [=, this, listing = std::move(listing)] {
                // Sorts of several panes that finish together land on turns of their own.
                RunOnLaterTurn([=, this] {
                    // The worker's sort records are freed by now, in its own malloc arena, which
                    // keeps them resident (some 40 bytes per item) until asked to give them back.
                    ReleaseFreedMemory();
                    if (job.Wanted()) {
                        // A new hidden-items choice lands with the order in one layout change;
                        // only a freshly joined listing resets.
                        if (shared->size() != Rows.size() && D->ShowHidden == showHidden) {
                            beginResetModel();
                            Rows = *shared;
                            Tally = *counted;
                            endResetModel();
                        }
                        land(*shared, std::move(*context), *counted);
                    }
                    listing->Unpin();
                });
            },
            [listing = std::move(forDropped)] { listing->Unpin(); });
    });
}
