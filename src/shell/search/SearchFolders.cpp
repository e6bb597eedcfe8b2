/*
 * Keeps each folder as its parent's index and a name copied into the shared arena, in a table of
 * chunks that double in size and never move. Add appends under the mutex, then publishes the entry
 * by a release store of Used, so readers on any thread can turn an index they were given into a
 * parent, a name or a path without taking the lock. Paths are rebuilt by walking parents up to the
 * root.
 */
#include "SearchFolders.h"

#include <bit>
#include <cstring>

namespace {
// The chunk of an index and the index's place in it.
inline std::pair<int, std::uint32_t> Locate(std::uint32_t index, int firstBits) {
    // Shifting by 2^firstBits makes chunk k cover a run of 2^(k+firstBits) indexes; with firstBits
    // 10, index 0 gives shifted 1024, chunk 0, offset 0, while index 1024 gives shifted 2048,
    // chunk 1, offset 0, and index 3071 gives shifted 4095, chunk 1, offset 2047. The sum is
    // 64-bit so indexes near 2^32 do not wrap.
    const std::uint64_t shifted = std::uint64_t(index) + (std::uint64_t(1) << firstBits);
    const int chunk = int(std::bit_width(shifted)) - 1 - firstBits;
    return {chunk, std::uint32_t(shifted - (std::uint64_t(1) << (chunk + firstBits)))};
}
}  // namespace

TSearchFolders::TSearchFolders(QByteArray root, std::shared_ptr<TNameArena> arena)
    : RootPath(std::move(root)), Arena(std::move(arena)) {
    for (std::atomic<TEntry*>& chunk : Table) chunk.store(nullptr);
    // Being added first, the root gets index 0, which is RootIndex; its empty name leaves Name
    // null and Length 0.
    Add(RootIndex, QByteArrayView());
}

TSearchFolders::~TSearchFolders() {
    for (std::atomic<TEntry*>& chunk : Table) delete[] chunk.load();
}

std::uint32_t TSearchFolders::Add(std::uint32_t parent, QByteArrayView name) {
    std::lock_guard lock(Lock);
    const std::uint32_t index = Used.load(std::memory_order_relaxed);
    const auto [chunk, offset] = Locate(index, FirstChunkBits);
    TEntry* entries = Table[std::size_t(chunk)].load(std::memory_order_relaxed);
    if (!entries) {
        entries = new TEntry[std::size_t(1) << (chunk + FirstChunkBits)];
        Table[std::size_t(chunk)].store(entries, std::memory_order_release);
    }
    TEntry& entry = entries[offset];
    entry.Parent = parent;
    entry.Length = std::uint32_t(name.size());
    if (!name.isEmpty()) {
        char* data = Arena->Allocate(Cursor, int(name.size()));
        std::memcpy(data, name.data(), std::size_t(name.size()));
        entry.Name = data;
    }
    // Stored last, so any reader that sees the new count also sees the entry and its chunk
    // pointer.
    Used.store(index + 1, std::memory_order_release);
    return index;
}

const TSearchFolders::TEntry& TSearchFolders::At(std::uint32_t folder) const {
    const auto [chunk, offset] = Locate(folder, FirstChunkBits);
    return Table[std::size_t(chunk)].load(std::memory_order_acquire)[offset];
}

std::uint32_t TSearchFolders::Parent(std::uint32_t folder) const {
    return At(folder).Parent;
}

QByteArrayView TSearchFolders::Name(std::uint32_t folder) const {
    const TEntry& entry = At(folder);
    return QByteArrayView(entry.Name, qsizetype(entry.Length));
}

QByteArray TSearchFolders::RelativePath(std::uint32_t folder) const {
    QByteArray path;
    // A separator goes only between names: folder "b" under "a" under the root gives "b", then
    // "a/b".
    while (folder != RootIndex) {
        const TEntry& entry = At(folder);
        path.prepend(entry.Name, qsizetype(entry.Length));
        folder = entry.Parent;
        if (folder != RootIndex)
            path.prepend('/');
    }
    return path;
}

QByteArray TSearchFolders::Path(std::uint32_t folder) const {
    const QByteArray relative = RelativePath(folder);
    if (relative.isEmpty())
        return RootPath;
    // Avoids a doubled slash when the root is "/".
    return RootPath.endsWith('/') ? RootPath + relative : RootPath + '/' + relative;
}

std::size_t TSearchFolders::BytesUsed() const {
    std::size_t bytes = sizeof *this;
    for (int chunk = 0; chunk < Chunks; ++chunk)
        if (Table[std::size_t(chunk)].load(std::memory_order_acquire))
            bytes += sizeof(TEntry) << (chunk + FirstChunkBits);
    return bytes;
}
