#pragma once
// One folder's items, shared by every pane that shows the folder. The listing owns the nodes
// (their addresses never change while it lives), keeps them in name order with ranks, and tells
// its models about batches and changes. GUI thread only; the reading runs on workers.
#include <QObject>
#include <functional>
#include <memory>
#include <vector>

#include "shell/items/ItemIdList.h"
#include "shell/listing/FolderReader.h"

class TFolderListing : public QObject, public std::enable_shared_from_this<TFolderListing> {
    Q_OBJECT
public:
    // The listing of a folder: an existing one when some pane shows it already, else a new one
    // that starts reading at once.
    static std::shared_ptr<TFolderListing> Open(const TItemIdList& folder);
    ~TFolderListing() override;

    // A place that reads nothing itself: its items are handed in (AddResults) by whoever
    // finds them, each with the details of its folder in its Extra (Path: the folder's full
    // path; OriginalLocation: its path as shown). Registered under the place like any listing,
    // so that panes moving to the place show these items; it lives while someone holds it.
    // keep lives as long as the listing (what the items' names lie in).
    static std::shared_ptr<TFolderListing> OpenResults(const TItemIdList& place,
                                                       std::shared_ptr<const void> keep);
    // Items found, in the order found; extras are the folders' details the nodes point at.
    void AddResults(std::vector<TVirtualNode>&& nodes,
                    std::vector<std::unique_ptr<TNodeExtra>>& extras);
    // No more items come: the listing ranks them and is complete.
    void FinishResults();
    // Items handed in that are gone from their folders leave the place (once it is complete).
    void RemoveResults(const std::vector<TVirtualNode*>& nodes);
    bool IsResults() const { return Results; }
    // Asked to read again (F5): a results place cannot read itself; its finder is told.
    std::function<void()> OnRereadResults;

    const TItemIdList& Folder() const { return FolderId; }
    // Where the items live on disk; empty for Computer.
    const QByteArray& Directory() const { return DirectoryPath; }
    bool IsComputer() const { return Kind == TReadKind::Computer; }
    bool IsTrash() const { return Kind == TReadKind::Trash; }
    // The desktop and Computer list virtual items (Home, Trash, the volumes) beside real ones.
    bool HasVirtualItems() const {
        return Kind == TReadKind::Desktop || Kind == TReadKind::Computer;
    }
    // Inside an archive (also an archive file browsed as a folder, once its read found it one):
    // the items are entries of ArchiveFile below ArchiveInner, and Directory() is empty.
    bool IsArchive() const { return Kind == TReadKind::Archive; }
    // A folder on another machine, read through GIO: Directory() is empty, RemoteUri() its URI.
    bool IsRemote() const { return Kind == TReadKind::Remote; }
    const QByteArray& RemoteUri() const { return RemotePlace; }
    const QByteArray& ArchiveFile() const { return ArchiveFilePath; }
    const QByteArray& ArchiveInner() const { return ArchiveInnerPath; }
    bool Busy() const { return bool(Reading.Current()); }
    bool Complete() const { return Done; }
    QString ErrorText() const { return Error; }

    // Live nodes in arrival order (complete or not) and, once complete, in name order.
    const std::vector<TVirtualNode*>& Nodes() const { return Live; }
    const std::vector<TVirtualNode*>& NameOrder() const { return ByName; }
    TVirtualNode* Find(QByteArrayView rawName) const;
    std::size_t MemoryBytes() const;

    // Reads the folder again; items still there keep their nodes.
    void Reread();
    // Examines just these names (off the GUI thread) and merges what was found.
    void ApplyChanges(const QList<QByteArray>& names);
    // The folder's change watch has just begun: what changed between the last read's start and
    // then was reported to no one. Reads the folder again, merging, if its modification time says
    // it changed since that read opened it (looked at off the GUI thread; a read under way is
    // checked when it ends).
    void CheckSinceRead();
    bool CheckingSinceRead() const { return CheckAfterRead || bool(SinceReadCheck.Current()); }
    // After a rename on disk: the node takes the new name and keeps its identity, so a pane's
    // selection and focus stay on it. False when it has to wait (pinned); ApplyChanges then.
    bool RenameNode(TVirtualNode* node, const QByteArray& newRawName);
    // While pinned, workers may read the nodes: changes wait until the last pin is released.
    void Pin() { ++Pins; }
    void Unpin();

    // A folder on another machine changed (by an operation of this program; no watch tells of
    // it): its listing, if one is open, reads it again.
    static void RemoteFolderChanged(const QByteArray& uri);

    // Name order: collation key, then raw bytes (names are unique, so this is a total order).
    static bool NameLess(const TVirtualNode* a, const TVirtualNode* b);

Q_SIGNALS:
    void Started();
    void BatchAdded(std::size_t first, std::size_t count);  // indexes into Nodes()
    void Finished();
    void NodesAboutToBeRemoved(const std::vector<TVirtualNode*>& nodes);
    void NodesAboutToChange(const std::vector<TVirtualNode*>& nodes);
    void NodesChanged(const std::vector<TVirtualNode*>& nodes);
    void NodesAdded(const std::vector<TVirtualNode*>& nodes);

private:
    explicit TFolderListing(const TItemIdList& folder);
    void FollowSources();
    void SourcesChanged();
    void StartRead(bool merge);
    void Receive(TReadResult& result, bool merge);
    TVirtualNode* Store(const TVirtualNode& node);
    void AdoptExtras(std::vector<std::unique_ptr<TNodeExtra>>& extras);
    void FinishRead(int error);
    void RankAll(std::function<void()> then);
    void Merge(std::vector<TVirtualNode>& fresh, const QList<QByteArray>& missing, bool complete);
    void Renumber(std::size_t from);

    TItemIdList FolderId;
    QByteArray DirectoryPath;
    QByteArray ArchiveFilePath;
    QByteArray ArchiveInnerPath;
    QByteArray RemotePlace;
    TReadKind Kind = TReadKind::Directory;
    bool Results = false;
    std::shared_ptr<const void> ResultsKept;
    std::shared_ptr<TNameArena> Arena = std::make_shared<TNameArena>();
    // Node storage in blocks that never grow past their capacity, so a node never moves. A read's
    // batches become blocks as they arrive (the GUI thread copies no node); single nodes go into
    // blocks of StoreBlockNodes.
    static constexpr std::size_t StoreBlockNodes = 4096;
    std::vector<std::vector<TVirtualNode>> Blocks;
    std::vector<std::unique_ptr<TNodeExtra>> Extras;
    std::vector<TVirtualNode*> Live;
    std::vector<TVirtualNode*> ByName;
    TWorkSlot Reading;
    std::vector<TVirtualNode> Pending;  // a re-read's items, merged when it completes
    bool Done = false;
    QString Error;
    int Pins = 0;
    std::vector<std::function<void()>> Deferred;
    bool RereadQueued = false;
    bool ReadAgain = false;  // the sources changed while a re-read was under way
    // The folder's ".hidden" names as the last read found them.
    std::shared_ptr<const THiddenNames> HiddenList;
    std::vector<TWorkJob> ChangeReads;
    // What the last completed read saw of the folder itself, for CheckSinceRead.
    qint64 ReadModifiedNs = 0;
    qint64 ReadOpenedNs = 0;
    bool CheckAfterRead = false;
    TWorkSlot SinceReadCheck;
    TNameArena::TCursor GuiCursor;
};
