#include "FolderModelPrivate.h"

#include <QPointer>
#include <algorithm>
#include <functional>

#include "shell/listing/TurnQueue.h"

// Forgets the folder's rows and listing; answers from the old listing are dropped by the
// generation count and the stopped jobs. Runs inside a model reset.
void TFolderModel::DropListing() {
    for (auto& c : D->Connections) disconnect(c);
    D->Connections.clear();
    ++D->Generation;
    D->SortJob.Stop();
    D->RefilterJob.Stop();
    Rows.clear();
    Tally = TFolderCounts();
    D->Namespaces.clear();
    D->OldRecords.clear();
    D->WasShown.clear();
    D->Context.reset();
    D->Listing.reset();
    D->InOrder = D->SortRunning = D->FirstSortDone = D->RefilterRunning = false;
    D->ShowHidden = D->WantShowHidden;
    D->Taken = 0;
    D->SinceTaken.invalidate();
    D->TakeTimer.stop();
    D->TakeQueued = false;
}

void TFolderModel::SetFolder(const TItemIdList& absolute) {
    beginResetModel();
    DropListing();
    TakeFolder(absolute);
    D->Active = true;
    D->Listing = TFolderListing::Open(absolute);
    TFolderListing* l = D->Listing.get();
    D->Connections.push_back(
        connect(l, &TFolderListing::BatchAdded, this, &TFolderModel::TakeBatchSoon));
    D->Connections.push_back(
        connect(l, &TFolderListing::Started, this, &TFolderModel::ListingBegan));
    D->Connections.push_back(
        connect(l, &TFolderListing::Finished, this, &TFolderModel::ListingEnded));
    D->Connections.push_back(
        connect(l, &TFolderListing::NodesAboutToBeRemoved, this, &TFolderModel::DropLeavingRows));
    D->Connections.push_back(
        connect(l, &TFolderListing::NodesAboutToChange, this, &TFolderModel::NoteChanging));
    D->Connections.push_back(
        connect(l, &TFolderListing::NodesChanged, this, &TFolderModel::PlaceChanged));
    D->Connections.push_back(
        connect(l, &TFolderListing::NodesAdded, this, &TFolderModel::PlaceAdded));
    // A listing shared with another pane may be complete already.
    if (!l->Nodes().empty() || l->Complete()) {
        Rows = D->Filtered(l->Nodes());
        D->Taken = l->Nodes().size();
        Recount();
    }
    endResetModel();
    Q_EMIT ListingStarted();
    Q_EMIT BusyChanged(true);
    // A listing another pane completed already: sort on the next turn of the event loop, so that
    // every pane sees its folder's signals after SetFolder returned.
    if (l->Complete()) {
        QPointer<TFolderModel> guard(this);
        const int generation = D->Generation;
        QMetaObject::invokeMethod(
            this,
            [guard, generation] {
                if (guard && guard->D->Generation == generation)
                    guard->Sort(guard->SortColumnIndex, guard->Direction, guard->FileSortKind);
            },
            Qt::QueuedConnection);
    }
}

// A batch of the first read arrived: the rows take it now, or a little later when they took
// one a moment ago.
void TFolderModel::TakeBatchSoon() {
    if (D->FirstSortDone || D->TakeTimer.isActive())
        return;
    const qint64 since = D->SinceTaken.isValid() ? D->SinceTaken.elapsed() : ListedRowsIntervalMs;
    if (since >= ListedRowsIntervalMs)
        TakeListed();
    else
        D->TakeTimer.start(int(ListedRowsIntervalMs - since));
}

void TFolderModel::ListingBegan() {
    Q_EMIT ListingStarted();
    Q_EMIT BusyChanged(true);
}

// The listing is complete (the first read, or a re-read): a first read is sorted before it
// counts as listed.
void TFolderModel::ListingEnded() {
    if (!D->FirstSortDone) {
        TakeListed();
        Sort(SortColumnIndex, Direction, FileSortKind);
        return;
    }
    if (!D->Listing->ErrorText().isEmpty())
        Q_EMIT ListingError(D->Listing->ErrorText());
    Q_EMIT BusyChanged(false);
    Q_EMIT ListingFinished();
}

