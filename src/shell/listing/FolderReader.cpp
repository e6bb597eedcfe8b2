/*
 * Reads a folder's items on worker threads and hands them to the GUI thread in batches, starting
 * from StartFolderRead. The request kind picks the path: Names examines given names, Remote and
 * Archive hand off to their readers, and Desktop and Computer build virtual nodes. Trash reads the
 * volume trashes and then the home trash, and Directory goes through ReadDirectory. There one
 * thread fills a queue with getdents64 buffers while up to ExamineThreads examiners drain it, each
 * with its own TExaminer carving names from the shared TNameArena. The last examiner to finish
 * posts the Final result, and every Post is dropped once a stop is requested.
 */
#include "FolderReader.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QSettings>
#include <QUrl>
#include <condition_variable>
#include <cstring>
#include <ctime>
#include <deque>
#include <optional>

#include "shell/items/ArchivePath.h"
#include "shell/items/CollationKey.h"
#include "shell/items/FileSystemCalls.h"
#include "shell/items/ItemIdList.h"
#include "shell/items/MimeTable.h"
#include "shell/items/RawPaths.h"
#include "shell/items/SafeFileOpen.h"
#include "shell/items/ShellPaths.h"
#include "shell/items/TrashLocations.h"
#include "shell/listing/ArchiveFolder.h"
#include "shell/listing/RemoteFolderRead.h"
#include "shell/remote/RemoteMounts.h"
#include "toolkit/base/FileNameCodec.h"
#include "toolkit/base/WorkerPriority.h"

namespace {
// The first batch is small so that the first rows show at once; later batches are large so that
// the GUI thread handles few of them; a batch never waits longer than the flush interval.
constexpr std::size_t FirstBatchSize = 256;
constexpr std::size_t MaxBatchSize = 16384;
constexpr qint64 FlushIntervalMs = 50;
// A batch's unused capacity above 1/8 of its size is given back before the batch is handed over.
constexpr std::size_t BatchSlackDivisor = 8;
// One getdents64 call's buffer: a few thousand entries, enough to keep the examining threads fed.
constexpr std::size_t DirentBufferSize = 64 * 1024;
// Examining threads per read: statx is the cost and the kernel runs two at a time on two cores.
constexpr int ExamineThreads = 2;
// A folder's ".hidden" list is a few names; a larger file is read no further than this.
constexpr qint64 MaxHiddenListBytes = 256 * 1024;

// The result is moved into a shared_ptr so that the delivered closure stays copyable even though
// the batch owns move-only extras.
void Post(const TWorkJob& job, const std::shared_ptr<std::function<void(TReadResult&)>>& deliver,
          TReadResult result) {
    if (job.StopRequested())
        return;
    auto shared = std::make_shared<TReadResult>(std::move(result));
    job.Deliver([deliver, shared] { (*deliver)(*shared); });
}

// What one examining thread needs of its own, so that threads share no lock per entry.
struct TExaminer {
    // Collation keys are made from the raw name bytes.
    TCollationKeyMaker Keys;
    TMimeTyper Typer;
    // Per-thread cursor: the arena's lock is taken only when this thread's current block runs out.
    TNameArena::TCursor Cursor;
    TReadBatch Batch;
    QElapsedTimer SinceFlush;
    // Nodes flushed so far; while it is 0 the smaller FirstBatchSize applies.
    std::size_t Delivered = 0;
    // Names the folder's ".hidden" file lists; null when it has none.
    const THiddenNames* HiddenList = nullptr;
    // Keys longer than this buffer are cut to its size in Examine.
    char KeyBuffer[4096];
};

// Where a trashed item came from (its folder, as the trash's Original Location shows it) and
// when it was trashed.
void FillTrashDetails(const TTrashDir& trash, const QByteArray& name, TNodeExtra& extra) {
    const auto info = ReadTrashInfo(trash.Root, trash.TopDir, name);
    if (!info)
        return;
    // For "/a/b" the folder is "/a"; for "/b" the slash is at 0 and gives "/"; a path with no
    // slash also gives "/".
    const qsizetype slash = info->Path.lastIndexOf('/');
    extra.OriginalLocation = DisplayFileName(slash > 0 ? info->Path.left(slash) : QByteArray("/"));
    // An unparsable date leaves Deleted invalid.
    extra.Deleted = QDateTime::fromString(QString::fromUtf8(info->DeletionDate), Qt::ISODate);
}

}  // namespace

