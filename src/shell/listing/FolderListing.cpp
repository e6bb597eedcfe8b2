#include "FolderListing.h"

#include <sys/stat.h>
#include <QCoreApplication>
#include <QHash>
#include <QPointer>
#include <algorithm>
#include <cstring>

#include "shell/items/CollationKey.h"
#include "shell/items/MimeTable.h"
#include "shell/items/Namespace.h"
#include "shell/items/ShellPaths.h"
#include "shell/listing/FolderSort.h"
#include "shell/listing/MountMonitor.h"
#include "shell/listing/TrashWatch.h"
#include "shell/remote/RemoteMounts.h"
#include "shell/remote/RemoteWatch.h"

namespace {
// Ranking this many items takes a few milliseconds; above it the work leaves the GUI thread.
constexpr std::size_t SyncRankLimit = 20000;
// File systems stamp a change with a clock that advances in ticks of a few milliseconds (4 ms at
// the common 250 Hz); two changes within one tick carry the same time. A folder whose last change
// is this close to a read's start is read again when its watch begins, whatever its time says.
constexpr qint64 UncertainChangeNs = 50'000'000;

QHash<QByteArray, std::weak_ptr<TFolderListing>>& Registry() {
    static QHash<QByteArray, std::weak_ptr<TFolderListing>> registry;
    return registry;
}

bool SameState(const TVirtualNode& a, const TVirtualNode& b) {
    constexpr quint8 mask = quint8(~TVirtualNode::nfRanked);
    if (a.Extra && b.Extra &&
        (a.Extra->OriginalLocation != b.Extra->OriginalLocation ||
         a.Extra->Deleted != b.Extra->Deleted || a.Extra->TotalSize != b.Extra->TotalSize ||
         a.Extra->FreeSpace != b.Extra->FreeSpace))
        return false;
    return a.Size == b.Size && a.MTime == b.MTime && a.Mode == b.Mode && a.Mime == b.Mime &&
           (a.Flags & mask) == (b.Flags & mask);
}
}  // namespace

bool TFolderListing::NameLess(const TVirtualNode* a, const TVirtualNode* b) {
    const QByteArrayView ka = a->Key(), kb = b->Key();
    const int c = std::memcmp(ka.data(), kb.data(), size_t(std::min(ka.size(), kb.size())));
    if (c != 0)
        return c < 0;
    if (ka.size() != kb.size())
        return ka.size() < kb.size();
    return a->NameView() < b->NameView();
}

std::shared_ptr<TFolderListing> TFolderListing::Open(const TItemIdList& folder) {
    const QByteArray id = folder.ToBytes();
    if (auto existing = Registry().value(id).lock())
        return existing;
    std::shared_ptr<TFolderListing> listing(new TFolderListing(folder));
    Registry().insert(id, listing);
    listing->StartRead(false);
    listing->FollowSources();
    return listing;
}

std::shared_ptr<TFolderListing> TFolderListing::OpenResults(const TItemIdList& place,
                                                            std::shared_ptr<const void> keep) {
    std::shared_ptr<TFolderListing> listing(new TFolderListing(place));
    listing->Results = true;
    listing->ResultsKept = std::move(keep);
    listing->DirectoryPath.clear();
    Registry().insert(place.ToBytes(), listing);
    return listing;
}

void TFolderListing::AddResults(std::vector<TVirtualNode>&& nodes,
                                std::vector<std::unique_ptr<TNodeExtra>>& extras) {
    AdoptExtras(extras);
    if (nodes.empty() || Done)
        return;
    const std::size_t first = Live.size();
    const std::size_t count = nodes.size();
    Blocks.push_back(std::move(nodes));
    for (TVirtualNode& node : Blocks.back()) Live.push_back(&node);
    Q_EMIT BatchAdded(first, count);
}

void TFolderListing::FinishResults() {
    if (Done || Pins > 0)
        return;
    RankAll([this] {
        Done = true;
        Q_EMIT Finished();
        auto deferred = std::move(Deferred);
        Deferred.clear();
        for (auto& f : deferred) f();
    });
}

