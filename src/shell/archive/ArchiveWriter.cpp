#include "ArchiveWriter.h"

#include <archive.h>
#include <archive_entry.h>
#include <dirent.h>
#include <fcntl.h>
#include <locale.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "shell/archive/ArchiveTexts.h"
#include "shell/items/RawPaths.h"
#include "toolkit/base/FileNameCodec.h"

namespace {
// Read per call: large enough that a big file costs few system calls, small enough that Cancel
// and the progress figures react within a fraction of a second.
constexpr std::size_t ReadChunk = 1024 * 1024;
// What libarchive hands to the descriptor per write; the last block is not padded (that is for
// tapes).
constexpr int OutputBlock = 64 * 1024;

using ArchiveTexts::Tr;

QString ArchiveErrorText(archive* a) {
    const char* text = archive_error_string(a);
    return text ? QString::fromLocal8Bit(text) : Tr("The archive could not be written.");
}

bool IsUtf8(const QByteArray& name) {
    return !HasEscapedBytes(DecodeFileName(name));
}

// libarchive's zip writer marks a name as UTF-8 when the thread's character set is UTF-8, and
// tar and 7z convert names from that set: the writer runs in UTF-8, and a zip name that is not
// UTF-8 is written in the C locale, which marks nothing and converts nothing.
locale_t Utf8Locale() {
    static const locale_t locale = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t(nullptr));
    return locale;
}
locale_t ByteLocale() {
    static const locale_t locale = ::newlocale(LC_CTYPE_MASK, "C", locale_t(nullptr));
    return locale;
}

class TLocaleScope {
public:
    explicit TLocaleScope(locale_t locale)
        : Old(locale ? ::uselocale(locale) : locale_t(nullptr)) {}
    ~TLocaleScope() {
        if (Old)
            ::uselocale(Old);
    }
    TLocaleScope(const TLocaleScope&) = delete;
    TLocaleScope& operator=(const TLocaleScope&) = delete;

private:
    locale_t Old;
};

struct TArchiveFree {
    void operator()(archive* a) const { archive_write_free(a); }
};
struct TEntryFree {
    void operator()(archive_entry* e) const { archive_entry_free(e); }
};

QList<QByteArray> SortedNames(const QByteArray& folder, int* error) {
    QList<QByteArray> names;
    DIR* dir = ::opendir(folder.constData());
    if (!dir) {
        *error = errno;
        return names;
    }
    while (dirent* e = ::readdir(dir))
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
            names.append(QByteArray(e->d_name));
    ::closedir(dir);
    // The same archive from the same tree, whatever order the folder lists in.
    std::sort(names.begin(), names.end());
    return names;
}

bool Configure(archive* a, TArchiveFormat format) {
    const std::string threads = std::to_string(std::max(1u, std::thread::hardware_concurrency()));
    int rc = ARCHIVE_OK;
    switch (format) {
        case TArchiveFormat::Zip:
            rc = archive_write_set_format_zip(a);
            break;
        case TArchiveFormat::SevenZip:
            rc = archive_write_set_format_7zip(a);
            if (rc == ARCHIVE_OK)
                archive_write_set_format_option(a, "7zip", "compression", "lzma2");
            break;
        case TArchiveFormat::TarGz:
        case TArchiveFormat::TarXz:
        case TArchiveFormat::TarZst:
            // ustar where it serves, pax headers only for what ustar cannot hold (long or
            // non-ASCII names, large sizes): what every tar reads.
            rc = archive_write_set_format_pax_restricted(a);
            break;
    }
    switch (format) {
        case TArchiveFormat::TarGz:
            rc = rc == ARCHIVE_OK ? archive_write_add_filter_gzip(a) : rc;
            break;
        case TArchiveFormat::TarXz:
            rc = rc == ARCHIVE_OK ? archive_write_add_filter_xz(a) : rc;
            // Refused by a library without threads: one core then.
            archive_write_set_filter_option(a, "xz", "threads", threads.c_str());
            break;
        case TArchiveFormat::TarZst:
            rc = rc == ARCHIVE_OK ? archive_write_add_filter_zstd(a) : rc;
            archive_write_set_filter_option(a, "zstd", "threads", threads.c_str());
            break;
        default:
            break;
    }
    archive_write_set_bytes_per_block(a, OutputBlock);
    archive_write_set_bytes_in_last_block(a, 1);
    return rc == ARCHIVE_OK;
}