// Inspects the entry itself, without following a link. DONT_SYNC takes cached attributes rather
// than asking a network server, and NO_AUTOMOUNT keeps an automount point from being mounted by
// the listing.
bool ExamineNode(int dirfd, const char* name, QByteArrayView raw, unsigned char direntType,
                 TMimeTyper& typer, TVirtualNode& node) {
    struct statx stx;
    const int flags = AT_SYMLINK_NOFOLLOW | AT_STATX_DONT_SYNC | AT_NO_AUTOMOUNT;
    const unsigned mask = STATX_TYPE | STATX_MODE | STATX_SIZE | STATX_MTIME;
    bool statOk = FileSystemCalls().Statx(dirfd, name, flags, mask, &stx) == 0;
    // The entry vanished between listing and examining; any other failure keeps the node as
    // nfStatFailed.
    if (!statOk && errno == ENOENT)
        return false;
    bool dangling = false;
    mode_t targetMode = 0;
    if (statOk) {
        node.Mode = stx.stx_mode;
        node.Size = S_ISDIR(stx.stx_mode) ? 0 : qint64(stx.stx_size);
        // For example, 1 second and 5 nanoseconds give 1000000005.
        node.MTime = qint64(stx.stx_mtime.tv_sec) * 1000000000 + stx.stx_mtime.tv_nsec;
        targetMode = stx.stx_mode;
        if (S_ISLNK(stx.stx_mode)) {
            node.Flags |= TVirtualNode::nfLink;
            struct statx target;
            // A second statx follows the link to learn the target's type; when it fails the link
            // is dangling. A link to a folder thus gets nfFolder while Mode stays the link's own.
            if (FileSystemCalls().Statx(dirfd, name, AT_STATX_DONT_SYNC | AT_NO_AUTOMOUNT,
                                        STATX_TYPE | STATX_MODE, &target) == 0)
                targetMode = target.stx_mode;
            else
                dangling = true;
        }
    } else {
        // Unreadable, but listed: the directory entry still tells what it is.
        node.Flags |= TVirtualNode::nfStatFailed;
        if (direntType == DT_DIR)
            targetMode = S_IFDIR;
        node.Mode = targetMode;
        // A dirent type of DT_DIR is taken as a known folder when the typer is asked.
        statOk = direntType == DT_DIR;
    }
    // A dangling link is never a folder, even if its last known target was one.
    if (S_ISDIR(targetMode) && !dangling)
        node.Flags |= TVirtualNode::nfFolder;
    node.Mime = typer.TypeOf(raw, targetMode, statOk, dangling);
    // Folders get no extension id, so a folder named "x.tar" is not typed by its suffix.
    node.Extension = node.IsFolder() ? 0 : typer.ExtensionOf(raw);
    return true;
}