void TFolderListing::RemoveResults(const std::vector<TVirtualNode*>& nodes) {
    if (nodes.empty())
        return;
    if (!Done || Pins > 0) {
        // Arrival indexes and a ranking under way stay as they are until the place is complete.
        Deferred.push_back([this, nodes] { RemoveResults(nodes); });
        return;
    }
    std::vector<TVirtualNode*> removed;
    for (TVirtualNode* n : nodes)
        if (!(n->Flags & TVirtualNode::nfRemoved))
            removed.push_back(n);
    if (removed.empty())
        return;
    Q_EMIT NodesAboutToBeRemoved(removed);
    for (TVirtualNode* n : removed) n->Flags |= TVirtualNode::nfRemoved;
    auto gone = [](TVirtualNode* n) { return (n->Flags & TVirtualNode::nfRemoved) != 0; };
    Live.erase(std::remove_if(Live.begin(), Live.end(), gone), Live.end());
    ByName.erase(std::remove_if(ByName.begin(), ByName.end(), gone), ByName.end());
    Renumber(0);
}

void TFolderListing::RemoteFolderChanged(const QByteArray& uri) {
    const std::optional<TRemoteUri> place = ParseRemoteUri(uri);
    if (!place)
        return;
    if (const auto listing = Registry().value(PIDLOfRemote(*place).ToBytes()).lock())
        listing->Reread();
}

TFolderListing::TFolderListing(const TItemIdList& folder) : FolderId(folder) {
    if (folder.IsEmpty()) {
        Kind = TReadKind::Desktop;
        DirectoryPath = ShellPaths::Desktop();
    } else if (folder.Count() == 1 && TItemIdList::KindOf(folder.Item(0)) == TItemKind::Computer) {
        Kind = TReadKind::Computer;
        // Mounted places on other machines are listed from what the volume monitor has seen.
        TRemoteMounts::Instance();
    } else if (folder.Count() == 1 && TItemIdList::KindOf(folder.Item(0)) == TItemKind::Trash) {
        Kind = TReadKind::Trash;
        DirectoryPath = ShellPaths::TrashFiles();
    } else if (const auto inside = ArchiveOfPIDL(folder)) {
        Kind = TReadKind::Archive;
        ArchiveFilePath = inside->ArchiveFile;
        ArchiveInnerPath = inside->InnerPath;
    } else if (const auto place = RemoteOfPIDL(folder)) {
        Kind = TReadKind::Remote;
        RemotePlace = place->Uri();
    } else {
        DirectoryPath = PathOfPIDL(folder);
    }
}

void TFolderListing::FollowSources() {
    // The change notifier watches the folders the panes show on disk; the trashes and the mount
    // table behind Trash and Computer, and GIO's monitor of a folder on another machine, are
    // followed here, for every pane that shows them.
    if (Kind == TReadKind::Trash) {
        auto* watch = new TTrashWatch(this);
        connect(watch, &TTrashWatch::Changed, this, &TFolderListing::SourcesChanged);
    } else if (Kind == TReadKind::Computer) {
        connect(&TMountMonitor::Instance(), &TMountMonitor::Changed, this,
                &TFolderListing::SourcesChanged);
        connect(&TRemoteMounts::Instance(), &TRemoteMounts::Changed, this,
                &TFolderListing::SourcesChanged);
    } else if (Kind == TReadKind::Remote) {
        auto* watch = new TRemoteWatch(RemotePlace, this);
        connect(watch, &TRemoteWatch::Changed, this, &TFolderListing::SourcesChanged);
    }
}

void TFolderListing::SourcesChanged() {
    // A read under way finishes first: restarting it at every change of a trash that keeps
    // changing would never let one complete.
    if (Reading.Current() && Done) {
        ReadAgain = true;
        return;
    }
    Reread();
}

