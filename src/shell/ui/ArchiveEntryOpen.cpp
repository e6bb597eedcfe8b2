#include "ArchiveEntryOpen.h"

#include <QDir>
#include <QFile>
#include <QWidget>

#include "shell/archive/ArchiveExtractor.h"
#include "shell/archive/ArchiveListing.h"
#include "shell/archive/ArchiveOpen.h"
#include "shell/items/Launcher.h"
#include "shell/listing/ArchiveFolder.h"
#include "shell/ui/FileOperationUi.h"
#include "toolkit/base/BackgroundWork.h"
#include "toolkit/base/FileNameCodec.h"

namespace {
// What the worker found: a copy to open, a folder to extract a large entry into, or an error.
struct TPrepared {
    QByteArray Path;
    QByteArray Folder;
    QString Error;
};

TPrepared Prepare(const QByteArray& archiveFile, const QByteArray& innerPath) {
    TPrepared prepared;
    prepared.Path = FindArchiveEntryCopy(archiveFile, innerPath);
    if (!prepared.Path.isEmpty())
        return prepared;
    const auto parts = NormalizeArchiveEntryPath(innerPath);
    const auto listing = ListArchiveCached(archiveFile, nullptr);
    const int index = listing->Ok() && parts ? listing->Find(parts->join('/')) : -1;
    const qint64 size = index > 0 ? listing->Entries[std::size_t(index)].Size : 0;
    if (size > LargeArchiveEntryBytes) {
        prepared.Error = CheckRoomForArchiveEntry(ArchiveTempRoot(), innerPath, size);
        if (prepared.Error.isEmpty())
            prepared.Folder = NewArchiveEntryFolder(&prepared.Error);
        return prepared;
    }
    prepared.Path = ExtractArchiveEntryForOpen(archiveFile, innerPath, &prepared.Error);
    if (prepared.Path.isEmpty() && prepared.Error.isEmpty())
        prepared.Error = QStringLiteral("“%1” could not be extracted from the archive.")
                             .arg(DisplayFileName(innerPath.mid(innerPath.lastIndexOf('/') + 1)));
    return prepared;
}
// Runs work on a worker, then then with its result on the GUI thread; dropped with parent.
// Normal priority: the user waits for the file to open.
template <typename W, typename A>
void OnWorker(QWidget* parent, W work, A then) {
    StartWork(
        parent, [work = std::move(work)](const TWorkJob&) { return work(); }, std::move(then),
        TWorkPriority::Normal);
}

}  // namespace

void OpenArchiveEntry(const QByteArray& archiveFile, const QByteArray& innerPath, QWidget* parent,
                      std::function<void(const QByteArray& localPath)> extracted,
                      std::function<void(const QString&)> done) {
    auto open = [parent, extracted, done](const QByteArray& path) {
        if (extracted)
            extracted(path);
        LaunchDefaultApplication(path, parent, done);
    };
    // Large: the operation shows its progress, offers Cancel and reports a failure itself; the
    // copy is then taken (or its folder removed) on a worker, as the archive may sit on a slow
    // mount.
    auto extractLarge = [parent, archiveFile, innerPath, open](const QByteArray& folder) {
        TFileOperation* op =
            RunFileOperation(TFileOpKind::Copy, {archiveFile + '/' + innerPath}, folder, parent);
        QObject::connect(op, &TFileOperation::Finished, parent,
                         [op, parent, archiveFile, innerPath, folder, open] {
                             const bool complete = op->Report().Succeeded();
                             OnWorker(
                                 parent,
                                 [archiveFile, innerPath, folder, complete] {
                                     QString error;
                                     if (complete)
                                         return AdoptArchiveEntryCopy(archiveFile, innerPath,
                                                                      folder, &error);
                                     QDir(QFile::decodeName(folder)).removeRecursively();
                                     return QByteArray();
                                 },
                                 [open](const QByteArray& path) {
                                     if (!path.isEmpty())
                                         open(path);
                                 });
                         });
    };
    OnWorker(
        parent, [archiveFile, innerPath] { return Prepare(archiveFile, innerPath); },
        [open, done, extractLarge](const TPrepared& prepared) {
            if (!prepared.Path.isEmpty())
                open(prepared.Path);
            else if (!prepared.Folder.isEmpty())
                extractLarge(prepared.Folder);
            else if (done)
                done(prepared.Error);
        });
}
