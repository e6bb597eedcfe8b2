#include "FolderModel.h"

#include <fcntl.h>
#ifdef __GLIBC__
#include <malloc.h>
#endif
#include <sys/stat.h>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLocale>
#include <QPointer>
#include <QSet>
#include <QTimer>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "shell/fileops/RawPaths.h"
#include "shell/fileops/RemoteOperation.h"
#include "shell/fileops/RenameItem.h"
#include "shell/items/ByteSize.h"
#include "shell/items/MimeTable.h"
#include "shell/items/Namespace.h"
#include "shell/items/ShellPaths.h"
#include "shell/listing/FolderListing.h"
#include "shell/listing/FolderSort.h"
#include "shell/listing/TurnQueue.h"
#include "shell/model/ImageLists.h"
#include "toolkit/base/BackgroundWork.h"
#include "toolkit/base/FileNameCodec.h"

namespace {
// Sorting this many rows takes well under the 50 ms a GUI thread may stall; more go to a worker.
constexpr std::size_t DefaultSyncSortLimit = 30000;
// Above this many added rows one re-sort is cheaper than inserting each at its place.
constexpr std::size_t BulkInsertLimit = 2000;
// While a folder is first read, its rows reach the views at most this often: every arrival lays
// out and repaints the whole view, which for several large folders read at once was most of the
// GUI thread's work. The first rows show at once; the rest come a few times a second, each
// pane's on a turn of the event loop of its own.
constexpr qint64 ListedRowsIntervalMs = 1000;

struct TColumn {
    const char* Caption;
    TSortField Field;
};
constexpr TColumn FileColumns[] = {{"Name", TSortField::Name},
                                   {"Size", TSortField::Size},
                                   {"Type", TSortField::Type},
                                   {"Date Modified", TSortField::Modified}};
constexpr TColumn ComputerColumns[] = {{"Name", TSortField::Name},
                                       {"Type", TSortField::Type},
                                       {"Total Size", TSortField::TotalSize},
                                       {"Free Space", TSortField::FreeSpace}};
constexpr TColumn TrashColumns[] = {{"Name", TSortField::Name},
                                    {"Size", TSortField::Size},
                                    {"Type", TSortField::Type},
                                    {"Date Modified", TSortField::Modified},
                                    {"Original Location", TSortField::OriginalLocation},
                                    {"Date Deleted", TSortField::Deleted}};
// A search's results: each item's folder, below the folder searched, is a column of its own.
constexpr TColumn ResultColumns[] = {{"Name", TSortField::Name},
                                     {"Folder", TSortField::OriginalLocation},
                                     {"Size", TSortField::Size},
                                     {"Type", TSortField::Type},
                                     {"Date Modified", TSortField::Modified}};

QString FormatSize(qint64 size) {
    if (size < 0)
        return QString();
    return FormatByteSize(size);
}

// Dates in a column: compact and the same width in every row, whatever the locale's long forms.
QString FormatDate(const QDateTime& time) {
    return time.isValid() ? time.toString(QStringLiteral("yyyy-MM-dd HH:mm")) : QString();
}
void ReleaseFreedMemory() {
#ifdef __GLIBC__
    malloc_trim(0);
#endif
}

void CountNode(TFolderCounts& counts, const TVirtualNode* node, int sign) {
    if (node->IsFolder()) {
        counts.Folders += sign;
        return;
    }
    counts.Files += sign;
    if (!(node->Flags & TVirtualNode::nfStatFailed) && node->Size > 0)
        counts.FileBytes += sign * node->Size;
}
}  // namespace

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
    std::vector<TColumn> Columns;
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

TFolderModel::TFolderModel(QObject* parent)
    : QAbstractTableModel(parent), D(std::make_unique<TPrivate>()) {
    D->Columns.assign(std::begin(FileColumns), std::end(FileColumns));
    D->TakeTimer.setSingleShot(true);
    connect(&D->TakeTimer, &QTimer::timeout, this, [this] {
        if (D->TakeQueued)
            return;
        D->TakeQueued = true;
        RunOnLaterTurn([guard = QPointer<TFolderModel>(this)] {
            if (guard)
                guard->TakeListed();
        });
    });
}