TFolderListing::~TFolderListing() {
    Reading.Stop();
    for (const TWorkJob& read : ChangeReads) read.Stop();
    auto& registry = Registry();
    const QByteArray id = FolderId.ToBytes();
    auto it = registry.find(id);
    if (it != registry.end() && it->expired())
        registry.erase(it);
}

std::size_t TFolderListing::MemoryBytes() const {
    std::size_t nodes = 0;
    for (const auto& block : Blocks) nodes += block.capacity();
    return nodes * sizeof(TVirtualNode) + Arena->BytesReserved() +
           (Live.capacity() + ByName.capacity()) * sizeof(TVirtualNode*) +
           Extras.size() * sizeof(TNodeExtra);
}

TVirtualNode* TFolderListing::Store(const TVirtualNode& node) {
    if (Blocks.empty() || Blocks.back().size() == Blocks.back().capacity()) {
        Blocks.emplace_back();
        Blocks.back().reserve(StoreBlockNodes);
    }
    // Within its capacity a vector appends in place: the block's other nodes stay where they are.
    Blocks.back().push_back(node);
    return &Blocks.back().back();
}

void TFolderListing::AdoptExtras(std::vector<std::unique_ptr<TNodeExtra>>& extras) {
    for (auto& extra : extras) Extras.push_back(std::move(extra));
    extras.clear();
}

void TFolderListing::StartRead(bool merge) {
    if (Results ||
        (!FolderId.IsEmpty() &&
         TItemIdList::KindOf(FolderId.Item(FolderId.Count() - 1)) == TItemKind::SearchResults)) {
        // Results no one hands in any more (a place kept from before): an empty place.
        Results = true;
        DirectoryPath.clear();
        if (!Done) {
            Done = true;
            Q_EMIT Finished();
        }
        return;
    }
    Reading.Stop();
    Pending.clear();
    Error.clear();
    if (!merge)
        Done = false;
    TReadRequest request;
    request.Kind = Kind;
    request.Directory = DirectoryPath;
    request.Arena = Arena;
    if (Kind == TReadKind::Archive) {
        request.Directory = ArchiveFilePath;
        request.ArchiveInner = ArchiveInnerPath;
    }
    if (Kind == TReadKind::Remote)
        request.Directory = RemotePlace;
    if (Kind == TReadKind::Directory && DirectoryPath.isEmpty()) {
        // An identifier that names nothing on disk: a folder that is not there.
        request.Directory = "/\x01nonexistent";
    }
    // Results land only while this listing lives.
    Reading.Adopt(StartFolderRead(request, this,
                                  [this, merge](TReadResult& result) { Receive(result, merge); }));
    Q_EMIT Started();
}

void TFolderListing::Reread() {
    if (Results) {
        if (OnRereadResults)
            OnRereadResults();
        return;
    }
    if (!Done) {
        // The first read is under way (or being ranked): its items are in the panes already, so a
        // read started over would list them twice. Read again, merging, once it completed.
        if (!RereadQueued) {
            RereadQueued = true;
            Deferred.push_back([this] {
                RereadQueued = false;
                StartRead(true);
            });
        }
        return;
    }
    StartRead(true);
}

