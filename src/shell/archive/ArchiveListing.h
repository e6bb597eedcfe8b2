#pragma once
// The contents of an archive as a tree, so a pane can browse into it like a folder.
//
// Entry names are kept as the archive's raw bytes. Paths inside the archive are normalised the same
// way for listing and for extraction (see NormalizeArchiveEntryPath), so whatever the listing shows
// is exactly what extraction can write, and nothing the listing refuses is ever written.
#include <QByteArray>
#include <QHash>
#include <QString>

#include <atomic>
#include <cstdint>
#include <optional>
#include <vector>

enum TArchiveEntryKind : std::uint8_t { aekFolder, aekFile, aekLink, aekOther };

struct TArchiveEntry {
    QByteArray Name;         // last path component, raw bytes; empty for the root
    QByteArray Path;         // normalised inner path, "a/b/c"; empty for the root
    QByteArray LinkTarget;   // symbolic links only, raw bytes as stored
    std::int64_t Size = 0;   // uncompressed bytes as declared by the archive; 0 for folders
    std::int64_t MTime = 0;  // seconds since the epoch; 0 when the archive stores none
    std::uint32_t Mode = 0;  // permission bits as stored (0 when none)
    TArchiveEntryKind Kind = aekFile;
    bool Implicit = false;  // a parent folder that the archive never listed on its own
    int Parent = -1;        // index into TArchiveListing::Entries
    std::vector<int> Children;
};

// Whole listing of one archive. Entries[0] is the root folder.
class TArchiveListing {
public:
    TArchiveListing();

    std::vector<TArchiveEntry> Entries;
    QString Error;           // empty when the whole archive was read
    int SkippedEntries = 0;  // unsafe or contradictory names left out (see AddEntry)

    bool Ok() const { return Error.isEmpty(); }
    // Index of the entry with this inner path ("" or "/" is the root), or -1.
    int Find(const QByteArray& innerPath) const;
    // Children of an inner folder, or nullptr when the path is no folder of this archive.
    const std::vector<int>* Children(const QByteArray& innerPath) const;
    int Count() const { return int(Entries.size()) - 1; }

    // Adds one entry as the archive declares it; creates missing parent folders. Refuses (and
    // counts in SkippedEntries) names that normalise to nothing or contain "..", an entry below a
    // non-folder (the "link, then link/file" trick), and a second entry of a different kind at the
    // same path. A repeated entry of the same kind keeps the first one's data, as extraction does.
    void AddEntry(const QByteArray& rawPath, TArchiveEntryKind kind, std::int64_t size,
                  std::int64_t mtime, std::uint32_t mode, const QByteArray& linkTarget);

private:
    int EnsureFolder(const QList<QByteArray>& parts, int count);
    QHash<QByteArray, int> ByPath;
};

// Splits an entry name into safe components: leading "/" and "./" removed, empty and "." parts
// dropped. Answers nothing when a ".." part is present or nothing is left.
std::optional<QList<QByteArray>> NormalizeArchiveEntryPath(const QByteArray& rawPath);

// The message a pane shows for an archive it cannot read.
QString ArchiveDamagedText();

// Reads the listing of the archive at this path (raw bytes). Never opens a FIFO, socket or
// device. Safe to call on any thread; checks cancel between entries.
TArchiveListing ListArchive(const QByteArray& archivePath,
                            const std::atomic<bool>* cancel = nullptr);
// The same from bytes in memory (fuzzing, tests).
TArchiveListing ListArchiveMemory(const void* data, std::size_t size);