TFolderModel::~TFolderModel() {
    for (auto& c : D->Connections) disconnect(c);
}

void TFolderModel::SetFolder(const TNamespace& folder) {
    SetFolder(folder.AbsolutePIDL());
}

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
        connect(l, &TFolderListing::BatchAdded, this, [this](std::size_t, std::size_t) {
            if (D->FirstSortDone || D->TakeTimer.isActive())
                return;
            const qint64 since =
                D->SinceTaken.isValid() ? D->SinceTaken.elapsed() : ListedRowsIntervalMs;
            if (since >= ListedRowsIntervalMs)
                TakeListed();
            else
                D->TakeTimer.start(int(ListedRowsIntervalMs - since));
        }));
    D->Connections.push_back(connect(l, &TFolderListing::Started, this, [this] {
        Q_EMIT ListingStarted();
        Q_EMIT BusyChanged(true);
    }));
    D->Connections.push_back(connect(l, &TFolderListing::Finished, this, [this] {
        if (!D->FirstSortDone) {
            TakeListed();
            Sort(SortColumnIndex, Direction, FileSortKind);
            return;
        }
        if (!D->Listing->ErrorText().isEmpty())
            Q_EMIT ListingError(D->Listing->ErrorText());
        Q_EMIT BusyChanged(false);
        Q_EMIT ListingFinished();
    }));
    D->Connections.push_back(
        connect(l, &TFolderListing::NodesAboutToBeRemoved, this,
                [this](const std::vector<TVirtualNode*>& nodes) {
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
                }));
    D->Connections.push_back(connect(l, &TFolderListing::NodesAboutToChange, this,
                                     [this](const std::vector<TVirtualNode*>& nodes) {
                                         if (!D->ShowHidden)
                                             for (TVirtualNode* n : nodes)
                                                 D->WasShown[n] = D->Shown(n);
                                         // What a shown item counted goes now; what it counts after
                                         // the change comes back then.
                                         for (TVirtualNode* n : nodes)
                                             if (RowOf(n) >= 0)
                                                 Count(n, -1);
                                         if (!D->InOrder)
                                             return;
                                         for (TVirtualNode* n : nodes)
                                             D->OldRecords.emplace(n, D->Context->Record(n));
                                     }));
    D->Connections.push_back(connect(
        l, &TFolderListing::NodesChanged, this, [this](const std::vector<TVirtualNode*>& nodes) {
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
                    const int to =
                        int(std::lower_bound(Rows.begin(), Rows.end(), rec,
                                             [this](TVirtualNode* a, const TSortRecord& r) {
                                                 return D->RecordOf(a) < r;
                                             }) -
                            Rows.begin());
                    Rows.insert(Rows.begin() + old, n);
                    if (to != old) {
                        beginMoveRows(QModelIndex(), old, old, QModelIndex(),
                                      to > old ? to + 1 : to);
                        Rows.erase(Rows.begin() + old);
                        Rows.insert(Rows.begin() + to, n);
                        endMoveRows();
                    }
                }
                const int row = RowOf(n);
                Q_EMIT dataChanged(index(row, 0), index(row, columnCount() - 1));
            }
        }));
    D->Connections.push_back(connect(
        l, &TFolderListing::NodesAdded, this, [this](const std::vector<TVirtualNode*>& all) {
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
        }));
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

void TFolderModel::TakeFolder(const TItemIdList& absolute) {
    if (absolute != D->Folder)
        D->Revealed.clear();
    D->Folder = absolute;
    D->FolderNs = std::make_unique<TNamespace>(absolute);
    D->Columns.clear();
    if (D->FolderNs->IsComputer())
        D->Columns.assign(std::begin(ComputerColumns), std::end(ComputerColumns));
    else if (D->FolderNs->IsTrash())
        D->Columns.assign(std::begin(TrashColumns), std::end(TrashColumns));
    else if (D->FolderNs->IsSearchResults())
        D->Columns.assign(std::begin(ResultColumns), std::end(ResultColumns));
    else
        D->Columns.assign(std::begin(FileColumns), std::end(FileColumns));
    if (SortColumnIndex >= int(D->Columns.size()))
        SortColumnIndex = 0;
}