void TFolderListing::Receive(TReadResult& result, bool merge) {
    if (result.Archive && Kind == TReadKind::Directory) {
        // The folder was an archive file: from now on it is read as one, and names no place on
        // disk (no rename, no change watching, no New or Paste there).
        Kind = TReadKind::Archive;
        ArchiveFilePath = DirectoryPath;
        ArchiveInnerPath.clear();
        DirectoryPath.clear();
    }
    AdoptExtras(result.Batch.Extras);
    if (merge) {
        Pending.insert(Pending.end(), result.Batch.Nodes.begin(), result.Batch.Nodes.end());
    } else if (!result.Batch.Nodes.empty()) {
        const std::size_t first = Live.size();
        const std::size_t count = result.Batch.Nodes.size();
        // The batch's own storage becomes a block: its nodes are not copied, nor its memory freed
        // and taken again, on the GUI thread.
        Blocks.push_back(std::move(result.Batch.Nodes));
        for (TVirtualNode& node : Blocks.back()) Live.push_back(&node);
        Q_EMIT BatchAdded(first, count);
    }
    if (!result.Final)
        return;
    Reading.Stop();
    HiddenList = result.HiddenList;
    ReadModifiedNs = result.FolderModifiedNs;
    ReadOpenedNs = result.OpenedNs;
    Error = result.ErrorText.isEmpty() ? FolderErrorText(result.Error) : result.ErrorText;
    if (merge) {
        std::vector<TVirtualNode> fresh;
        fresh.swap(Pending);
        // A folder that went away empties the pane; its error says why.
        auto run = [this, fresh = std::move(fresh)]() mutable {
            Merge(fresh, {}, true);
            Q_EMIT Finished();
            if (ReadAgain) {
                ReadAgain = false;
                Reread();
            } else if (CheckAfterRead) {
                CheckAfterRead = false;
                CheckSinceRead();
            }
        };
        if (Pins > 0)
            Deferred.push_back(std::move(run));
        else
            run();
        return;
    }
    RankAll([this] {
        Done = true;
        Q_EMIT Finished();
        if (CheckAfterRead) {
            CheckAfterRead = false;
            CheckSinceRead();
        }
        auto deferred = std::move(Deferred);
        Deferred.clear();
        for (auto& f : deferred) f();
    });
}

void TFolderListing::CheckSinceRead() {
    if (Results)
        return;
    if (Kind != TReadKind::Directory || DirectoryPath.isEmpty()) {
        // Virtual folders and trashes are small, and are listed from several places.
        Reread();
        return;
    }
    if (!Done || Reading.Current()) {
        CheckAfterRead = true;
        return;
    }
    const qint64 seen = ReadModifiedNs;
    const qint64 opened = ReadOpenedNs;
    SinceReadCheck.Start(
        this,
        [path = DirectoryPath](const TWorkJob&) -> qint64 {
            struct stat st;
            if (::stat(path.constData(), &st) != 0)
                return -1;  // gone or unreadable: the read says which
            return qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
        },
        [this, seen, opened](qint64 now) {
            SinceReadCheck.Stop();
            // A folder changed shortly before the read opened it may have changed again within
            // the same tick of the file system's clock, unseen in its time: read it again too.
            if (now != seen || seen == 0 || opened - seen < UncertainChangeNs)
                Reread();
        });
}

void TFolderListing::RankAll(std::function<void()> then) {
    if (Live.size() <= SyncRankLimit) {
        std::vector<TVirtualNode*> order = Live;
        SortByName(order);
        ByName = std::move(order);
        Renumber(0);
        then();
        return;
    }
    Pin();
    // The worker holds the listing (and so its nodes) alive until its result is back on the GUI
    // thread, where the last reference may go.
    std::shared_ptr<TFolderListing> self = shared_from_this();
    auto order = std::make_shared<std::vector<TVirtualNode*>>();
    StartWork(
        nullptr,
        [self, order](const TWorkJob&) {
            // Pinned and read to the end, the listing's items stay as they are.
            *order = self->Live;
            SortByName(*order);
            // Only Rank is written here: the GUI thread reads the other fields meanwhile.
            for (std::size_t i = 0; i < order->size(); ++i) (*order)[i]->Rank = quint32(i);
        },
        [self, order, then = std::move(then)] {
            self->ByName = std::move(*order);
            then();
            self->Unpin();
        });
}

void TFolderListing::Unpin() {
    if (--Pins > 0 || !Done)
        return;
    auto deferred = std::move(Deferred);
    Deferred.clear();
    for (auto& f : deferred) f();
}

void TFolderListing::Renumber(std::size_t from) {
    for (std::size_t i = from; i < ByName.size(); ++i) {
        ByName[i]->Rank = quint32(i);
        ByName[i]->Flags |= TVirtualNode::nfRanked;
    }
}

