/*
 * Makes and reuses read-only on-disk copies of single archive entries so they can be opened.
 * Copies is a process-wide map guarded by CopiesLock, keyed by archive path and inner path. Each
 * value records the archive's file state and the copy's file state at adoption. A lookup answers a
 * copy only while both states still match. ExtractArchiveEntryForOpen chains the steps in order:
 * lookup, listing, room check, fresh folder, extraction, then adoption.
 */
#include "ArchiveOpen.h"

#include <sys/stat.h>
#include <sys/statvfs.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QHash>
#include <cerrno>
#include <cstring>
#include <mutex>

#include "shell/archive/ArchiveExtractor.h"
#include "shell/archive/ArchiveTexts.h"
#include "shell/items/ByteSize.h"
#include "shell/items/RawPaths.h"
#include "toolkit/base/FileNameCodec.h"

namespace {
using ArchiveTexts::Tr;

// What "unchanged" means for the archive and for a copy of one of its entries.
struct TFileState {
    // Compares device, inode, size and nanosecond mtime. A file replaced by rename gets a new
    // inode, and one rewritten in place changes size or mtime.
    dev_t Device = 0;
    ino_t Inode = 0;
    off_t Size = -1;
    timespec Modified{};
    bool operator==(const TFileState& o) const {
        return Device == o.Device && Inode == o.Inode && Size == o.Size &&
               Modified.tv_sec == o.Modified.tv_sec && Modified.tv_nsec == o.Modified.tv_nsec;
    }
};

// Uses lstat, so a symbolic link at path fails whenever regularOnly is true.
bool StateOf(const QByteArray& path, TFileState* state, bool regularOnly = true) {
    struct stat info {};
    if (::lstat(path.constData(), &info) != 0 || (regularOnly && !S_ISREG(info.st_mode)))
        return false;
    *state = {info.st_dev, info.st_ino, info.st_size, info.st_mtim};
    return true;
}

struct TCopy {
    TFileState Archive;
    QByteArray Path;
    TFileState Copy;
};

std::mutex CopiesLock;
QHash<QByteArray, TCopy>& Copies() {
    static QHash<QByteArray, TCopy> copies;
    return copies;
}

// The NUL separator keeps two different (archive, inner path) pairs from joining to the same key.
QByteArray KeyOf(const QByteArray& archiveFile, const QByteArray& innerPath) {
    return archiveFile + '\0' + innerPath;
}
}  // namespace

QByteArray FindArchiveEntryCopy(const QByteArray& archiveFile, const QByteArray& innerPath) {
    TFileState archive, copy;
    if (!StateOf(archiveFile, &archive))
        return {};
    // The archive is stat'ed before the lock is taken, so file-system calls on the archive never
    // run while other threads wait.
    std::lock_guard guard(CopiesLock);
    const auto it = Copies().constFind(KeyOf(archiveFile, innerPath));
    if (it == Copies().constEnd())
        return {};
    // An application may have written to the copy or removed it: then it is no longer the
    // entry, and a fresh one is made.
    if (!(it->Archive == archive) || !StateOf(it->Path, &copy) || !(it->Copy == copy))
        return {};
    return it->Path;
}

QString CheckRoomForArchiveEntry(const QByteArray& folder, const QByteArray& innerPath,
                                 qint64 bytes) {
    struct statvfs fs {};
    if (folder.isEmpty() || ::statvfs(folder.constData(), &fs) != 0)
        return {};  // the extraction itself will say what is wrong
    // Space available to unprivileged users; for example, 1000 blocks of 4096 bytes gives 4096000
    // bytes.
    const qint64 free = qint64(fs.f_bavail) * qint64(fs.f_frsize);
    if (bytes <= free)
        return {};
    return Tr("“%1” cannot be opened: it needs %2, and the temporary folder has %3 free.")
        .arg(DisplayFileName(innerPath.mid(innerPath.lastIndexOf('/') + 1)), FormatByteSize(bytes),
             FormatByteSize(free));
}