// Nodes about to leave the listing leave the rows, in runs of neighbouring rows.
void TFolderModel::DropLeavingRows(const std::vector<TVirtualNode*>& nodes) {
    std::vector<int> rows;
    for (TVirtualNode* n : nodes) {
        const int r = RowOf(n);
        if (r >= 0) {
            rows.push_back(r);
            Count(n, -1);
        }
        D->Namespaces.erase(n);
    }
    std::sort(rows.begin(), rows.end(), std::greater<int>());
    for (std::size_t i = 0; i < rows.size();) {
        std::size_t j = i;
        while (j + 1 < rows.size() && rows[j + 1] == rows[j] - 1) ++j;
        beginRemoveRows(QModelIndex(), rows[j], rows[i]);
        Rows.erase(Rows.begin() + rows[j], Rows.begin() + rows[i] + 1);
        endRemoveRows();
        i = j + 1;
    }
}

// Before nodes change: whether each was shown, what it counted and where it sorted.
void TFolderModel::NoteChanging(const std::vector<TVirtualNode*>& nodes) {
    if (!D->ShowHidden)
        for (TVirtualNode* n : nodes) D->WasShown[n] = D->Shown(n);
    // What a shown item counted goes now; what it counts after the change comes back then.
    for (TVirtualNode* n : nodes)
        if (RowOf(n) >= 0)
            Count(n, -1);
    if (!D->InOrder)
        return;
    for (TVirtualNode* n : nodes) D->OldRecords.emplace(n, D->Context->Record(n));
}

// After nodes changed: each is shown, hidden or moved to its new place in the order.
void TFolderModel::PlaceChanged(const std::vector<TVirtualNode*>& nodes) {
    for (TVirtualNode* n : nodes) {
        D->Namespaces.erase(n);
        const auto was = D->WasShown.find(n);
        const bool wasShown = was == D->WasShown.end() ? D->Shown(n) : was->second;
        if (was != D->WasShown.end())
            D->WasShown.erase(was);
        const int old = wasShown ? FindRow(n) : -1;
        if (!D->Shown(n)) {
            // Now hidden, and hidden items are left out.
            D->OldRecords.erase(n);
            if (old >= 0) {
                beginRemoveRows(QModelIndex(), old, old);
                Rows.erase(Rows.begin() + old);
                endRemoveRows();
            }
            continue;
        }
        if (old < 0) {
            D->OldRecords.erase(n);
            if (!wasShown)
                InsertShown(n);
            continue;
        }
        D->OldRecords.erase(n);
        Count(n, +1);
        if (D->InOrder) {
            Rows.erase(Rows.begin() + old);
            const TSortRecord rec = D->Context->Record(n);
            const int to = int(std::lower_bound(Rows.begin(), Rows.end(), rec,
                                                [this](TVirtualNode* a, const TSortRecord& r) {
                                                    return D->RecordOf(a) < r;
                                                }) -
                               Rows.begin());
            Rows.insert(Rows.begin() + old, n);
            if (to != old) {
                beginMoveRows(QModelIndex(), old, old, QModelIndex(), to > old ? to + 1 : to);
                Rows.erase(Rows.begin() + old);
                Rows.insert(Rows.begin() + to, n);
                endMoveRows();
            }
        }
        const int row = RowOf(n);
        Q_EMIT dataChanged(index(row, 0), index(row, columnCount() - 1));
    }
}

// Nodes that joined the listing join the rows: at their places when the rows are in order,
// else at the end (and many at once are sorted again).
void TFolderModel::PlaceAdded(const std::vector<TVirtualNode*>& all) {
    const std::vector<TVirtualNode*> nodes = D->Filtered(all);
    if (nodes.empty())
        return;
    if (!D->InOrder || nodes.size() > BulkInsertLimit) {
        const int from = int(Rows.size());
        beginInsertRows(QModelIndex(), from, from + int(nodes.size()) - 1);
        Rows.insert(Rows.end(), nodes.begin(), nodes.end());
        for (TVirtualNode* n : nodes) Count(n, +1);
        D->InOrder = false;
        endInsertRows();
        if (D->FirstSortDone)
            Sort(SortColumnIndex, Direction, FileSortKind);
        return;
    }
    // Every item's place is found in the rows as they are, then the rows grow once per run
    // of items that land together: a burst of similar names (a download, a build) is a few
    // insertions, not a shift of every row and a round of view signals per item.
    std::vector<std::pair<int, TSortRecord>> places;
    places.reserve(nodes.size());
    for (TVirtualNode* n : nodes) {
        const TSortRecord rec = D->Context->Record(n);
        const int at = int(std::lower_bound(Rows.begin(), Rows.end(), rec,
                                            [this](TVirtualNode* a, const TSortRecord& r) {
                                                return D->RecordOf(a) < r;
                                            }) -
                           Rows.begin());
        places.emplace_back(at, rec);
    }
    std::sort(places.begin(), places.end(), [](const auto& a, const auto& b) {
        return a.first != b.first ? a.first < b.first : a.second < b.second;
    });
    std::vector<TVirtualNode*> run;
    int shift = 0;
    for (std::size_t i = 0; i < places.size();) {
        run.clear();
        const int at = places[i].first;
        for (; i < places.size() && places[i].first == at; ++i)
            run.push_back(places[i].second.Node);
        const int first = at + shift;
        beginInsertRows(QModelIndex(), first, first + int(run.size()) - 1);
        Rows.insert(Rows.begin() + first, run.begin(), run.end());
        for (TVirtualNode* n : run) Count(n, +1);
        endInsertRows();
        shift += int(run.size());
    }
}