void TFolderModel::SetFolderUnread(const TItemIdList& absolute) {
    beginResetModel();
    DropListing();
    TakeFolder(absolute);
    D->Active = false;
    endResetModel();
    Q_EMIT BusyChanged(false);
}

void TFolderModel::Clear() {
    const TItemIdList folder = D->Folder;
    beginResetModel();
    DropListing();
    D->Active = false;
    endResetModel();
    Q_EMIT BusyChanged(false);
}

void TFolderModel::Refresh() {
    if (!D->Active) {
        SetFolder(TItemIdList(D->Folder));
        return;
    }
    if (D->Listing)
        D->Listing->Reread();
}

bool TFolderModel::Active() const {
    return D->Active;
}
const TItemIdList& TFolderModel::Folder() const {
    return D->Folder;
}
const TNamespace* TFolderModel::FolderNamespace() const {
    return D->FolderNs.get();
}
bool TFolderModel::Busy() const {
    return D->Listing && (D->Listing->Busy() || !D->FirstSortDone);
}
QString TFolderModel::ErrorText() const {
    return D->Listing ? D->Listing->ErrorText() : QString();
}
void TFolderModel::SetSyncSortLimit(std::size_t rows) {
    D->SyncSortLimit = rows;
}

bool TFolderModel::Sorting() const {
    return D->SortRunning;
}

QStringList TFolderModel::ColumnCaptions() const {
    QStringList out;
    for (const TColumn& c : D->Columns) out << QString::fromLatin1(c.Caption);
    return out;
}

