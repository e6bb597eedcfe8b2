#pragma once
// Reading folders on worker threads. A read lists names with getdents64, examines each with statx
// (two threads share the examining on a two-core machine), types it by name, makes its collation
// key, and hands the items over in batches by queued calls. Nothing here touches a QObject other
// than through the receiver function, which runs on the GUI thread.
#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QSet>
#include <QString>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "shell/items/MimeTable.h"
#include "shell/listing/FolderNodes.h"
#include "toolkit/base/BackgroundWork.h"

struct TReadBatch {
    std::vector<TVirtualNode> Nodes;
    std::vector<std::unique_ptr<TNodeExtra>> Extras;
    // Names asked for that do not exist (a change notification's removals).
    QList<QByteArray> Missing;
};

// Archive: the inner folder ArchiveInner of the archive file Directory. A Directory read whose
// path turns out to be an archive file (not a folder) lists the archive's top instead. Remote: a
// folder on another machine, read through GIO; Directory holds its URI.
enum class TReadKind { Directory, Desktop, Computer, Trash, Names, Archive, Remote };

struct TReadRequest {
    TReadKind Kind = TReadKind::Directory;
    QByteArray Directory;     // the folder whose entries are read (Names: whose names)
    QList<QByteArray> Names;  // Names only
    QByteArray ArchiveInner;  // Archive only: "" for the archive's top, else "docs/sub"
    std::shared_ptr<TNameArena> Arena;
};

// Shared by a read and its owner: the owner sets Stop and forgets the read.
// The names a folder's ".hidden" file lists (raw bytes): items hidden like dot files.
using THiddenNames = QSet<QByteArray>;

struct TReadResult {
    bool Final = false;
    int Error = 0;         // errno of the folder itself (0: read)
    QString ErrorText;     // a failure errno cannot name (a damaged archive); wins over Error
    bool Archive = false;  // the items are an archive's entries, not names on disk
    TReadBatch Batch;
    // Final result of a folder or names read: the folder's ".hidden" names (null: none).
    std::shared_ptr<const THiddenNames> HiddenList;
    // Final result of a folder read: the folder's modification time when the read opened it, and
    // the time of the opening (nanoseconds since the epoch; 0: not known). Compared with the
    // folder's time later, they tell whether it changed since this read began.
    qint64 FolderModifiedNs = 0;
    qint64 OpenedNs = 0;
};

// Runs the read on its own threads and returns at once; deliver is called on the GUI thread for
// each batch and once with Final set, while receiver lives and the job is not stopped. Stopping
// the job ends the read early.
TWorkJob StartFolderRead(TReadRequest request, QObject* receiver,
                         std::function<void(TReadResult&)> deliver);

// Reads the ".hidden" file of the folder open as dirfd (a regular file only, the first
// 256 KiB); null when there is none or it names nothing.
std::shared_ptr<const THiddenNames> ReadHiddenList(int dirfd);

// Fills in a node for one name in the folder open as dirfd, through the file-system seam: mode,
// size, time, link, folder flag, type and extension. False when the name does not exist (any
// more). direntType is what the folder entry said (DT_UNKNOWN when not known); it stands in for
// the item's own answer when that cannot be had.
bool ExamineNode(int dirfd, const char* name, QByteArrayView raw, unsigned char direntType,
                 TMimeTyper& typer, TVirtualNode& node);

// The text a pane shows for a folder that could not be read.
QString FolderErrorText(int error);