class TWriter {
public:
    TWriter(archive* a, TArchiveFormat format, const TArchiveWriteOptions& options,
            TArchiveWriteResult& result)
        : A(a), Format(format), Options(options), Result(result), Entry(archive_entry_new()) {}

    // Stores the item at path under name, and everything below it; false once the archive
    // cannot go on (cancelled, or broken).
    bool Store(const QByteArray& path, const QByteArray& name);

private:
    bool Stopped() {
        if (Options.Cancel && Options.Cancel->load(std::memory_order_relaxed))
            Result.Cancelled = true;
        return Result.Cancelled || !Result.Error.isEmpty();
    }
    void ItemError(const QByteArray& path, const QString& reason) {
        Result.ItemErrors.append({path, reason});
    }
    // Writes the header; false when the entry was not stored.
    bool WriteHeader(const QByteArray& path, const QByteArray& name);
    void StoreData(const QByteArray& path, int fd, std::int64_t size);

    archive* A;
    TArchiveFormat Format;
    const TArchiveWriteOptions& Options;
    TArchiveWriteResult& Result;
    std::unique_ptr<archive_entry, TEntryFree> Entry;
    std::unique_ptr<char[]> Buffer;
    std::int64_t BytesDone = 0;
};

bool TWriter::WriteHeader(const QByteArray& path, const QByteArray& name) {
    int rc;
    {
        TLocaleScope scope(Format == TArchiveFormat::Zip && !IsUtf8(name) ? ByteLocale()
                                                                          : locale_t(nullptr));
        rc = archive_write_header(A, Entry.get());
    }
    // A warning is a name stored as raw bytes where no conversion served: still stored.
    if (rc >= ARCHIVE_WARN) {
        ++Result.Items;
        return true;
    }
    const QString reason = ArchiveErrorText(A);
    if (rc == ARCHIVE_FATAL)
        Result.Error = reason;
    else
        ItemError(path, reason);
    return false;
}

void TWriter::StoreData(const QByteArray& path, int fd, std::int64_t size) {
    if (!Buffer)
        Buffer.reset(new char[ReadChunk]);
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    std::int64_t left = size;
    while (left > 0) {
        if (Stopped())
            return;
        const ssize_t n =
            ::read(fd, Buffer.get(), std::size_t(std::min<std::int64_t>(left, ReadChunk)));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // The archive holds the size told before: the rest is made up of zeros.
            ItemError(path,
                      n < 0 ? ErrnoText(errno) : Tr("It became shorter while it was stored."));
            return;
        }
        if (archive_write_data(A, Buffer.get(), std::size_t(n)) < 0) {
            Result.Error = ArchiveErrorText(A);
            return;
        }
        left -= n;
        BytesDone += n;
        if (Options.OnProgress)
            Options.OnProgress(BytesDone);
    }
    char more;
    if (::read(fd, &more, 1) > 0)
        ItemError(path, Tr("It grew while it was stored; the archive holds its first part."));
}

