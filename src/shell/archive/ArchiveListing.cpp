/*
 * Builds a browsable tree of an archive's entries from libarchive headers, without reading any
 * entry data. ListArchive and ListArchiveMemory open a reader, and ReadEntries feeds each header
 * to TArchiveListing::AddEntry. AddEntry normalises the name, makes missing parent folders through
 * EnsureFolder, and refuses unsafe or contradictory names. Entries is a flat vector with the root
 * at index 0. Each entry holds its parent's index and its children's indices, and ByPath maps a
 * normalised path to its index.
 */
#include "ArchiveListing.h"

#include "shell/archive/ArchiveTexts.h"
#include "shell/items/RawPaths.h"
#include "shell/items/SafeFileOpen.h"

#include <QCoreApplication>

#include <archive.h>
#include <archive_entry.h>
#include <unistd.h>
#include <memory>

namespace {
using ArchiveTexts::Tr;

// Read-ahead of libarchive's descriptor reader; big enough that a listing is not syscall-bound.
constexpr std::size_t ArchiveReadBlockSize = 64 * 1024;

// Frees the reader through unique_ptr, so every return path releases it.
struct TArchiveCloser {
    void operator()(archive* a) const { archive_read_free(a); }
};
using TArchivePtr = std::unique_ptr<archive, TArchiveCloser>;

TArchivePtr NewReader() {
    TArchivePtr a(archive_read_new());
    archive_read_support_filter_all(a.get());
    archive_read_support_format_all(a.get());
    // Formats that are no containers (raw) would turn any file into a one-entry "archive".
    return a;
}

// A hard link is listed as a file, since extraction writes it as a copy of its target's data.
TArchiveEntryKind KindOf(archive_entry* entry) {
    if (archive_entry_hardlink(entry))
        return aekFile;
    switch (archive_entry_filetype(entry)) {
        case AE_IFDIR:
            return aekFolder;
        case AE_IFREG:
            return aekFile;
        case AE_IFLNK:
            return aekLink;
        default:
            return aekOther;
    }
}

// Stops at the first header that is neither OK nor a warning. Entries read before that point stay
// in the listing, and Error is set. A cancel leaves a partial listing in the same way.
void ReadEntries(archive* a, TArchiveListing& listing, const std::atomic<bool>* cancel) {
    archive_entry* entry = nullptr;
    for (;;) {
        if (cancel && cancel->load(std::memory_order_relaxed)) {
            listing.Error = Tr("Cancelled");
            return;
        }
        const int rc = archive_read_next_header(a, &entry);
        if (rc == ARCHIVE_EOF)
            break;
        // A warning still brings a usable header, so the entry is kept.
        if (rc == ARCHIVE_WARN || rc == ARCHIVE_OK) {
            const char* name = archive_entry_pathname(entry);
            const char* link = archive_entry_symlink(entry);
            // A missing size or mtime becomes 0, as TArchiveEntry documents.
            listing.AddEntry(QByteArray(name ? name : ""), KindOf(entry),
                             archive_entry_size_is_set(entry) ? archive_entry_size(entry) : 0,
                             archive_entry_mtime_is_set(entry) ? archive_entry_mtime(entry) : 0,
                             archive_entry_perm(entry), QByteArray(link ? link : ""));
            continue;
        }
        listing.Error = ArchiveDamagedText();
        return;
    }
}

}  // namespace

QString ArchiveDamagedText() {
    return Tr("The archive is damaged or not supported");
}

std::optional<QList<QByteArray>> NormalizeArchiveEntryPath(const QByteArray& rawPath) {
    QList<QByteArray> parts;
    for (const QByteArray& part : rawPath.split('/')) {
        if (part.isEmpty() || part == ".")
            continue;
        if (part == "..")
            return std::nullopt;
        parts.append(part);
    }
    if (parts.isEmpty())
        return std::nullopt;
    return parts;
}

TArchiveListing::TArchiveListing() {
    TArchiveEntry root;
    root.Kind = aekFolder;
    Entries.push_back(std::move(root));
}

// Only leading and trailing slashes are stripped here, so the key must already be normalised:
// "/a/b/" finds "a/b", but "a/./b" finds nothing.
int TArchiveListing::Find(const QByteArray& innerPath) const {
    QByteArray key = innerPath;
    while (key.startsWith('/')) key.remove(0, 1);
    while (key.endsWith('/')) key.chop(1);
    if (key.isEmpty())
        return 0;
    return ByPath.value(key, -1);
}

