/*
 * Compresses items into a new archive in a target folder as a file operation's own step. Compress
 * first counts the items' trees for the totals, then creates a partial file through a descriptor
 * of the target folder and has WriteArchive stream into it, mapping its callbacks onto the shared
 * progress counters. Only when writing, closing and storing at least one entry all succeed does
 * the partial file take the asked name, or the first free numbered one; otherwise it is unlinked
 * through the same folder descriptor. Item errors go to Failed, and only items with no error at or
 * below them go to Done.
 */
#include "CompressSteps.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <cerrno>

#include "shell/fileops/ArchiveCopy.h"
#include "shell/fileops/FileOperation.h"
#include "shell/fileops/TreeCount.h"
#include "shell/items/PartialFile.h"
#include "shell/items/RawPaths.h"

namespace {
// Names tried for the archive when the one asked for was taken while it was written.
constexpr int NameAttempts = 1000;

QString Tr(const char* text) {
    return QCoreApplication::translate("Compress", text);
}

bool IsInside(const QByteArray& path, const QByteArray& top) {
    return path == top || (path.startsWith(top) && path.at(top.size()) == '/');
}

// The items and bytes at and below path, for the progress figures.
void CountTree(const QByteArray& path, const TFileOpContext& context) {
    // Returning false stops the walk once cancelled; every entry visited counts as an item, only
    // regular files add bytes.
    VisitTree(path, [&context](const QByteArray&, const struct stat& st) {
        if (context.CancelFlag->load())
            return false;
        ++*context.ItemsTotal;
        if (S_ISREG(st.st_mode))
            *context.BytesTotal += st.st_size;
        return true;
    });
}

void Compress(const QList<QByteArray>& items, const QByteArray& target, const QByteArray& name,
              TArchiveFormat format, const TFileOpContext& context, TFileOpReport& report) {
    for (const QByteArray& item : items) CountTree(item, context);
    const int folder = ::open(target.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) {
        report.Failed.append({target, ErrnoText(errno)});
        return;
    }
    QByteArray part;
    // part receives the partial name actually created, used later to place or remove it.
    const int fd = CreatePartialFileAt(folder, name, 0666, &part);
    if (fd < 0) {
        report.Failed.append({JoinPath(target, name), ErrnoText(errno)});
        ::close(folder);
        return;
    }
    struct stat own {};
    ::fstat(fd, &own);
    TArchiveWriteOptions options;
    options.Cancel = context.CancelFlag;
    // The archive's own device and inode let WriteArchive leave it out when it lies among the
    // items.
    options.SkipDevice = own.st_dev;
    options.SkipInode = own.st_ino;
    // WriteArchive reports cumulative bytes, so the figure is stored, not added.
    options.OnProgress = [&context](std::int64_t bytes) { context.BytesDone->store(bytes); };
    options.OnItem = [&context](const QByteArray& path) {
        ++*context.ItemsDone;
        if (context.SetCurrent)
            context.SetCurrent(path);
        if (context.BeforeFile)
            context.BeforeFile(path);
    };
    const TArchiveWriteResult result = WriteArchive(fd, format, items, options);
    QString failure = result.Error;
    // An error on close, which may be a deferred write error, counts only when nothing failed
    // before and the run was not cancelled.
    if (::close(fd) != 0 && failure.isEmpty() && !result.Cancelled)
        failure = ErrnoText(errno);
    // An archive with no entries is treated as a failure, so an empty archive never lands.
    if (failure.isEmpty() && !result.Cancelled && result.Items == 0)
        failure = Tr("Nothing could be stored.");
    QByteArray placed = name;
    int error = 0;
    if (failure.isEmpty() && !result.Cancelled) {
        // Never over an item of that name: another program may have made one meanwhile.
        for (int attempt = 0; attempt < NameAttempts; ++attempt) {
            // false means never replace: EEXIST moves to the next free numbered name, up to
            // NameAttempts times; 0 or any other error ends the loop.
            error = PlacePartialFileAt(folder, part, placed, false);
            if (error != EEXIST)
                break;
            placed = UniqueNameIn(target, name);
        }
        if (error != 0)
            failure = ErrnoText(error);
    }
    // On failure or cancel the partial file is removed through the folder descriptor, which is
    // closed only afterwards.
    if (!failure.isEmpty() || result.Cancelled)
        ::unlinkat(folder, part.constData(), 0);
    ::close(folder);
    if (result.Cancelled)
        context.CancelFlag->store(true);
    // Items left out are reported also when the archive itself was placed.
    for (const auto& [path, reason] : result.ItemErrors) report.Failed.append({path, reason});
    if (!failure.isEmpty()) {
        report.Failed.append({JoinPath(target, name), failure});
        return;
    }
    if (result.Cancelled)
        return;
    const QByteArray made = JoinPath(target, placed);
    report.Created.append(made);
    // The first item is named as the source of the one archive made.
    report.Produced.append({items.value(0), made, false});
    for (const QByteArray& item : items) {
        bool whole = true;
        // An item is done only when no item error lies at or below it.
        for (const auto& failed : result.ItemErrors) whole = whole && !IsInside(failed.first, item);
        if (whole)
            report.Done.append(item);
    }
}
}  // namespace

TFileOperation* NewCompressOperation(const QList<QByteArray>& items, const QByteArray& targetFolder,
                                     const QByteArray& archiveName, TArchiveFormat format,
                                     QObject* parent) {
    auto* op = new TFileOperation(TFileOpKind::Compress, items, targetFolder, parent);
    // Everything is captured by value, so the step keeps its own copies until the operation runs
    // it.
    op->OwnStep = [items, targetFolder, archiveName, format](const TFileOpContext& context,
                                                             TFileOpReport& report) {
        Compress(items, targetFolder, archiveName, format, context, report);
    };
    return op;
}
