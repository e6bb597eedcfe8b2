#include "ArchiveExtractor.h"

#include "ArchiveListing.h"
#include "shell/archive/ArchiveTexts.h"
#include "shell/items/PartialFile.h"
#include "shell/items/RawPaths.h"
#include "shell/items/SafeFileOpen.h"
#include "toolkit/base/FileNameCodec.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QRandomGenerator>
#include <QSet>
#include <QStandardPaths>

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>

namespace {

constexpr std::size_t ArchiveReadBlockSize = 64 * 1024;
// Permissions for entries that store none (zip written on some systems): an ordinary file.
constexpr mode_t DefaultFileMode = 0644;
constexpr mode_t DefaultFolderMode = 0755;
// Attempts at a free temporary name before giving up; a clash is already unlikely at 64 bits.
constexpr int TempNameAttempts = 16;

using ArchiveTexts::Tr;

class TFd {
public:
    explicit TFd(int fd = -1) : Fd(fd) {}
    TFd(TFd&& other) noexcept : Fd(other.Fd) { other.Fd = -1; }
    TFd& operator=(TFd&& other) noexcept {
        if (this != &other) {
            Reset();
            Fd = other.Fd;
            other.Fd = -1;
        }
        return *this;
    }
    ~TFd() { Reset(); }
    void Reset() {
        if (Fd >= 0)
            ::close(Fd);
        Fd = -1;
    }
    int Get() const { return Fd; }
    bool Valid() const { return Fd >= 0; }

private:
    int Fd;
};

struct TArchiveCloser {
    void operator()(archive* a) const { archive_read_free(a); }
};

// Opens (creating when asked) the folder chain parts[0..count) below root without following any
// symbolic link. Answers the last folder's descriptor, or an invalid one with errno set. The
// folders it makes go into made ("a/b", relative to root) when given.
TFd OpenFolderChain(int root, const QList<QByteArray>& parts, int count, bool create,
                    QSet<QByteArray>* made = nullptr) {
    TFd current(::dup(root));
    for (int i = 0; i < count && current.Valid(); ++i) {
        const char* name = parts[i].constData();
        int fd = ::openat(current.Get(), name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0 && errno == ENOENT && create) {
            if (::mkdirat(current.Get(), name, DefaultFolderMode) == 0) {
                if (made)
                    made->insert(parts.mid(0, i + 1).join('/'));
            } else if (errno != EEXIST) {
                return TFd();
            }
            fd = ::openat(current.Get(), name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        }
        if (fd < 0) {
            if (errno == ELOOP)
                errno = ENOTDIR;
            return TFd();
        }
        current = TFd(fd);
    }
    return current;
}

void AddEntryError(TExtractResult& result, const QByteArray& innerPath, const QString& reason) {
    result.EntryErrors.append(QString::fromLocal8Bit(innerPath) + QStringLiteral(": ") + reason);
    result.FailedEntries.append(innerPath);
}

// "name (n).ext": the extension stays last so the copy opens with the same application.
QByteArray NumberedName(const QByteArray& name, int n) {
    qsizetype dot = name.lastIndexOf('.');
    if (dot <= 0)
        dot = name.size();
    return name.left(dot) + " (" + QByteArray::number(n) + ')' + name.mid(dot);
}

QByteArray TempName() {
    return ".gridfold-" + QByteArray::number(QRandomGenerator::global()->generate64(), 36);
}

struct TSelection {
    QByteArray Path;  // normalised
    int BaseDepth;    // components dropped in front of every path below it
};

// The same kinds as the listing gives, so an entry is written only as what the listing shows.
TArchiveEntryKind EntryKindOf(archive_entry* entry) {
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

bool DecryptableFormat(archive* a) {
    // libarchive decrypts zip's traditional and AES encryption; 7z and RAR only say they are.
    return (archive_format(a) & ARCHIVE_FORMAT_BASE_MASK) == ARCHIVE_FORMAT_ZIP;
}

class TExtractor {
public:
    TExtractor(int target, const QByteArray& targetPath, const TExtractOptions& options,
               TExtractResult& result)
        : Target(target), TargetPath(targetPath), Options(options), Result(result) {}

    std::int64_t Total = 0;
    std::int64_t Done = 0;
    bool PassphraseGiven = false;

    // Answers false when extraction must stop (cancel, or an answer of Cancel).
    // A file kept beside an existing one under a numbered name changes destination's last part.
    bool Extract(archive* a, archive_entry* entry, QList<QByteArray>& destination,
                 const QByteArray& innerPath, TArchiveEntryKind kind,
                 const QList<QByteArray>* hardlinkDestination);

    // Gives the folders this pass made and that have an entry of their own their stored mode
    // and time, deepest first, once nothing more is written into them.
    void StampFolders();

private:
    struct TFolderStamp {
        QList<QByteArray> Destination;
        mode_t Mode;  // 0: none stored
        bool HasTime;
        timespec Time;
    };
    bool Cancelled() const {
        return Options.Cancel && Options.Cancel->load(std::memory_order_relaxed);
    }
    // False once the pass must stop: cancelled, or held up by an encrypted entry.
    bool GoOn() const { return !Result.Cancelled && !Cancelled() && Result.Password == expNone; }
    // Before an encrypted entry's data are read: false (and the reason set) when they cannot be.
    bool CanDecrypt(archive* a, archive_entry* entry);
    void EntryError(const QByteArray& innerPath, const QString& reason) {
        AddEntryError(Result, innerPath, reason);
    }
    // Decides what to do about an existing name: 1 replace, 2 keep both, 0 skip, -1 stop.
    int ResolveConflict(int parent, const QByteArray& name, const QByteArray& innerPath,
                        const QByteArray& targetPath);
    bool WriteData(archive* a, archive_entry* entry, int fd, const QByteArray& innerPath);
    // The folder destination[0..count) below the target, made where missing, or -1 with errno
    // set. The last one asked for stays open: entries come folder by folder, and opening the
    // chain from the target for each file would cost a call per level per file.
    int FolderFd(const QList<QByteArray>& destination, int count);
    // A regular file's data, written under a partial name and renamed into place when complete.
    bool ExtractFile(archive* a, archive_entry* entry, int parent, QList<QByteArray>& destination,
                     const QByteArray& innerPath, QByteArray& targetPath);

    int Target;
    QByteArray TargetPath;
    const TExtractOptions& Options;
    TExtractResult& Result;
    QSet<QByteArray> MadeFolders;
    std::vector<TFolderStamp> Folders;
    QList<QByteArray> OpenChain;
    TFd OpenChainFd;
    std::int64_t WrittenEnd = 0;  // of the current file
    // An encrypted entry was read whole with the passphrase: a later failure is damage.
    bool PassphraseProven = false;
};

bool TExtractor::CanDecrypt(archive* a, archive_entry* entry) {
    if (!archive_entry_is_data_encrypted(entry))
        return true;
    if (!DecryptableFormat(a))
        Result.Password = expUnreadable;
    else if (!PassphraseGiven)
        Result.Password = expRequired;
    return Result.Password == expNone;
}

int TExtractor::FolderFd(const QList<QByteArray>& destination, int count) {
    if (OpenChainFd.Valid() && OpenChain.size() == count &&
        std::equal(OpenChain.begin(), OpenChain.end(), destination.begin()))
        return OpenChainFd.Get();
    TFd fd = OpenFolderChain(Target, destination, count, true, &MadeFolders);
    if (!fd.Valid())
        return -1;
    OpenChainFd = std::move(fd);
    OpenChain = destination.mid(0, count);
    return OpenChainFd.Get();
}

void TExtractor::StampFolders() {
    std::stable_sort(Folders.begin(), Folders.end(),
                     [](const TFolderStamp& x, const TFolderStamp& y) {
                         return x.Destination.size() > y.Destination.size();
                     });
    for (const TFolderStamp& folder : Folders) {
        TFd fd = OpenFolderChain(Target, folder.Destination, int(folder.Destination.size()), false);
        if (!fd.Valid())
            continue;
        // The owner keeps the right to enter, change and remove what was extracted.
        if (folder.Mode)
            ::fchmod(fd.Get(), (folder.Mode & 0777) | S_IRWXU);
        if (folder.HasTime) {
            const timespec times[2] = {{0, UTIME_OMIT}, folder.Time};
            ::futimens(fd.Get(), times);
        }
    }
}

int TExtractor::ResolveConflict(int parent, const QByteArray& name, const QByteArray& innerPath,
                                const QByteArray& targetPath) {
    struct stat existing {};
    if (::fstatat(parent, name.constData(), &existing, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISDIR(existing.st_mode)) {
        EntryError(innerPath, Tr("A folder of that name already exists"));
        return 0;
    }
    TExtractConflictAnswer answer = ecaSkip;
    switch (Options.Policy) {
        case ecpSkip:
            answer = ecaSkip;
            break;
        case ecpOverwrite:
            answer = ecaOverwrite;
            break;
        case ecpAsk:
            answer = Options.OnConflict ? Options.OnConflict(innerPath, targetPath) : ecaSkip;
            break;
    }
    if (answer == ecaCancel) {
        Result.Cancelled = true;
        return -1;
    }
    if (answer == ecaSkip) {
        Result.Skipped.append(targetPath);
        return 0;
    }
    return answer == ecaKeepBoth ? 2 : 1;
}

bool TExtractor::WriteData(archive* a, archive_entry* entry, int fd, const QByteArray& innerPath) {
    const void* block = nullptr;
    size_t size = 0;
    la_int64_t offset = 0;
    const bool encrypted = archive_entry_is_data_encrypted(entry);
    for (;;) {
        if (Cancelled()) {
            Result.Cancelled = true;
            return false;
        }
        const int rc = archive_read_data_block(a, &block, &size, &offset);
        if (Options.OnArchiveRead)
            Options.OnArchiveRead(archive_filter_bytes(a, -1));
        if (rc == ARCHIVE_EOF) {
            PassphraseProven = PassphraseProven || encrypted;
            return true;
        }
        if (rc < ARCHIVE_WARN) {
            // Until one encrypted entry came out whole, a failure in one says the passphrase is
            // wrong (a wrong key may pass zip's one-byte check and fail only in the data).
            if (encrypted && !PassphraseProven)
                Result.Password = PassphraseGiven ? expRejected : expRequired;
            else
                EntryError(innerPath, ArchiveDamagedText());
            return false;
        }
        const char* bytes = static_cast<const char*>(block);
        size_t written = 0;
        while (written < size) {
            const ssize_t n =
                ::pwrite(fd, bytes + written, size - written, offset + la_int64_t(written));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                EntryError(innerPath, ErrnoText(n < 0 ? errno : ENOSPC));
                return false;
            }
            written += size_t(n);
        }
        WrittenEnd = std::max<std::int64_t>(WrittenEnd, offset + la_int64_t(size));
        Done += std::int64_t(size);
        if (Options.OnProgress)
            Options.OnProgress(Done, Total, innerPath);
    }
}

bool TExtractor::ExtractFile(archive* a, archive_entry* entry, int parent,
                             QList<QByteArray>& destination, const QByteArray& innerPath,
                             QByteArray& targetPath) {
    const QByteArray name = destination.last();
    // 0 a free name, 1 replace, 2 keep both; asked before any byte is written.
    int decision = 0;
    struct stat existing {};
    if (::fstatat(parent, name.constData(), &existing, AT_SYMLINK_NOFOLLOW) == 0) {
        decision = ResolveConflict(parent, name, innerPath, targetPath);
        if (decision <= 0)
            return false;
    }
    const mode_t stored = archive_entry_perm(entry) & 0777;
    QByteArray part;
    TFd file(CreatePartialFileAt(parent, name,
                                 stored ? (stored | S_IRUSR | S_IWUSR) : DefaultFileMode, &part));
    if (!file.Valid()) {
        EntryError(innerPath, ErrnoText(errno));
        return false;
    }
    WrittenEnd = 0;
    bool ok = WriteData(a, entry, file.Get(), innerPath);
    // A sparse entry may end in a hole that pwrite never reached.
    if (ok && archive_entry_size_is_set(entry) && WrittenEnd < archive_entry_size(entry) &&
        ::ftruncate(file.Get(), archive_entry_size(entry)) != 0) {
        EntryError(innerPath, ErrnoText(errno));
        ok = false;
    }
    if (ok && archive_entry_mtime_is_set(entry)) {
        const timespec times[2] = {{0, UTIME_OMIT},
                                   {archive_entry_mtime(entry), archive_entry_mtime_nsec(entry)}};
        ::futimens(file.Get(), times);
    }
    // Written through before it takes an existing file's place (Replace chosen), as a copy on
    // disk is; a new name is not flushed, the archive still holds the entry.
    if (ok && decision == 1 && ::fdatasync(file.Get()) != 0) {
        EntryError(innerPath, ErrnoText(errno));
        ok = false;
    }
    file.Reset();
    QByteArray placed = name;
    for (int n = 2; ok;) {
        const int error = PlacePartialFileAt(parent, part, placed, decision == 1);
        if (error == 0)
            break;
        if (error != EEXIST) {
            EntryError(innerPath, ErrnoText(error));
            ok = false;
        } else if (decision == 2) {
            placed = NumberedName(name, n++);
        } else {
            // Taken while the data were written: asked now, as it would have been before.
            decision = ResolveConflict(parent, name, innerPath, targetPath);
            placed = decision == 2 ? NumberedName(name, n++) : name;
            ok = decision > 0;
        }
    }
    if (!ok) {
        ::unlinkat(parent, part.constData(), 0);
        return false;
    }
    destination.last() = placed;
    targetPath = targetPath.left(targetPath.lastIndexOf('/') + 1) + placed;
    return true;
}

bool TExtractor::Extract(archive* a, archive_entry* entry, QList<QByteArray>& destination,
                         const QByteArray& innerPath, TArchiveEntryKind kind,
                         const QList<QByteArray>* hardlinkDestination) {
    if (kind == aekFolder) {
        if (FolderFd(destination, int(destination.size())) < 0)
            EntryError(innerPath, ErrnoText(errno));
        else if (MadeFolders.contains(destination.join('/')))
            Folders.push_back({destination,
                               mode_t(archive_entry_perm(entry)),
                               bool(archive_entry_mtime_is_set(entry)),
                               {archive_entry_mtime(entry), archive_entry_mtime_nsec(entry)}});
        return !Cancelled();
    }
    const int parent = FolderFd(destination, int(destination.size()) - 1);
    if (parent < 0) {
        EntryError(innerPath, ErrnoText(errno));
        return true;
    }
    QByteArray name = destination.last();
    QByteArray targetPath = TargetPath + '/' + destination.join('/');
    if (kind == aekFile && !hardlinkDestination) {
        if (!CanDecrypt(a, entry))
            return false;
        if (!ExtractFile(a, entry, parent, destination, innerPath, targetPath))
            return GoOn();
        Result.Written.append(targetPath);
        return !Cancelled();
    }
    // Links are made whole in one step; one that replaces is made under a temporary name first
    // and renamed over the old one, so a failure never costs the existing item.
    bool replace = false;
    QByteArray writeName = name;
    auto create = [&](const QByteArray& as) -> int {
        if (kind == aekLink) {
            const char* link = archive_entry_symlink(entry);
            return ::symlinkat(link ? link : "", parent, as.constData());
        }
        TFd from = OpenFolderChain(Target, *hardlinkDestination,
                                   int(hardlinkDestination->size()) - 1, false);
        if (!from.Valid())
            return -1;
        return ::linkat(from.Get(), hardlinkDestination->last().constData(), parent, as.constData(),
                        0);
    };
    int made = create(writeName);
    if (made < 0 && errno == EEXIST) {
        const int decision = ResolveConflict(parent, name, innerPath, targetPath);
        if (decision <= 0)
            return decision == 0 && !Cancelled();
        if (decision == 2) {
            // Keep both: the first numbered name still free when it is made (O_EXCL).
            for (int n = 2;; ++n) {
                writeName = NumberedName(name, n);
                made = create(writeName);
                if (made >= 0 || errno != EEXIST)
                    break;
            }
            if (made >= 0) {
                name = writeName;
                destination.last() = name;
                targetPath = targetPath.left(targetPath.lastIndexOf('/') + 1) + name;
            }
        } else {
            replace = true;
            for (int attempt = 0; attempt < TempNameAttempts; ++attempt) {
                writeName = TempName();
                made = create(writeName);
                if (made >= 0 || errno != EEXIST)
                    break;
            }
        }
    }
    if (made < 0) {
        EntryError(innerPath, ErrnoText(errno));
        return true;
    }
    if (kind == aekLink && archive_entry_mtime_is_set(entry)) {
        const timespec times[2] = {{0, UTIME_OMIT},
                                   {archive_entry_mtime(entry), archive_entry_mtime_nsec(entry)}};
        ::utimensat(parent, writeName.constData(), times, AT_SYMLINK_NOFOLLOW);
    }
    bool ok = true;
    if (replace && ::renameat(parent, writeName.constData(), parent, name.constData()) != 0) {
        EntryError(innerPath, ErrnoText(errno));
        ok = false;
    }
    if (!ok) {
        ::unlinkat(parent, writeName.constData(), 0);
        return !Result.Cancelled;
    }
    Result.Written.append(targetPath);
    return !Cancelled();
}

const TSelection* SelectionOf(const std::vector<TSelection>& selections, const QByteArray& path) {
    for (const TSelection& s : selections) {
        if (path == s.Path || (path.startsWith(s.Path) && path.at(s.Path.size()) == '/'))
            return &s;
    }
    return nullptr;
}

// One reading of the archive. With a listing read before, the selected entries are written;
// without one, every entry is, and a listing grows as the archive is read so each entry meets the
// same rules it would have met in a listing read first.
void ExtractPass(const QByteArray& archivePath, const QByteArray& targetFolder,
                 const TExtractOptions& options, const TArchiveListing* listing,
                 const std::vector<TSelection>& selections, std::int64_t total,
                 TExtractResult& result) {
    TFd target(::open(targetFolder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!target.Valid()) {
        result.Error = Tr("The target folder cannot be opened: %1").arg(ErrnoText(errno));
        return;
    }
    const int fd = OpenRegularFileForReading(archivePath);
    if (fd < 0) {
        result.Error = Tr("The archive cannot be opened: %1").arg(ErrnoText(errno));
        return;
    }
    TFd archiveFd(fd);
    std::unique_ptr<archive, TArchiveCloser> a(archive_read_new());
    archive_read_support_filter_all(a.get());
    archive_read_support_format_all(a.get());
    if (!options.Passphrase.isEmpty())
        archive_read_add_passphrase(a.get(), options.Passphrase.constData());
    if (archive_read_open_fd(a.get(), archiveFd.Get(), ArchiveReadBlockSize) != ARCHIVE_OK) {
        result.Error = ArchiveDamagedText();
        return;
    }
    TArchiveListing growing;
    const TSelection everything{QByteArray(), 0};
    TExtractor extractor(target.Get(), targetFolder, options, result);
    extractor.Total = total;
    extractor.PassphraseGiven = !options.Passphrase.isEmpty();
    // Paths already taken in this run: a repeated entry keeps the first one's data, as listed.
    QHash<QByteArray, QList<QByteArray>> extracted;
    archive_entry* entry = nullptr;
    for (;;) {
        if (options.Cancel && options.Cancel->load(std::memory_order_relaxed)) {
            result.Cancelled = true;
            break;
        }
        const int rc = archive_read_next_header(a.get(), &entry);
        if (rc == ARCHIVE_EOF)
            break;
        if (rc < ARCHIVE_WARN) {
            // An encrypted header (7z) is no damage, though no more can be read either.
            if (archive_read_has_encrypted_entries(a.get()) > 0)
                result.Password = expUnreadable;
            else
                result.Error = ArchiveDamagedText();
            break;
        }
        if (options.OnArchiveRead)
            options.OnArchiveRead(archive_filter_bytes(a.get(), -1));
        const char* raw = archive_entry_pathname(entry);
        const QByteArray rawName(raw ? raw : "");
        const TArchiveEntryKind kind = EntryKindOf(entry);
        if (!listing) {
            const int skippedBefore = growing.SkippedEntries;
            const char* link = archive_entry_symlink(entry);
            growing.AddEntry(rawName, kind,
                             archive_entry_size_is_set(entry) ? archive_entry_size(entry) : 0,
                             archive_entry_mtime_is_set(entry) ? archive_entry_mtime(entry) : 0,
                             archive_entry_perm(entry), QByteArray(link ? link : ""));
            if (growing.SkippedEntries != skippedBefore)
                continue;
        }
        const auto parts = NormalizeArchiveEntryPath(rawName);
        if (!parts)
            continue;
        const TArchiveListing& rules = listing ? *listing : growing;
        const QByteArray path = parts->join('/');
        const int index = rules.Find(path);
        if (index <= 0 || extracted.contains(path))
            continue;
        const TSelection* selection = listing ? SelectionOf(selections, path) : &everything;
        if (!selection)
            continue;
        if (kind != rules.Entries[std::size_t(index)].Kind)
            continue;  // the listing refused this one as a contradiction
        if (kind == aekOther) {
            AddEntryError(result, path, Tr("Special files are not extracted"));
            continue;
        }
        QList<QByteArray> destination = parts->mid(selection->BaseDepth);
        const QList<QByteArray>* linkDestination = nullptr;
        if (const char* hardlink = archive_entry_hardlink(entry)) {
            const auto linkParts = NormalizeArchiveEntryPath(QByteArray(hardlink));
            const auto it =
                linkParts ? extracted.constFind(linkParts->join('/')) : extracted.constEnd();
            if (it == extracted.constEnd()) {
                AddEntryError(result, path, Tr("The file it links to was not extracted"));
                continue;
            }
            linkDestination = &*it;
        }
        if (options.OnEntry)
            options.OnEntry(path, kind);
        const bool goOn =
            extractor.Extract(a.get(), entry, destination, path, kind, linkDestination);
        // Under the name it got: a hard link to a file kept beside an existing one follows it.
        extracted.insert(path, destination);
        if (!goOn)
            break;
    }
    if (options.Cancel && options.Cancel->load(std::memory_order_relaxed))
        result.Cancelled = true;
    result.SkippedEntries = growing.SkippedEntries;
    if (!result.Cancelled && result.Password == expNone)
        extractor.StampFolders();
}

}  // namespace

TExtractResult ExtractArchiveEntries(const QByteArray& archivePath,
                                     const QList<QByteArray>& innerPaths,
                                     const QByteArray& targetFolder,
                                     const TExtractOptions& options) {
    // The listing decides which entries exist at all, with the same rules for unsafe names and
    // contradictions the pane showed; it also gives the total for progress.
    return ExtractArchiveEntries(ListArchive(archivePath, options.Cancel), archivePath, innerPaths,
                                 targetFolder, options);
}

TExtractResult ExtractArchiveEntries(const TArchiveListing& listing, const QByteArray& archivePath,
                                     const QList<QByteArray>& innerPaths,
                                     const QByteArray& targetFolder,
                                     const TExtractOptions& options) {
    TExtractResult result;
    if (!listing.Ok()) {
        result.Error = listing.Error;
        return result;
    }
    std::vector<TSelection> selections;
    std::int64_t total = 0;
    for (const QByteArray& inner : innerPaths) {
        const auto parts = NormalizeArchiveEntryPath(inner);
        const int index = parts ? listing.Find(parts->join('/')) : -1;
        if (index <= 0) {
            AddEntryError(result, inner, Tr("No such entry in the archive"));
            continue;
        }
        selections.push_back({parts->join('/'), int(parts->size()) - 1});
        std::vector<int> stack{index};
        while (!stack.empty()) {
            const TArchiveEntry& e = listing.Entries[std::size_t(stack.back())];
            stack.pop_back();
            if (e.Kind == aekFile)
                total += e.Size;
            stack.insert(stack.end(), e.Children.begin(), e.Children.end());
        }
    }
    if (!selections.empty())
        ExtractPass(archivePath, targetFolder, options, &listing, selections, total, result);
    if (result.Password != expNone && result.Error.isEmpty())
        result.Error = ArchivePasswordText(result.Password, archivePath);
    return result;
}

QString ArchivePasswordText(TExtractPassword reason, const QByteArray& archivePath) {
    const QString name = DisplayFileName(archivePath.mid(archivePath.lastIndexOf('/') + 1));
    switch (reason) {
        case expNone:
            break;
        case expRequired:
            return Tr("“%1” is protected by a password.").arg(name);
        case expRejected:
            return Tr("The password does not open “%1”.").arg(name);
        case expUnreadable:
            return Tr("“%1” is encrypted in a way Gridfold cannot read.").arg(name);
    }
    return QString();
}

TExtractResult ExtractWholeArchive(const QByteArray& archivePath, const QByteArray& targetFolder,
                                   const TExtractOptions& options) {
    TExtractResult result;
    ExtractPass(archivePath, targetFolder, options, nullptr, {}, 0, result);
    return result;
}

QByteArray ArchiveTempRoot() {
    static std::mutex lock;
    static QByteArray root;
    std::lock_guard guard(lock);
    if (!root.isEmpty())
        return root;
    QByteArray base = qgetenv("XDG_RUNTIME_DIR");
    struct stat info {};
    if (base.isEmpty() || ::stat(base.constData(), &info) != 0 || !S_ISDIR(info.st_mode) ||
        info.st_uid != ::getuid()) {
        base = QFile::encodeName(QStandardPaths::writableLocation(QStandardPaths::CacheLocation));
        QDir().mkpath(QFile::decodeName(base));
    }
    QByteArray pattern = base + "/gridfold-archive-XXXXXX";
    if (!::mkdtemp(pattern.data()))
        return {};  // mkdtemp makes it 0700
    root = pattern;
    // Extracted copies are for viewing only; they go when the program does.
    qAddPostRoutine([] { QDir(QFile::decodeName(ArchiveTempRoot())).removeRecursively(); });
    return root;
}
