/*
 * Turns an archive file's listing into folder-listing nodes for one inner folder.
 * ListArchiveCached stats the archive, reuses a cached listing when path, device, inode, size and
 * modification time all match, and otherwise reads it again and caches the result.
 * ReadArchiveFolder takes that listing, looks up the children of the inner path and builds one
 * node per entry, placing each name and its collation key in the caller's arena. The cache is
 * shared by worker threads under one mutex.
 */
#include "ArchiveFolder.h"

#include <sys/stat.h>
#include <QList>
#include <cstring>
#include <mutex>

#include "shell/archive/ArchiveListing.h"
#include "shell/items/CollationKey.h"
#include "shell/items/FileSystemCalls.h"
#include "shell/items/MimeTable.h"

namespace {
// A few panes browse a few archives at a time; more listings would only hold memory.
constexpr int CachedListings = 4;

// One cached read: the stat fields that SameFile compares, plus the shared listing handed to
// callers.
struct TCachedListing {
    QByteArray Path;
    dev_t Device = 0;
    ino_t Inode = 0;
    off_t Size = 0;
    struct timespec Modified {};
    std::shared_ptr<const TArchiveListing> Listing;
};

std::mutex CacheLock;
QList<TCachedListing>& Cache() {
    static QList<TCachedListing> cache;
    return cache;
}

// An entry counts only when device, inode, size and both parts of the modification time all match
// the fresh stat.
bool SameFile(const TCachedListing& entry, const struct stat& st) {
    return entry.Device == st.st_dev && entry.Inode == st.st_ino && entry.Size == st.st_size &&
           entry.Modified.tv_sec == st.st_mtim.tv_sec &&
           entry.Modified.tv_nsec == st.st_mtim.tv_nsec;
}

mode_t ModeOf(const TArchiveEntry& entry) {
    // Keeps the permission, setuid, setgid and sticky bits; the file-type bits come from the
    // entry's kind instead, with aekOther shown as a regular file.
    const mode_t permissions = entry.Mode & 07777;
    switch (entry.Kind) {
        case aekFolder:
            return S_IFDIR | permissions;
        case aekLink:
            return S_IFLNK | permissions;
        case aekFile:
        case aekOther:
            break;
    }
    return S_IFREG | permissions;
}
}  // namespace

std::shared_ptr<const TArchiveListing> ListArchiveCached(const QByteArray& archiveFile,
                                                         const std::atomic<bool>* cancel) {
    struct stat st {};
    // When stat fails, the archive is still read but is neither looked up nor cached.
    const bool known = FileSystemCalls().Stat(archiveFile.constData(), &st) == 0;
    if (known) {
        std::lock_guard lock(CacheLock);
        for (const TCachedListing& entry : Cache())
            if (entry.Path == archiveFile && SameFile(entry, st))
                return entry.Listing;
    }
    auto listing = std::make_shared<const TArchiveListing>(ListArchive(archiveFile, cancel));
    // A damaged or cancelled read is not kept: the next visit tries again.
    if (known && listing->Ok() && !(cancel && cancel->load())) {
        std::lock_guard lock(CacheLock);
        QList<TCachedListing>& cache = Cache();
        // Drops the stale entry for the same path first, so each path has at most one entry.
        cache.removeIf([&](const TCachedListing& entry) { return entry.Path == archiveFile; });
        // Hits do not reorder entries, so the oldest append goes first: with four cached, a fifth
        // archive evicts the first one cached.
        if (cache.size() >= CachedListings)
            cache.removeFirst();
        cache.append({archiveFile, st.st_dev, st.st_ino, st.st_size, st.st_mtim, listing});
    }
    return listing;
}

TReadResult ReadArchiveFolder(const QByteArray& archiveFile, const QByteArray& innerPath,
                              TNameArena& arena, const std::atomic<bool>& stop) {
    TReadResult result;
    result.Final = true;
    result.Archive = true;
    const std::shared_ptr<const TArchiveListing> listing = ListArchiveCached(archiveFile, &stop);
    // A stop leaves an empty final result with no error set.
    if (stop.load())
        return result;
    if (!listing->Ok()) {
        result.ErrorText = ArchiveDamagedText();
        return result;
    }
    const std::vector<int>* children = listing->Children(innerPath);
    if (!children) {
        // A missing inner folder is reported through Error as ENOENT, not ErrorText.
        result.Error = ENOENT;
        return result;
    }
    TCollationKeyMaker keys;
    TMimeTyper typer;
    TNameArena::TCursor cursor;
    char keyBuffer[4096];
    result.Batch.Nodes.reserve(children->size());
    for (const int index : *children) {
        if (stop.load(std::memory_order_relaxed))
            return result;
        const TArchiveEntry& entry = listing->Entries[std::size_t(index)];
        // The node's name length is 16 bits; no file system takes a component that long anyway.
        if (entry.Name.isEmpty() || entry.Name.size() > 0xFFFF)
            continue;
        TVirtualNode node;
        node.Mode = ModeOf(entry);
        node.Size = entry.Kind == aekFolder ? 0 : entry.Size;
        // The entry time is scaled by 1000000000, so 2 becomes 2000000000.
        node.MTime = entry.MTime * 1000000000;
        if (entry.Kind == aekFolder)
            node.Flags |= TVirtualNode::nfFolder;
        if (entry.Kind == aekLink)
            node.Flags |= TVirtualNode::nfLink;
        if (entry.Name.startsWith('.'))
            node.Flags |= TVirtualNode::nfHidden;
        // A link inside an archive is typed by its own name: its target is not on disk.
        const mode_t typeMode = entry.Kind == aekFolder ? S_IFDIR : S_IFREG;
        node.Mime = typer.TypeOf(entry.Name, typeMode, true, false);
        node.Extension = node.IsFolder() ? 0 : typer.ExtensionOf(entry.Name);
        // MakeKey's returned length is clamped to the 4096-byte buffer, so the copy below never
        // reads past it.
        const int keyLength =
            qMin(keys.MakeKey(entry.Name, keyBuffer, int(sizeof keyBuffer)), int(sizeof keyBuffer));
        // The name and its key sit back to back in one arena block; the key starts NameLength
        // bytes after NameData.
        char* data = arena.Allocate(cursor, int(entry.Name.size()) + keyLength);
        std::memcpy(data, entry.Name.constData(), std::size_t(entry.Name.size()));
        std::memcpy(data + entry.Name.size(), keyBuffer, std::size_t(keyLength));
        node.NameData = data;
        node.NameLength = quint16(entry.Name.size());
        node.KeyLength = quint16(keyLength);
        result.Batch.Nodes.push_back(node);
    }
    return result;
}