const std::vector<int>* TArchiveListing::Children(const QByteArray& innerPath) const {
    const int index = Find(innerPath);
    if (index < 0 || Entries[std::size_t(index)].Kind != aekFolder)
        return nullptr;
    return &Entries[std::size_t(index)].Children;
}

// Walks the first count components and answers the index of the deepest one, creating implicit
// folders as needed. For "a/b/c" with count 2 it ensures "a" and "a/b". It answers -1 when a
// component already exists and is not a folder.
int TArchiveListing::EnsureFolder(const QList<QByteArray>& parts, int count) {
    int parent = 0;
    QByteArray path;
    for (int i = 0; i < count; ++i) {
        if (!path.isEmpty())
            path += '/';
        path += parts[i];
        const int found = ByPath.value(path, -1);
        if (found >= 0) {
            if (Entries[std::size_t(found)].Kind != aekFolder)
                return -1;
            parent = found;
            continue;
        }
        TArchiveEntry folder;
        folder.Name = parts[i];
        folder.Path = path;
        folder.Kind = aekFolder;
        folder.Implicit = true;
        folder.Parent = parent;
        const int index = int(Entries.size());
        Entries.push_back(std::move(folder));
        // The parent's index is used only after push_back, which may reallocate Entries and
        // invalidate references.
        Entries[std::size_t(parent)].Children.push_back(index);
        ByPath.insert(path, index);
        parent = index;
    }
    return parent;
}

void TArchiveListing::AddEntry(const QByteArray& rawPath, TArchiveEntryKind kind, std::int64_t size,
                               std::int64_t mtime, std::uint32_t mode,
                               const QByteArray& linkTarget) {
    const auto parts = NormalizeArchiveEntryPath(rawPath);
    if (!parts) {
        // "./" alone names the root; anything else here is unsafe.
        if (!rawPath.contains(".."))
            return;
        ++SkippedEntries;
        return;
    }
    // Only the components above the entry itself are ensured. A link "x" followed by "x/f" fails
    // here, because "x" is no folder.
    const int parent = EnsureFolder(*parts, int(parts->size()) - 1);
    if (parent < 0) {
        ++SkippedEntries;
        return;
    }
    const QByteArray path = parts->join('/');
    const int existing = ByPath.value(path, -1);
    // A duplicate never replaces an earlier entry, so the first entry's size and link target stay.
    if (existing >= 0) {
        TArchiveEntry& old = Entries[std::size_t(existing)];
        if (old.Kind != kind) {
            ++SkippedEntries;
        } else if (old.Implicit) {
            // The folder's own entry came after its contents: it brings the real date and mode.
            old.Implicit = false;
            old.MTime = mtime;
            old.Mode = mode;
        }
        return;
    }
    TArchiveEntry entry;
    entry.Name = parts->last();
    entry.Path = path;
    entry.Kind = kind;
    // A folder's declared size is ignored, so that Size stays 0 for folders.
    entry.Size = kind == aekFolder ? 0 : size;
    entry.MTime = mtime;
    entry.Mode = mode;
    entry.LinkTarget = kind == aekLink ? linkTarget : QByteArray();
    entry.Parent = parent;
    const int index = int(Entries.size());
    Entries.push_back(std::move(entry));
    Entries[std::size_t(parent)].Children.push_back(index);
    ByPath.insert(path, index);
}

TArchiveListing ListArchive(const QByteArray& archivePath, const std::atomic<bool>* cancel) {
    TArchiveListing listing;
    const int fd = OpenRegularFileForReading(archivePath);
    if (fd < 0) {
        listing.Error = Tr("The archive cannot be opened: %1").arg(ErrnoText(errno));
        return listing;
    }
    TArchivePtr a = NewReader();
    if (archive_read_open_fd(a.get(), fd, ArchiveReadBlockSize) != ARCHIVE_OK)
        listing.Error = ArchiveDamagedText();
    else
        ReadEntries(a.get(), listing, cancel);
    // The reader is freed before the descriptor it reads from is closed.
    a.reset();
    ::close(fd);
    return listing;
}

// data must stay valid until this returns; no cancel check is made.
TArchiveListing ListArchiveMemory(const void* data, std::size_t size) {
    TArchiveListing listing;
    TArchivePtr a = NewReader();
    if (archive_read_open_memory(a.get(), data, size) != ARCHIVE_OK)
        listing.Error = ArchiveDamagedText();
    else
        ReadEntries(a.get(), listing, nullptr);
    return listing;
}