namespace {
// Examines one name in dirfd; false when it does not exist (any more).
// trash: the trash whose "files" folder dirfd is (its items get their restore details); a trash
// other than the home one names its items by their full path, so that items of two trashes with
// one name stay apart.
bool Examine(int dirfd, const char* name, std::size_t nameLen, unsigned char direntType,
             TExaminer& ex, TNameArena& arena, const TTrashDir* trash) {
    TVirtualNode node;
    const QByteArrayView raw(name, qsizetype(nameLen));
    if (!ExamineNode(dirfd, name, raw, direntType, ex.Typer, node))
        return false;
    // Hidden when the name starts with a dot or appears in the folder's ".hidden" list.
    if (name[0] == '.' || (ex.HiddenList && ex.HiddenList->contains(raw.toByteArray())))
        node.Flags |= TVirtualNode::nfHidden;
    std::unique_ptr<TNodeExtra> extra;
    QByteArrayView stored = raw;
    if (trash) {
        extra = std::make_unique<TNodeExtra>();
        FillTrashDetails(*trash, raw.toByteArray(), *extra);
        // Only a trash with a TopDir, which is not the home one, stores item data built from the
        // full path as the node's name. The key below is still made from the raw name, so such
        // items sort by the name the user sees.
        if (!trash->TopDir.isEmpty()) {
            extra->Path = trash->Root + "/files/" + raw.toByteArray();
            extra->Item = TItemIdList::MakeItem(TItemKind::TrashedItem, extra->Path);
            extra->DisplayName = DisplayFileName(raw.toByteArray());
            stored = QByteArrayView(extra->Item);
        }
    }
    int keyLen = ex.Keys.MakeKey(raw, ex.KeyBuffer, int(sizeof ex.KeyBuffer));
    // MakeKey may report more than it could write; clamping keeps the copy within KeyBuffer.
    keyLen = qMin(keyLen, int(sizeof ex.KeyBuffer));
    // One allocation holds the stored name followed by its key, the layout TVirtualNode::Name and
    // Key read back.
    char* data = arena.Allocate(ex.Cursor, int(stored.size()) + keyLen);
    memcpy(data, stored.data(), size_t(stored.size()));
    memcpy(data + stored.size(), ex.KeyBuffer, size_t(keyLen));
    node.NameData = data;
    node.NameLength = quint16(stored.size());
    node.KeyLength = quint16(keyLen);
    // The batch takes ownership of Extra; the node's pointer stays valid because the object the
    // unique_ptr holds does not move.
    if (extra) {
        node.Extra = extra.get();
        ex.Batch.Extras.push_back(std::move(extra));
    }
    ex.Batch.Nodes.push_back(node);
    return true;
}

// A batch holding only Missing names still flushes. It is due when forced, at MaxBatchSize, at
// FirstBatchSize before anything was delivered, or 50 ms after the last flush. So the first rows
// go out at 256 nodes, later ones at 16384 or every 50 ms.
void FlushIfDue(TExaminer& ex, const TWorkJob& job,
                const std::shared_ptr<std::function<void(TReadResult&)>>& deliver, bool force) {
    const std::size_t n = ex.Batch.Nodes.size();
    if (n == 0 && ex.Batch.Missing.isEmpty())
        return;
    const bool due = force || n >= MaxBatchSize || (ex.Delivered == 0 && n >= FirstBatchSize) ||
                     ex.SinceFlush.elapsed() >= FlushIntervalMs;
    if (!due)
        return;
    TCoreTurn::Progress();
    // The listing keeps a batch's storage as it is: trim what a short batch left unused.
    if (ex.Batch.Nodes.capacity() - n > n / BatchSlackDivisor)
        ex.Batch.Nodes.shrink_to_fit();
    TReadResult result;
    result.Batch = std::move(ex.Batch);
    ex.Batch = TReadBatch();
    // The next batch starts with room for 4096 nodes.
    ex.Batch.Nodes.reserve(MaxBatchSize / 4);
    ex.Delivered += n;
    ex.SinceFlush.restart();
    Post(job, deliver, std::move(result));
}

// Directory reading: one thread lists, both examine; the buffers of dirents are the work items.
struct TDirectoryRead {
    TReadRequest Request;
    TWorkJob Job;
    std::shared_ptr<std::function<void(TReadResult&)>> Deliver;
    int Fd = -1;
    std::optional<TTrashDir> Trash;
    std::shared_ptr<const THiddenNames> HiddenList;
    bool IgnoreMissing = false;
    qint64 FolderModifiedNs = 0;
    qint64 OpenedNs = 0;
    std::mutex Lock;
    std::condition_variable Ready;
    std::deque<std::vector<char>> Work;
    bool ListingDone = false;
    std::atomic<int> Running{0};
    std::atomic<int> ListError{0};

    // Runs when the last thread drops its shared_ptr, so the descriptor outlives every examiner
    // that uses it.
    ~TDirectoryRead() {
        if (Fd >= 0)
            ::close(Fd);
    }