bool TWriter::Store(const QByteArray& path, const QByteArray& name) {
    if (Stopped())
        return false;
    struct stat st {};
    if (::lstat(path.constData(), &st) != 0) {
        ItemError(path, ErrnoText(errno));
        return true;
    }
    if (Options.SkipInode && st.st_dev == Options.SkipDevice && st.st_ino == Options.SkipInode)
        return true;
    if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode) && !S_ISLNK(st.st_mode)) {
        ItemError(path, Tr("Devices, FIFOs and sockets are not stored."));
        return true;
    }
    if (Format == TArchiveFormat::SevenZip && !IsUtf8(name.mid(name.lastIndexOf('/') + 1))) {
        ItemError(path, Tr("A .7z archive cannot hold a name that is not UTF-8."));
        return true;
    }
    if (Options.OnItem)
        Options.OnItem(path);
    archive_entry_clear(Entry.get());
    archive_entry_copy_pathname(Entry.get(), name.constData());
    int fd = -1;
    if (S_ISREG(st.st_mode)) {
        // Opened before the header is written, so one that cannot be read is left out whole.
        // O_NONBLOCK: a FIFO put in its place since the look would not hang the open.
        fd = ::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        struct stat opened {};
        if (fd >= 0 && (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode))) {
            ::close(fd);
            fd = -1;
            errno = EINVAL;
        }
        if (fd < 0) {
            ItemError(path, ErrnoText(errno));
            return true;
        }
        st = opened;
    }
    archive_entry_copy_stat(Entry.get(), &st);
    // Each file stored whole, as zip and 7z need: no hard link between entries.
    archive_entry_set_nlink(Entry.get(), 1);
    if (S_ISLNK(st.st_mode)) {
        QByteArray target(qsizetype(st.st_size) + 1, '\0');
        const ssize_t n = ::readlink(path.constData(), target.data(), std::size_t(target.size()));
        if (n < 0) {
            ItemError(path, ErrnoText(errno));
            return true;
        }
        target.truncate(qsizetype(n));
        archive_entry_copy_symlink(Entry.get(), target.constData());
        archive_entry_set_size(Entry.get(), 0);
    } else if (S_ISDIR(st.st_mode)) {
        archive_entry_set_size(Entry.get(), 0);
    }
    if (!WriteHeader(path, name)) {
        if (fd >= 0)
            ::close(fd);
        return !Stopped();
    }
    if (fd >= 0) {
        StoreData(path, fd, st.st_size);
        ::close(fd);
        return !Stopped();
    }
    if (!S_ISDIR(st.st_mode))
        return true;
    int error = 0;
    const QList<QByteArray> names = SortedNames(path, &error);
    if (error)
        ItemError(path, ErrnoText(error));
    for (const QByteArray& child : names)
        if (!Store(path + '/' + child, name + '/' + child))
            return false;
    return true;
}
}  // namespace

QByteArray ArchiveFormatExtension(TArchiveFormat format) {
    switch (format) {
        case TArchiveFormat::Zip:
            return ".zip";
        case TArchiveFormat::TarGz:
            return ".tar.gz";
        case TArchiveFormat::TarXz:
            return ".tar.xz";
        case TArchiveFormat::TarZst:
            return ".tar.zst";
        case TArchiveFormat::SevenZip:
            return ".7z";
    }
    return QByteArray();
}

TArchiveWriteResult WriteArchive(int fd, TArchiveFormat format, const QList<QByteArray>& items,
                                 const TArchiveWriteOptions& options) {
    TArchiveWriteResult result;
    TLocaleScope scope(Utf8Locale());
    std::unique_ptr<archive, TArchiveFree> a(archive_write_new());
    if (!Configure(a.get(), format) || archive_write_open_fd(a.get(), fd) != ARCHIVE_OK) {
        result.Error = ArchiveErrorText(a.get());
        archive_write_fail(a.get());
        return result;
    }
    TWriter writer(a.get(), format, options, result);
    for (const QByteArray& item : items) {
        QByteArray path = item;
        while (path.size() > 1 && path.endsWith('/')) path.chop(1);
        if (!writer.Store(path, path.mid(path.lastIndexOf('/') + 1)))
            break;
    }
    if (!result.Cancelled && result.Error.isEmpty()) {
        if (archive_write_close(a.get()) != ARCHIVE_OK)
            result.Error = ArchiveErrorText(a.get());
    } else {
        // Nothing more is written: the caller removes what there is.
        archive_write_fail(a.get());
    }
    return result;
}