int TFolderModel::ColumnOf(const QString& caption) const {
    return int(ColumnCaptions().indexOf(caption));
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

namespace {
// The rows a new hidden-items choice makes of the rows as they are: pure data, so that a large
// folder's is worked out on a worker.
}  // namespace

struct TFolderRefilter {
    std::vector<TVirtualNode*> Rows;
    std::vector<int> NewRowOf;  // by old row; -1 for a row left out
    TFolderCounts Counts;
    bool InOrder = true;  // false: the items that join were put at the end
};

namespace {

// rows: the rows now; all: the listing's items; context: the rows' order (null when the rows
// are in no order); counts: what the rows add up to now.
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
}  // namespace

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

QModelIndex TFolderModel::IndexOf(const TVirtualNode* node, int column) const {
    const int row = RowOf(node);
    return row < 0 ? QModelIndex() : index(row, column);
}

TVirtualNode* TFolderModel::NodeOf(const QModelIndex& index) const {
    return index.isValid() && index.model() == this ? Node(index.row()) : nullptr;
}

TVirtualNode* TFolderModel::FindByName(const QByteArray& rawName) const {
    if (!D->Listing)
        return nullptr;
    TVirtualNode* n = D->Listing->Find(rawName);
    return n && RowOf(n) >= 0 ? n : nullptr;
}

TVirtualNode* TFolderModel::FindByPath(const QString& path) const {
    if (!D->Listing)
        return nullptr;
    if (path == ComputerParsingName || path == TrashParsingName) {
        auto ns = TNamespace::FromParsingName(path);
        return FindByPIDL(ns->AbsolutePIDL());
    }
    QByteArray raw = EncodeFileName(path);
    if (raw == "~" || raw.startsWith("~/"))
        raw = ShellPaths::Home() + raw.mid(1);
    raw = ShellPaths::NormalizePath(raw);
    if (raw.isEmpty())
        return nullptr;
    const QByteArray dir =
        InArchive() ? ArchivePathJoin({ShellPaths::NormalizePath(D->Listing->ArchiveFile()),
                                       D->Listing->ArchiveInner()})
                    : ShellPaths::NormalizePath(D->Listing->Directory());
    const qsizetype slash = raw.lastIndexOf('/');
    const QByteArray parent = slash == 0 ? QByteArray("/") : raw.left(slash);
    if (D->Listing->IsResults()) {
        const QByteArrayView name = QByteArrayView(raw).sliced(slash + 1);
        for (TVirtualNode* n : Rows)
            if (n->NameView() == name && n->Extra &&
                ShellPaths::NormalizePath(n->Extra->Path) == parent)
                return n;
        return nullptr;
    }
    if (!dir.isEmpty() && parent == dir && raw != "/")
        if (TVirtualNode* n = FindByName(raw.mid(slash + 1)))
            return n;
    // Items named by an identifier of their own (Home, a volume, a volume trash's item).
    for (TVirtualNode* n : Rows)
        if (n->Extra && !n->Extra->Item.isEmpty() && n->Extra->Path == raw)
            return n;
    return nullptr;
}

TVirtualNode* TFolderModel::FindByPIDL(const TItemIdList& absolute) const {
    if (!D->Listing || absolute.IsEmpty())
        return nullptr;
    if (absolute.Parent() == D->Folder) {
        const QByteArray& item = absolute.Item(absolute.Count() - 1);
        if (TItemIdList::KindOf(item) == (InArchive() ? TItemKind::ArchiveEntry : TItemKind::Name))
            return FindByName(TItemIdList::PayloadOf(item));
        for (TVirtualNode* n : Rows)
            if (n->NameView() == QByteArrayView(item))
                return n;
        return nullptr;
    }
    const QByteArray path = PathOfPIDL(absolute);
    return path.isEmpty() ? nullptr : FindByPath(DecodeFileName(path));
}

const TNamespace* TFolderModel::Namespace(const TVirtualNode* node) const {
    if (!node || (node->Flags & TVirtualNode::nfRemoved))
        return nullptr;
    auto& slot = D->Namespaces[node];
    if (!slot) {
        TItemAttributes known;
        known.Folder = node->IsFolder();
        known.Link = node->Flags & TVirtualNode::nfLink;
        known.Mime = node->Mime;
        // As the reader found it, links followed; virtual items leave it to the namespace.
        if (!InArchive() && !(node->Flags & TVirtualNode::nfVirtual))
            known.FolderOnDisk = node->IsFolder() && !(node->Flags & TVirtualNode::nfStatFailed);
        slot = std::make_unique<TNamespace>(AbsolutePIDL(node), known);
    }
    return slot.get();
}

TItemIdList TFolderModel::AbsolutePIDL(const TVirtualNode* node) const {
    if (!node)
        return TItemIdList();
    // A found item is the file-system item it is, wherever its folder lies.
    if (D->Listing && D->Listing->IsResults()) {
        const auto item = TNamespace::FromPath(FileSystemPath(node));
        return item ? item->AbsolutePIDL() : TItemIdList();
    }
    if (node->Extra && !node->Extra->Item.isEmpty())
        return D->Folder.Appended(node->Extra->Item);
    if (InArchive())
        return D->Folder.Appended(TItemIdList::MakeItem(TItemKind::ArchiveEntry, node->Name()));
    return D->Folder.Appended(TItemIdList::NameItem(node->Name()));
}

QByteArray TFolderModel::RawName(const TVirtualNode* node) const {
    return node ? node->Name() : QByteArray();
}

QString TFolderModel::DisplayName(const TVirtualNode* node) const {
    if (!node)
        return QString();
    if (node->Extra && !node->Extra->DisplayName.isEmpty())
        return node->Extra->DisplayName;
    return DisplayFileName(node->Name());
}

QString TFolderModel::EditName(const TVirtualNode* node) const {
    if (!node)
        return QString();
    if (node->Extra && !node->Extra->DisplayName.isEmpty())
        return node->Extra->DisplayName;
    return DecodeFileName(node->Name());
}

QByteArray TFolderModel::FileSystemPath(const TVirtualNode* node) const {
    if (!node || !D->Listing)
        return QByteArray();
    if (D->Listing->IsResults()) {
        if (!node->Extra)
            return QByteArray();
        QByteArray folder = node->Extra->Path;
        if (!folder.endsWith('/'))
            folder += '/';
        return folder + node->Name();
    }
    if (node->Extra && !node->Extra->Item.isEmpty())
        return node->Extra->Path;
    QByteArray dir = D->Listing->Directory();
    if (dir.isEmpty())
        return QByteArray();
    if (!dir.endsWith('/'))
        dir += '/';
    return dir + node->Name();
}

bool TFolderModel::InArchive() const {
    return D->Listing && D->Listing->IsArchive();
}
QByteArray TFolderModel::ArchiveFile() const {
    return InArchive() ? D->Listing->ArchiveFile() : QByteArray();
}
bool TFolderModel::IsTrash() const {
    return D->Listing && D->Listing->IsTrash();
}
bool TFolderModel::IsComputer() const {
    return D->Listing && D->Listing->IsComputer();
}

std::optional<TArchivePath> TFolderModel::ArchiveEntryOf(const TVirtualNode* node) const {
    if (!node || !InArchive())
        return std::nullopt;
    TArchivePath entry{D->Listing->ArchiveFile(), D->Listing->ArchiveInner()};
    if (!entry.InnerPath.isEmpty())
        entry.InnerPath += '/';
    entry.InnerPath += node->Name();
    return entry;
}

bool TFolderModel::IsFolder(const TVirtualNode* node) const {
    return node && node->IsFolder();
}
bool TFolderModel::IsLink(const TVirtualNode* node) const {
    return node && (node->Flags & TVirtualNode::nfLink);
}
bool TFolderModel::IsHidden(const TVirtualNode* node) const {
    return node && (node->Flags & TVirtualNode::nfHidden);
}
qint64 TFolderModel::Size(const TVirtualNode* node) const {
    return node ? node->Size : 0;
}
QDateTime TFolderModel::Modified(const TVirtualNode* node) const {
    if (!node || (node->Flags & (TVirtualNode::nfStatFailed | TVirtualNode::nfVirtual)))
        return QDateTime();
    return QDateTime::fromMSecsSinceEpoch(node->MTime / 1000000);
}
QString TFolderModel::MimeType(const TVirtualNode* node) const {
    return node ? MimeTable::Info(node->Mime).Name : QString();
}
QString TFolderModel::TypeName(const TVirtualNode* node) const {
    if (!node)
        return QString();
    if (node->Extra && !node->Extra->TypeText.isEmpty())
        return node->Extra->TypeText;
    if (node->IsFolder())
        return QStringLiteral("Folder");
    return MimeTable::Info(node->Mime).Comment;
}

int TFolderModel::ImageIndex(const TVirtualNode* node) const {
    if (!node)
        return -1;
    if (node->IconIndex >= 0)
        return node->IconIndex;
    int image;
    if (node->Extra && !node->Extra->Item.isEmpty())
        image = ImageIndexOf(*Namespace(node));
    else
        image = MimeImageIndex(node->Mime);
    const_cast<TVirtualNode*>(node)->IconIndex = image;
    return image;
}

QIcon TFolderModel::Icon(const TVirtualNode* node) const {
    return SmallSysImages()->Icon(ImageIndex(node));
}

void TFolderModel::ApplyChanges(const QList<QByteArray>& names, bool overflow) {
    if (!D->Listing)
        return;
    if (overflow)
        D->Listing->Reread();
    else if (names.isEmpty())
        D->Listing->CheckSinceRead();
    else
        D->Listing->ApplyChanges(names);
}

QString TFolderModel::RenameRefusal(const TVirtualNode* node, const QByteArray& newRawName) const {
    if (!node || (node->Flags & TVirtualNode::nfRemoved) || RowOf(node) < 0)
        return QStringLiteral("The item no longer exists");
    if (InArchive())
        return QStringLiteral(
            "Items inside an archive cannot be renamed: the archive is read-only");
    if ((node->Flags & TVirtualNode::nfVirtual) || FolderOf(node).isEmpty())
        return QStringLiteral("This item cannot be renamed");
    if (D->Listing->IsTrash())
        return QStringLiteral("Items in the trash cannot be renamed: restore them first");
    return InvalidNameReason(newRawName);
}

QByteArray TFolderModel::Directory() const {
    return D->Listing ? D->Listing->Directory() : QByteArray();
}

QByteArray TFolderModel::FolderLocation() const {
    if (D->Listing && D->Listing->IsRemote())
        return D->Listing->RemoteUri();
    return Directory();
}

QByteArray TFolderModel::Location(const TVirtualNode* node) const {
    if (node && D->Listing && D->Listing->IsRemote() && !(node->Flags & TVirtualNode::nfVirtual))
        return LocationChild(D->Listing->RemoteUri(), node->Name());
    return FileSystemPath(node);
}

void TFolderModel::ItemRenamed(const QByteArray& oldName, const QByteArray& newName) {
    if (!D->Listing)
        return;
    TVirtualNode* node = D->Listing->Find(oldName);
    if (!node || !D->Listing->RenameNode(node, newName))
        D->Listing->ApplyChanges({oldName, newName});
}

QByteArray TFolderModel::FolderOf(const TVirtualNode* node) const {
    if (D->Listing && D->Listing->IsResults())
        return node && node->Extra ? node->Extra->Path : QByteArray();
    return FolderLocation();
}

void TFolderModel::ItemRenamedIn(const QByteArray& folder, const QByteArray& oldName,
                                 const QByteArray& newName) {
    if (!D->Listing)
        return;
    if (!D->Listing->IsResults()) {
        if (FolderLocation() == folder)
            ItemRenamed(oldName, newName);
        return;
    }
    for (TVirtualNode* n : Rows)
        if (n->Extra && n->Extra->Path == folder && n->NameView() == QByteArrayView(oldName)) {
            D->Listing->RenameNode(n, newName);
            return;
        }
}

QString TFolderModel::CheckInvariants() const {
    if (!D->Listing)
        return Rows.empty() ? QString() : QStringLiteral("rows without a listing");
    std::unordered_set<const TVirtualNode*> seen;
    for (const TVirtualNode* n : Rows) {
        if (!seen.insert(n).second)
            return QStringLiteral("a node shown twice");
        if (n->Flags & TVirtualNode::nfRemoved)
            return QStringLiteral("a removed node shown");
    }
    TFolderCounts counted;
    for (const TVirtualNode* n : Rows) {
        if (n->IsFolder())
            ++counted.Folders;
        else {
            ++counted.Files;
            if (!(n->Flags & TVirtualNode::nfStatFailed) && n->Size > 0)
                counted.FileBytes += n->Size;
        }
    }
    if (!(counted == Tally))
        return QStringLiteral("counts %1/%2/%3, rows hold %4/%5/%6")
            .arg(Tally.Folders)
            .arg(Tally.Files)
            .arg(Tally.FileBytes)
            .arg(counted.Folders)
            .arg(counted.Files)
            .arg(counted.FileBytes);
    for (const TVirtualNode* n : Rows)
        if (!D->Shown(n))
            return QStringLiteral("a hidden item shown while hidden items are left out");
    const std::size_t shown = D->Filtered(D->Listing->Nodes()).size();
    if (!D->SortRunning && D->Listing->Complete() && Rows.size() != shown)
        return QStringLiteral("rows %1, listing %2").arg(Rows.size()).arg(shown);
    if (D->InOrder && D->Context)
        for (std::size_t i = 1; i < Rows.size(); ++i)
            if (!(D->Context->Record(Rows[i - 1]) < D->Context->Record(Rows[i])))
                return QStringLiteral("rows %1 and %2 out of order").arg(i - 1).arg(i);
    const auto& byName = D->Listing->NameOrder();
    if (D->Listing->Complete())
        for (std::size_t i = 0; i < byName.size(); ++i) {
            if (byName[i]->Rank != i)
                return QStringLiteral("rank %1 wrong").arg(i);
            if (i > 0 && !TFolderListing::NameLess(byName[i - 1], byName[i]))
                return QStringLiteral("name order broken at %1").arg(i);
        }
    return QString();
}

int TFolderModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(Rows.size());
}
int TFolderModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(D->Columns.size());
}