    // Entries are walked by d_reclen, since each record's length differs; "." and ".." are
    // skipped. A stop request ends the buffer at once, and a flush is considered after every
    // entry.
    void Examine(TExaminer& ex, const std::vector<char>& buffer) {
        for (std::size_t pos = 0; pos < buffer.size();) {
            const auto* d = reinterpret_cast<const struct dirent64*>(buffer.data() + pos);
            pos += d->d_reclen;
            const char* name = d->d_name;
            if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0)))
                continue;
            if (Job.StopRequested())
                return;
            ::Examine(Fd, name, strlen(name), d->d_type, ex, *Request.Arena,
                      Trash ? &*Trash : nullptr);
            FlushIfDue(ex, Job, Deliver, false);
        }
    }

    // Leaves only when the queue is empty and the listing is done; a final forced flush then
    // delivers whatever this examiner still holds.
    void ExamineLoop(TExaminer& ex) {
        for (;;) {
            std::vector<char> buffer;
            {
                std::unique_lock lock(Lock);
                Ready.wait(lock, [this] { return !Work.empty() || ListingDone; });
                if (Work.empty())
                    break;
                buffer = std::move(Work.front());
                Work.pop_front();
            }
            Examine(ex, buffer);
        }
        FlushIfDue(ex, Job, Deliver, true);
    }

    // Each buffer is a fresh 64 KiB cut to the bytes getdents64 returned. A return of 0 is the end
    // of the folder; a negative one records errno. ListingDone is set even after a stop, and
    // notify_all wakes every waiting examiner so that each can leave.
    void List() {
        for (;;) {
            if (Job.StopRequested())
                break;
            std::vector<char> buffer(DirentBufferSize);
            const ssize_t n = ::getdents64(Fd, buffer.data(), buffer.size());
            if (n <= 0) {
                if (n < 0)
                    ListError = errno;
                break;
            }
            buffer.resize(std::size_t(n));
            std::lock_guard lock(Lock);
            Work.push_back(std::move(buffer));
            Ready.notify_one();
        }
        std::lock_guard lock(Lock);
        ListingDone = true;
        Ready.notify_all();
    }

    // Each examiner calls this once; only the last posts the Final result, after every examiner's
    // own last flush.
    void Finish() {
        if (--Running > 0)
            return;
        TReadResult result;
        result.Final = true;
        result.Error = ListError;
        result.HiddenList = HiddenList;
        result.FolderModifiedNs = FolderModifiedNs;
        result.OpenedNs = OpenedNs;
        Post(Job, Deliver, std::move(result));
    }
};