// The first read's items not taken yet join the end of the rows, in one insertion.
void TFolderModel::TakeListed() {
    D->TakeTimer.stop();
    D->TakeQueued = false;
    if (!D->Listing || D->FirstSortDone || D->Taken >= D->Listing->Nodes().size())
        return;
    const auto& nodes = D->Listing->Nodes();
    const auto begin = nodes.begin() + std::ptrdiff_t(D->Taken);
    const auto end = nodes.end();
    D->Taken = nodes.size();
    D->SinceTaken.start();
    std::vector<TVirtualNode*> shown;
    if (!D->ShowHidden) {
        for (auto it = begin; it != end; ++it)
            if (D->Shown(*it))
                shown.push_back(*it);
        if (shown.empty())
            return;
    }
    const int from = int(Rows.size());
    const int added = D->ShowHidden ? int(end - begin) : int(shown.size());
    beginInsertRows(QModelIndex(), from, from + added - 1);
    if (D->ShowHidden)
        Rows.insert(Rows.end(), begin, end);
    else
        Rows.insert(Rows.end(), shown.begin(), shown.end());
    for (std::size_t i = std::size_t(from); i < Rows.size(); ++i) Count(Rows[i], +1);
    D->InOrder = false;
    endInsertRows();
    Q_EMIT RowsAddedInBatch(from, int(Rows.size()) - 1);
}

void TFolderModel::InsertShown(TVirtualNode* node) {
    int at = int(Rows.size());
    if (D->InOrder && D->Context) {
        const TSortRecord rec = D->RecordOf(node);
        at = int(std::lower_bound(
                     Rows.begin(), Rows.end(), rec,
                     [this](TVirtualNode* a, const TSortRecord& r) { return D->RecordOf(a) < r; }) -
                 Rows.begin());
    }
    beginInsertRows(QModelIndex(), at, at);
    Rows.insert(Rows.begin() + at, node);
    Count(node, +1);
    endInsertRows();
}

void TFolderModel::Count(const TVirtualNode* node, int sign) {
    CountNode(Tally, node, sign);
}

void TFolderModel::Recount() {
    Tally = TFolderCounts();
    for (const TVirtualNode* n : Rows) Count(n, +1);
}

TVirtualNode* TFolderModel::Node(int row) const {
    return row >= 0 && row < int(Rows.size()) ? Rows[std::size_t(row)] : nullptr;
}

int TFolderModel::RowOf(const TVirtualNode* node) const {
    // A hidden item left out is in no row: no search through a large folder's rows for it.
    if (!node || !D->Shown(node))
        return -1;
    return FindRow(node);
}

int TFolderModel::FindRow(const TVirtualNode* node) const {
    if (!node)
        return -1;
    if (D->InOrder && D->Context) {
        const TSortRecord rec = D->RecordOf(node);
        auto it = std::lower_bound(
            Rows.begin(), Rows.end(), rec,
            [this](TVirtualNode* a, const TSortRecord& r) { return D->RecordOf(a) < r; });
        if (it != Rows.end() && *it == node)
            return int(it - Rows.begin());
    }
    auto it = std::find(Rows.begin(), Rows.end(), node);
    return it == Rows.end() ? -1 : int(it - Rows.begin());
}
