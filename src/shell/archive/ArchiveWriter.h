#pragma once
// Writing an archive from items on disk (Compress): zip, tar.gz, tar.xz, tar.zst or 7z.
//
// Names are the items' raw bytes, each item stored under its own name with everything below it
// ("docs/a.txt"). A zip marks a name as UTF-8 only where it is valid UTF-8; any other name is
// stored byte for byte without the mark (tar names are bytes anyway). A 7z holds UTF-16 names:
// an item whose name is not UTF-8 cannot be stored there byte-exact, so it is left out and said
// so rather than stored under another name. Modes and modification times are stored, symbolic
// links as links (never followed); devices, FIFOs and sockets are left out and said so (nothing
// here ever opens one). xz and zstd compress on every core.
#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <functional>

enum class TArchiveFormat { Zip, TarGz, TarXz, TarZst, SevenZip };

// ".zip", ".tar.gz", ".tar.xz", ".tar.zst", ".7z".
QByteArray ArchiveFormatExtension(TArchiveFormat format);

struct TArchiveWriteOptions {
    const std::atomic<bool>* Cancel = nullptr;
    // File data stored so far, in bytes.
    std::function<void(std::int64_t bytes)> OnProgress;
    // Before each item is stored (its path on disk).
    std::function<void(const QByteArray& path)> OnItem;
    // An item never stored (device and inode): the archive being written, when it lies among
    // the items.
    dev_t SkipDevice = 0;
    ino_t SkipInode = 0;
};

struct TArchiveWriteResult {
    bool Cancelled = false;
    QString Error;                                 // the archive could not be written whole
    QList<QPair<QByteArray, QString>> ItemErrors;  // items left out or stored short, and why
    std::int64_t Items = 0;                        // entries stored
    bool Ok() const { return !Cancelled && Error.isEmpty() && ItemErrors.isEmpty(); }
};

// Writes the items (absolute paths) as an archive of the format to the descriptor fd, which
// stays open. Runs on the caller's thread (a file-operation worker).
TArchiveWriteResult WriteArchive(int fd, TArchiveFormat format, const QList<QByteArray>& items,
                                 const TArchiveWriteOptions& options = {});