// The calling thread opens, lists and then examines. Helpers start only after listing begins and
// examine while it runs.
void ReadDirectory(const std::shared_ptr<TDirectoryRead>& read) {
    read->Fd = FileSystemCalls().OpenFolder(read->Request.Directory.constData(),
                                            O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // A Directory request for a file with an archive extension is read as the archive's top level
    // instead.
    if (read->Fd < 0 && errno == ENOTDIR && read->Request.Kind == TReadKind::Directory &&
        HasArchiveExtension(read->Request.Directory)) {
        // Browsing into an archive file: its top is listed as the folder's items.
        Post(read->Job, read->Deliver,
             ReadArchiveFolder(read->Request.Directory, QByteArray(), *read->Request.Arena,
                               read->Job.StopFlag()));
        return;
    }
    if (read->Fd < 0) {
        TReadResult result;
        result.Final = true;
        const int error = errno;
        // For kinds other than Directory, a missing folder is reported as no error, that is as an
        // empty listing.
        result.Error = read->IgnoreMissing && error == ENOENT ? 0 : error;
        Post(read->Job, read->Deliver, std::move(result));
        return;
    }
    timespec now;
    // OpenedNs is taken before any entry is read.
    if (::clock_gettime(CLOCK_REALTIME, &now) == 0)
        read->OpenedNs = qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
    struct stat folder;
    if (::fstat(read->Fd, &folder) == 0)
        read->FolderModifiedNs =
            qint64(folder.st_mtim.tv_sec) * 1000000000 + folder.st_mtim.tv_nsec;
    // Trash reads get no ".hidden" list.
    if (!read->Trash)
        read->HiddenList = ReadHiddenList(read->Fd);
    // However many folders are read at once, as many examine as there are cores; a second
    // examiner of this folder joins only while a core is free.
    const TCoreTurn turn(read->Job.StopFlag());
    // With ExamineThreads at 2, at most one helper is started, and only when TryTake finds a free
    // core.
    std::vector<std::shared_ptr<TCoreTurn>> helpers;
    for (int i = 1; i < ExamineThreads; ++i)
        if (std::unique_ptr<TCoreTurn> more = TCoreTurn::TryTake())
            helpers.push_back(std::move(more));
    // Set before any helper starts, so an early Finish cannot bring the count to zero while
    // another examiner is still pending.
    read->Running = 1 + int(helpers.size());
    for (std::shared_ptr<TCoreTurn>& helperTurn : helpers)
        StartJobThread(read->Job, [read, helperTurn](const TWorkJob&) {
            TExaminer ex;
            ex.HiddenList = read->HiddenList.get();
            ex.SinceFlush.start();
            read->ExamineLoop(ex);
            read->Finish();
        });
    TExaminer ex;
    ex.HiddenList = read->HiddenList.get();
    ex.SinceFlush.start();
    read->List();
    read->ExamineLoop(ex);
    read->Finish();
}

std::unique_ptr<TNodeExtra> VirtualExtra(TItemKind kind, const QByteArray& payload,
                                         const QByteArray& path, const QString& name,
                                         const QString& type) {
    auto extra = std::make_unique<TNodeExtra>();
    extra->Item = TItemIdList::MakeItem(kind, payload);
    extra->Path = path;
    extra->DisplayName = name;
    extra->TypeText = type;
    return extra;
}

// Virtual nodes are always folders. Their name bytes are the item data, and their key is made from
// the display name, so they sort by the name shown.
void AddVirtual(TReadBatch& batch, TExaminer& ex, TNameArena& arena,
                std::unique_ptr<TNodeExtra> extra, bool statVolume) {
    TVirtualNode node;
    node.Flags = TVirtualNode::nfFolder | TVirtualNode::nfVirtual;
    node.Mode = S_IFDIR;
    node.Mime = MimeTable::Directory;
    // The name of a virtual item is its item data, unique within its folder.
    const QByteArray raw = extra->Item;
    const QByteArray key = ex.Keys.Key(extra->DisplayName);
    char* data = arena.Allocate(ex.Cursor, int(raw.size() + key.size()));
    memcpy(data, raw.constData(), size_t(raw.size()));
    memcpy(data + raw.size(), key.constData(), size_t(key.size()));
    node.NameData = data;
    node.NameLength = quint16(raw.size());
    node.KeyLength = quint16(key.size());
    // For example, 1000 blocks of 4096 bytes give a TotalSize of 4096000. FreeSpace counts
    // f_bavail, the blocks available to an unprivileged user.
    if (statVolume && !extra->Path.isEmpty()) {
        struct statvfs vfs;
        if (::statvfs(extra->Path.constData(), &vfs) == 0) {
            extra->TotalSize = qint64(vfs.f_blocks) * qint64(vfs.f_frsize);
            extra->FreeSpace = qint64(vfs.f_bavail) * qint64(vfs.f_frsize);
        }
    }
    node.Extra = extra.get();
    batch.Extras.push_back(std::move(extra));
    batch.Nodes.push_back(node);
}

// Every volume trash goes into one non-final batch, posted only when it holds nodes. The home
// trash, with an empty TopDir, is left to ReadDirectory.
void ReadVolumeTrashes(TDirectoryRead& read) {
    TExaminer ex;
    for (const TTrashDir& trash : AllTrashes()) {
        if (trash.TopDir.isEmpty())
            continue;  // the home trash
        if (read.Job.StopRequested())
            return;
        const QByteArray files = trash.Root + "/files";
        // O_NOFOLLOW: a trash whose "files" entry is a symbolic link is not opened.
        const int fd = ::open(files.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0)
            continue;
        DIR* dir = ::fdopendir(fd);
        if (!dir) {
            ::close(fd);
            continue;
        }
        while (const dirent* e = ::readdir(dir)) {
            const char* name = e->d_name;
            if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0)))
                continue;
            // A stop ends this trash's loop but still reaches closedir; the next trash then sees
            // the stop and returns.
            if (read.Job.StopRequested())
                break;
            ::Examine(::dirfd(dir), name, strlen(name), e->d_type, ex, *read.Request.Arena, &trash);
        }
        ::closedir(dir);
    }
    if (ex.Batch.Nodes.empty())
        return;
    TReadResult result;
    result.Batch = std::move(ex.Batch);
    Post(read.Job, read.Deliver, std::move(result));
}

