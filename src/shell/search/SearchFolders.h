#pragma once
// The folders that hold a search's results, each kept as its parent's index and its own name, so
// that a million results share their folders' paths and a result costs a four-byte index. Only
// folders that hold a result (and their parents) are added.
#include <QByteArray>
#include <QByteArrayView>
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "shell/listing/FolderNodes.h"

class TSearchFolders {
public:
    // The folder searched; its index is RootIndex.
    TSearchFolders(QByteArray root, std::shared_ptr<TNameArena> arena);
    ~TSearchFolders();
    TSearchFolders(const TSearchFolders&) = delete;
    TSearchFolders& operator=(const TSearchFolders&) = delete;
    static constexpr std::uint32_t RootIndex = 0;

    // Any thread. A new folder below parent (an index answered before); answers its index.
    std::uint32_t Add(std::uint32_t parent, QByteArrayView name);

    // Any thread, for an index answered by Add (or handed over with a result).
    std::uint32_t Parent(std::uint32_t folder) const;
    QByteArrayView Name(std::uint32_t folder) const;
    // "" for the folder searched, else "sub/folder" below it, as raw bytes.
    QByteArray RelativePath(std::uint32_t folder) const;
    // The folder's full path.
    QByteArray Path(std::uint32_t folder) const;
    const QByteArray& Root() const { return RootPath; }

    std::uint32_t Count() const { return Used.load(std::memory_order_acquire); }
    // The table's own memory (names lie in the arena).
    std::size_t BytesUsed() const;

private:
    struct TEntry {
        const char* Name = nullptr;
        std::uint32_t Parent = 0;
        std::uint32_t Length = 0;
    };
    // Chunk k holds 2^(k + FirstChunkBits) entries; chunks never move.
    static constexpr int FirstChunkBits = 10;
    static constexpr int Chunks = 32 - FirstChunkBits;
    const TEntry& At(std::uint32_t folder) const;

    QByteArray RootPath;
    std::shared_ptr<TNameArena> Arena;
    std::mutex Lock;
    TNameArena::TCursor Cursor;
    std::array<std::atomic<TEntry*>, Chunks> Table{};
    std::atomic<std::uint32_t> Used{0};
};