TVirtualNode* TFolderListing::Find(QByteArrayView rawName) const {
    if (!Done) {
        for (TVirtualNode* n : Live)
            if (n->NameView() == rawName)
                return n;
        return nullptr;
    }
    static TCollationKeyMaker keys;  // GUI thread only
    const QByteArray key = keys.Key(rawName);
    TVirtualNode probe;
    probe.NameData = nullptr;
    QByteArray both = rawName.toByteArray() + key;
    probe.NameData = both.constData();
    probe.NameLength = quint16(rawName.size());
    probe.KeyLength = quint16(key.size());
    auto it = std::lower_bound(ByName.begin(), ByName.end(), &probe, NameLess);
    if (it != ByName.end() && (*it)->NameView() == rawName)
        return *it;
    // Virtual items and a volume trash's items are named by their identifier but ordered by what
    // they show; these folders are small.
    if (Kind != TReadKind::Directory && Kind != TReadKind::Archive && Kind != TReadKind::Remote)
        for (TVirtualNode* n : ByName)
            if (n->NameView() == rawName)
                return n;
    return nullptr;
}

void TFolderListing::ApplyChanges(const QList<QByteArray>& names) {
    if (Results)
        return;
    // A trash's changes come from several folders and carry restore details, and a changed
    // ".hidden" file may hide or show any item: every item is looked at again.
    if ((Kind != TReadKind::Directory && Kind != TReadKind::Desktop) ||
        names.contains(QByteArrayLiteral(".hidden"))) {
        Reread();
        return;
    }
    TReadRequest request;
    request.Kind = TReadKind::Names;
    request.Directory = DirectoryPath;
    request.Names = names;
    request.Arena = Arena;
    QPointer<TFolderListing> guard(this);
    auto job = std::make_shared<TWorkJob>();
    // Delivered on the GUI thread, so after the job is stored below.
    *job = StartFolderRead(request, this, [guard, job](TReadResult& result) {
        auto& reads = guard->ChangeReads;
        reads.erase(std::remove(reads.begin(), reads.end(), *job), reads.end());
        if (result.Error != 0) {
            // The folder itself is gone or unreadable: read it anew, which empties it with a
            // reason.
            guard->Reread();
            return;
        }
        guard->AdoptExtras(result.Batch.Extras);
        guard->HiddenList = result.HiddenList;
        auto run = [guard, nodes = std::move(result.Batch.Nodes),
                    missing = result.Batch.Missing]() mutable {
            if (guard)
                guard->Merge(nodes, missing, false);
        };
        if (guard->Pins > 0 || !guard->Done)
            guard->Deferred.push_back(std::move(run));
        else
            run();
    });
    ChangeReads.push_back(*job);
}