// Examines only the requested names. Invalid names and names that no longer exist go to Missing,
// and everything is posted as one Final result.
void ReadNames(const TReadRequest& request, const TWorkJob& job,
               const std::shared_ptr<std::function<void(TReadResult&)>>& deliver) {
    TReadResult result;
    result.Final = true;
    const int fd = FileSystemCalls().OpenFolder(request.Directory.constData(),
                                                O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        result.Error = errno;
        Post(job, deliver, std::move(result));
        return;
    }
    TExaminer ex;
    result.HiddenList = ReadHiddenList(fd);
    ex.HiddenList = result.HiddenList.get();
    for (const QByteArray& name : request.Names) {
        if (job.StopRequested())
            break;
        if (!TItemIdList::IsValidName(name) ||
            !Examine(fd, name.constData(), std::size_t(name.size()), DT_UNKNOWN, ex, *request.Arena,
                     nullptr))
            ex.Batch.Missing.append(name);
    }
    ::close(fd);
    result.Batch = std::move(ex.Batch);
    Post(job, deliver, std::move(result));
}
}  // namespace

std::shared_ptr<const THiddenNames> ReadHiddenList(int dirfd) {
    // Non-blocking: a FIFO named ".hidden" must not hold the read up; only a regular file counts.
    const int fd = ::openat(dirfd, ".hidden", O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return nullptr;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return nullptr;
    }
    // At most 256 KiB is read. The loop retries on EINTR, stops on a short or failed read, and
    // keeps only the bytes actually received.
    QByteArray text(qsizetype(std::min<qint64>(st.st_size, MaxHiddenListBytes)), Qt::Uninitialized);
    qsizetype got = 0;
    while (got < text.size()) {
        const ssize_t n = ::read(fd, text.data() + got, std::size_t(text.size() - got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += n;
    }
    ::close(fd);
    text.truncate(got);
    auto names = std::make_shared<THiddenNames>();
    // One name per line, as raw bytes; a line that cannot be a name is skipped.
    for (const QByteArray& line : text.split('\n'))
        if (TItemIdList::IsValidName(line))
            names->insert(line);
    // An empty list gives null, so examiners skip the lookup entirely.
    if (names->isEmpty())
        return nullptr;
    return names;
}

// When the cursor lacks room, a new block of at least 64 KiB is made and the old block's remainder
// is left unused. For example, with 10 bytes left and n = 30, a new 65536-byte block is taken. The
// lock guards only the block list and the count.
char* TNameArena::Allocate(TCursor& cursor, int n) {
    if (cursor.End - cursor.Next < n) {
        const int size = qMax(BlockSize, n);
        auto block = std::make_unique<char[]>(std::size_t(size));
        cursor.Next = block.get();
        cursor.End = block.get() + size;
        std::lock_guard lock(Lock);
        Reserved += std::size_t(size);
        Blocks.push_back(std::move(block));
    }
    char* out = cursor.Next;
    cursor.Next += n;
    return out;
}

std::size_t TNameArena::BytesReserved() const {
    std::lock_guard lock(Lock);
    return Reserved;
}

// Error 0 gives an empty text.
QString FolderErrorText(int error) {
    switch (error) {
        case 0:
            return QString();
        case EACCES:
        case EPERM:
            return QStringLiteral("Permission denied");
        case ENOENT:
            return QStringLiteral("This folder no longer exists");
        case ENOTDIR:
            return QStringLiteral("Not a folder");
        default:
            return ErrnoText(error);
    }
}

// The delivery function is wrapped in a shared_ptr once, and every Post of this read shares it.
TWorkJob StartFolderRead(TReadRequest request, QObject* receiver,
                         std::function<void(TReadResult&)> deliverFn) {
    auto deliver = std::make_shared<std::function<void(TReadResult&)>>(std::move(deliverFn));
    if (request.Kind == TReadKind::Names)
        return StartWork(receiver, [request = std::move(request), deliver](const TWorkJob& job) {
            ReadNames(request, job, deliver);
        });
    if (request.Kind == TReadKind::Remote)
        return StartWork(receiver, [request = std::move(request), deliver](const TWorkJob& job) {
            ReadRemoteFolder(request, job.StopFlag(),
                             [&](TReadResult result) { Post(job, deliver, std::move(result)); });
        });
    if (request.Kind == TReadKind::Archive)
        return StartWork(receiver, [request = std::move(request), deliver](const TWorkJob& job) {
            Post(job, deliver,
                 ReadArchiveFolder(request.Directory, request.ArchiveInner, *request.Arena,
                                   job.StopFlag()));
        });
    auto read = std::make_shared<TDirectoryRead>();
    read->Deliver = deliver;
    if (request.Kind == TReadKind::Trash)
        read->Trash = HomeTrash();
    // Only a plain Directory read reports a missing folder as an error.
    read->IgnoreMissing = request.Kind != TReadKind::Directory;
    const TReadKind kind = request.Kind;
    read->Request = std::move(request);
    return StartWork(receiver, [read, kind](const TWorkJob& job) {
        // The job is known only inside the worker, so it is stored here before anything posts
        // through it.
        read->Job = job;
        // Desktop posts its three virtual items as a non-final batch and then falls through to
        // read the request's directory. Computer posts its items as Final and stops.
        if (kind == TReadKind::Desktop || kind == TReadKind::Computer) {
            TExaminer ex;
            TReadBatch batch;
            TNameArena& arena = *read->Request.Arena;
            if (kind == TReadKind::Desktop) {
                AddVirtual(batch, ex, arena,
                           VirtualExtra(TItemKind::Home, {}, ShellPaths::Home(),
                                        QStringLiteral("Home"), QStringLiteral("Folder")),
                           false);
                AddVirtual(batch, ex, arena,
                           VirtualExtra(TItemKind::Computer, {}, {}, QStringLiteral("Computer"),
                                        QStringLiteral("System Folder")),
                           false);
                AddVirtual(batch, ex, arena,
                           VirtualExtra(TItemKind::Trash, {}, {}, QStringLiteral("Trash"),
                                        QStringLiteral("System Folder")),
                           false);
            } else {
                AddVirtual(batch, ex, arena,
                           VirtualExtra(TItemKind::Root, {}, "/", QStringLiteral("File System"),
                                        QStringLiteral("File System")),
                           true);
                for (const TMountEntry& mount : UserVisibleMounts()) {
                    if (read->Job.StopRequested())
                        return;
                    // A mount is named by the last component of its mount point.
                    QString name = DisplayFileName(
                        mount.MountPoint.mid(mount.MountPoint.lastIndexOf('/') + 1));
                    AddVirtual(
                        batch, ex, arena,
                        VirtualExtra(
                            TItemKind::Mount, mount.MountPoint, mount.MountPoint, name,
                            QString::fromLatin1(mount.FileSystemType) + QStringLiteral(" Volume")),
                        true);
                }
                // Places on other machines that are mounted: entered through GIO.
                for (const TRemoteMountEntry& mount : TRemoteMounts::Current())
                    AddVirtual(batch, ex, arena,
                               VirtualExtra(TItemKind::Remote, mount.Root, mount.Location,
                                            mount.Name, QStringLiteral("Remote Folder")),
                               false);
            }
            TReadResult result;
            result.Batch = std::move(batch);
            if (kind == TReadKind::Computer)
                result.Final = true;
            Post(read->Job, read->Deliver, std::move(result));
            if (kind == TReadKind::Computer)
                return;
        }
        // The volumes' trashes go first, in one batch; the home trash's read ends the listing.
        if (kind == TReadKind::Trash)
            ReadVolumeTrashes(*read);
        ReadDirectory(read);
    });
}