QByteArray NewArchiveEntryFolder(QString* error) {
    const QByteArray root = ArchiveTempRoot();
    if (root.isEmpty()) {
        if (error)
            *error = Tr("No private temporary folder: %1").arg(ErrnoText(errno));
        return {};
    }
    // One folder per copy, so two files of the same name from different archives coexist.
    QByteArray folder = root + "/XXXXXX";
    // mkdtemp fills in the XXXXXX of the buffer in place and creates the folder with mode 0700.
    if (!::mkdtemp(folder.data())) {
        if (error)
            *error = ErrnoText(errno);
        return {};
    }
    return folder;
}

QByteArray AdoptArchiveEntryCopy(const QByteArray& archiveFile, const QByteArray& innerPath,
                                 const QByteArray& folder, QString* error) {
    const auto parts = NormalizeArchiveEntryPath(innerPath);
    // Extraction places a selected entry directly under folder by its last component, so that is
    // where the copy is looked for.
    const QByteArray file = parts ? folder + '/' + parts->last() : QByteArray();
    struct stat info {};
    TFileState archive;
    // A selected folder or link leaves no regular file under this name, and the attempt ends here.
    // The folder is removed, and an earlier error is kept.
    if (file.isEmpty() || ::lstat(file.constData(), &info) != 0 || !S_ISREG(info.st_mode) ||
        !StateOf(archiveFile, &archive)) {
        QDir(QFile::decodeName(folder)).removeRecursively();
        if (error && error->isEmpty())
            *error = Tr("Only files can be opened from an archive");
        return {};
    }
    ::chmod(file.constData(), info.st_mode & 0444);
    TCopy copy{archive, file, {}};
    // The copy's state is taken after chmod, which leaves size and mtime unchanged. If this stat
    // fails, Size stays -1 and later lookups never match, so a fresh copy is made.
    StateOf(file, &copy.Copy);
    std::lock_guard guard(CopiesLock);
    // Replaces any earlier record for the same key.
    Copies().insert(KeyOf(archiveFile, innerPath), copy);
    return file;
}

QByteArray ExtractArchiveEntryForOpen(const QByteArray& archivePath, const QByteArray& innerPath,
                                      QString* error, const std::atomic<bool>* cancel) {
    auto fail = [error](const QString& text) {
        if (error)
            *error = text;
        return QByteArray();
    };
    if (const QByteArray earlier = FindArchiveEntryCopy(archivePath, innerPath); !earlier.isEmpty())
        return earlier;
    const auto parts = NormalizeArchiveEntryPath(innerPath);
    if (!parts)
        return fail(Tr("No such entry in the archive"));
    const TArchiveListing listing = ListArchive(archivePath, cancel);
    const int index = listing.Find(parts->join('/'));
    // The room check needs the entry's declared size, so it runs only when the listing was read
    // and the entry was found. Otherwise the extraction reports what is wrong.
    if (listing.Ok() && index > 0) {
        const QString room = CheckRoomForArchiveEntry(ArchiveTempRoot(), innerPath,
                                                      listing.Entries[std::size_t(index)].Size);
        if (!room.isEmpty())
            return fail(room);
    }
    QString made;
    const QByteArray folder = NewArchiveEntryFolder(&made);
    if (folder.isEmpty())
        return fail(made);
    TExtractOptions options;
    // The folder is fresh, so no conflict can arise, and no OnConflict callback is needed.
    options.Policy = ecpOverwrite;
    options.Cancel = cancel;
    // The listing already read is passed on, so the archive is not listed a second time.
    const TExtractResult result =
        ExtractArchiveEntries(listing, archivePath, {innerPath}, folder, options);
    if (!result.Ok()) {
        QDir(QFile::decodeName(folder)).removeRecursively();
        if (result.Cancelled)
            return fail(Tr("Cancelled"));
        if (!result.Error.isEmpty())
            return fail(result.Error);
        return fail(result.EntryErrors.first());
    }
    return AdoptArchiveEntryCopy(archivePath, innerPath, folder, error);
}