void TFolderListing::Merge(std::vector<TVirtualNode>& fresh, const QList<QByteArray>& missing,
                           bool complete) {
    std::vector<TVirtualNode*> freshOrder;
    freshOrder.reserve(fresh.size());
    for (TVirtualNode& n : fresh) freshOrder.push_back(&n);
    SortByName(freshOrder);

    std::vector<TVirtualNode*> removed, changed;
    std::vector<const TVirtualNode*> changedFrom, added;
    if (complete) {
        std::size_t i = 0, j = 0;
        while (i < ByName.size() || j < freshOrder.size()) {
            if (j == freshOrder.size() ||
                (i < ByName.size() && NameLess(ByName[i], freshOrder[j]))) {
                removed.push_back(ByName[i++]);
            } else if (i == ByName.size() || NameLess(freshOrder[j], ByName[i])) {
                added.push_back(freshOrder[j++]);
            } else {
                if (!SameState(*ByName[i], *freshOrder[j])) {
                    changed.push_back(ByName[i]);
                    changedFrom.push_back(freshOrder[j]);
                }
                ++i, ++j;
            }
        }
    } else {
        for (const TVirtualNode* n : freshOrder) {
            auto it = std::lower_bound(ByName.begin(), ByName.end(), n, NameLess);
            if (it != ByName.end() && (*it)->NameView() == n->NameView()) {
                if (!SameState(**it, *n)) {
                    changed.push_back(*it);
                    changedFrom.push_back(n);
                }
            } else {
                added.push_back(n);
            }
        }
        for (const QByteArray& name : missing)
            if (TVirtualNode* n = Find(name))
                removed.push_back(n);
    }

    if (!removed.empty()) {
        Q_EMIT NodesAboutToBeRemoved(removed);
        for (TVirtualNode* n : removed) n->Flags |= TVirtualNode::nfRemoved;
        auto gone = [](TVirtualNode* n) { return (n->Flags & TVirtualNode::nfRemoved) != 0; };
        Live.erase(std::remove_if(Live.begin(), Live.end(), gone), Live.end());
        ByName.erase(std::remove_if(ByName.begin(), ByName.end(), gone), ByName.end());
        Renumber(0);
    }
    if (!changed.empty()) {
        Q_EMIT NodesAboutToChange(changed);
        for (std::size_t k = 0; k < changed.size(); ++k) {
            TVirtualNode* n = changed[k];
            const TVirtualNode* from = changedFrom[k];
            n->Size = from->Size;
            n->MTime = from->MTime;
            n->Mode = from->Mode;
            if (n->Mime != from->Mime)
                n->IconIndex = -1;
            n->Mime = from->Mime;
            n->Extension = from->Extension;
            n->Flags = quint8((from->Flags & ~TVirtualNode::nfRanked) |
                              (n->Flags & TVirtualNode::nfRanked));
            if (from->Extra)
                n->Extra = from->Extra;
        }
        Q_EMIT NodesChanged(changed);
    }
    if (!added.empty()) {
        std::vector<TVirtualNode*> stored;
        stored.reserve(added.size());
        for (const TVirtualNode* n : added) {
            stored.push_back(Store(*n));
            Live.push_back(stored.back());
        }
        std::vector<TVirtualNode*> merged;
        merged.reserve(ByName.size() + stored.size());
        std::merge(ByName.begin(), ByName.end(), stored.begin(), stored.end(),
                   std::back_inserter(merged), NameLess);
        ByName.swap(merged);
        Renumber(0);
        Q_EMIT NodesAdded(stored);
    }
}

bool TFolderListing::RenameNode(TVirtualNode* node, const QByteArray& newRawName) {
    if (Pins > 0 || !Done || (node->Flags & (TVirtualNode::nfRemoved | TVirtualNode::nfVirtual)))
        return false;
    static TCollationKeyMaker keys;  // GUI thread only
    static TMimeTyper typer;
    const QByteArray key = keys.Key(QByteArrayView(newRawName));
    Q_EMIT NodesAboutToChange({node});
    char* data = Arena->Allocate(GuiCursor, int(newRawName.size() + key.size()));
    memcpy(data, newRawName.constData(), size_t(newRawName.size()));
    memcpy(data + newRawName.size(), key.constData(), size_t(key.size()));
    auto it = std::find(ByName.begin(), ByName.end(), node);
    if (it != ByName.end())
        ByName.erase(it);
    node->NameData = data;
    node->NameLength = quint16(newRawName.size());
    node->KeyLength = quint16(key.size());
    const bool hidden =
        newRawName.startsWith('.') || (HiddenList && HiddenList->contains(newRawName));
    node->Flags =
        quint8((node->Flags & ~TVirtualNode::nfHidden) | (hidden ? TVirtualNode::nfHidden : 0));
    if (!node->IsFolder() && !(node->Flags & TVirtualNode::nfStatFailed)) {
        node->Mime = typer.TypeOf(newRawName, mode_t(node->Mode),
                                  !(node->Flags & TVirtualNode::nfLink), false);
        node->IconIndex = -1;
    }
    node->Extension = node->IsFolder() ? 0 : typer.ExtensionOf(newRawName);
    ByName.insert(std::lower_bound(ByName.begin(), ByName.end(), node, NameLess), node);
    Renumber(0);
    Q_EMIT NodesChanged({node});
    return true;
}