QVariant TFolderModel::data(const QModelIndex& index, int role) const {
    const TVirtualNode* n = NodeOf(index);
    if (!n || index.column() >= int(D->Columns.size()))
        return QVariant();
    const TSortField field = D->Columns[std::size_t(index.column())].Field;
    switch (role) {
        case Qt::DisplayRole:
            switch (field) {
                case TSortField::Name:
                    return DisplayName(n);
                case TSortField::Size:
                    return n->IsFolder() || (n->Flags & TVirtualNode::nfStatFailed)
                               ? QString()
                               : FormatSize(n->Size);
                case TSortField::Type:
                    return TypeName(n);
                case TSortField::Modified: {
                    return FormatDate(Modified(n));
                }
                case TSortField::TotalSize:
                    return n->Extra ? FormatSize(n->Extra->TotalSize) : QString();
                case TSortField::FreeSpace:
                    return n->Extra ? FormatSize(n->Extra->FreeSpace) : QString();
                case TSortField::OriginalLocation:
                    return n->Extra ? n->Extra->OriginalLocation : QString();
                case TSortField::Deleted:
                    return n->Extra ? FormatDate(n->Extra->Deleted) : QString();
            }
            return QVariant();
        case Qt::EditRole:
            return index.column() == 0 ? EditName(n) : QVariant();
        case Qt::DecorationRole:
            return index.column() == 0 ? QVariant(Icon(n)) : QVariant();
        case Qt::ToolTipRole:
            if (const auto entry = ArchiveEntryOf(n))
                return DisplayFileName(ArchivePathJoin(*entry));
            return DisplayFileName(FileSystemPath(n));
        case Qt::TextAlignmentRole:
            return field == TSortField::Size || field == TSortField::TotalSize ||
                           field == TSortField::FreeSpace
                       ? QVariant(int(Qt::AlignRight | Qt::AlignVCenter))
                       : QVariant();
        case NodeRole:
            return QVariant::fromValue(quintptr(n));
        case RawNameRole:
            return n->Name();
        case IsFolderRole:
            return n->IsFolder();
        case SortRole:
            return D->Context ? QVariant::fromValue(quint64(D->Context->Record(n).Major))
                              : QVariant();
        case ImageIndexRole:
            return ImageIndex(n);
        case MimeTypeRole:
            return MimeType(n);
    }
    return QVariant();
}

bool TFolderModel::setData(const QModelIndex&, const QVariant&, int) {
    // A rename is a file operation on a worker, run by whoever shows the model; the rows take
    // the new name when it reports (ItemRenamed).
    return false;
}

QVariant TFolderModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 ||
        section >= int(D->Columns.size()))
        return QVariant();
    return QString::fromLatin1(D->Columns[std::size_t(section)].Caption);
}

Qt::ItemFlags TFolderModel::flags(const QModelIndex& index) const {
    if (!index.isValid() || index.model() != this || index.row() >= int(Rows.size()))
        return Qt::NoItemFlags;
    const Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
    // Inside an archive nothing is renamed: no editor opens.
    if (index.column() != 0 || InArchive())
        return f;
    // A trashed item keeps its name: its restore information is found by it.
    if (D->Listing && D->Listing->IsTrash())
        return f;
    // A view's layout asks every row's flags: the node (a cache miss each in a folder of a
    // million) is looked at only in the folders that hold virtual items.
    if (D->Listing && D->Listing->HasVirtualItems() &&
        (Rows[std::size_t(index.row())]->Flags & TVirtualNode::nfVirtual))
        return f;
    return f | Qt::ItemIsEditable;
}
