#pragma once
// Reading folders on worker threads. A read lists names with getdents64, examines each with statx
// (two threads share the examining on a two-core machine), types it by name, makes its collation
// key, and hands the items over in batches by queued calls. Nothing here touches a QObject other
// than through the receiver function, which runs on the GUI thread.
#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "shell/FolderModel.h"

// Details of items that are not plain names in a folder.
struct TNodeExtra {
    QByteArray Item;          // item data (kind byte and payload) when not a plain name
    QByteArray Path;          // file-system path of a virtual item (Home, a mount); may be empty
    QString DisplayName;
    QString TypeText;
    qint64 TotalSize = -1;
    qint64 FreeSpace = -1;
    QString OriginalLocation;  // trash
    QDateTime Deleted;         // trash
};

// Append-only storage for names and keys; blocks never move, so a node's NameData stays valid
// for as long as the arena lives (a listing and its reads share it).
class TNameArena {
public:
    // Space for n bytes; thread-safe. Each caller keeps a TCursor to carve without the lock.
    struct TCursor {
        char* Next = nullptr;
        char* End = nullptr;
    };
    char* Allocate(TCursor& cursor, int n);
    std::size_t BytesReserved() const;

private:
    // Large enough that the lock is taken rarely; small enough that a tiny folder stays small.
    static constexpr int BlockSize = 64 * 1024;
    mutable std::mutex Lock;
    std::vector<std::unique_ptr<char[]>> Blocks;
    std::size_t Reserved = 0;
};

struct TReadBatch {
    std::vector<TVirtualNode> Nodes;
    std::vector<std::unique_ptr<TNodeExtra>> Extras;
    // Names asked for that do not exist (a change notification's removals).
    QList<QByteArray> Missing;
};

// Archive: the inner folder ArchiveInner of the archive file Directory. A Directory read whose
// path turns out to be an archive file (not a folder) lists the archive's top instead.
enum class TReadKind { Directory, Desktop, Computer, Trash, Names, Archive };

struct TReadRequest {
    TReadKind Kind = TReadKind::Directory;
    QByteArray Directory;      // the folder whose entries are read (Names: whose names)
    QList<QByteArray> Names;   // Names only
    QByteArray ArchiveInner;   // Archive only: "" for the archive's top, else "docs/sub"
    std::shared_ptr<TNameArena> Arena;
};

// Shared by a read and its owner: the owner sets Stop and forgets the read.
struct TReadControl {
    std::atomic<bool> Stop{false};
};

struct TReadResult {
    bool Final = false;
    int Error = 0;  // errno of the folder itself (0: read)
    QString ErrorText;     // a failure errno cannot name (a damaged archive); wins over Error
    bool Archive = false;  // the items are an archive's entries, not names on disk
    TReadBatch Batch;
};

// Runs the read on its own threads; deliver is called on the GUI thread (through a queued call
// on the application object) for each batch and once with Final set. A read that is stopped
// delivers nothing more. Never blocks the caller.
void StartFolderRead(TReadRequest request, std::shared_ptr<TReadControl> control,
                     std::function<void(TReadResult&)> deliver);

// The text a pane shows for a folder that could not be read.
QString FolderErrorText(int error);
