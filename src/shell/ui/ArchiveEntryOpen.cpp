#include "ArchiveEntryOpen.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QPointer>
#include <QWidget>
#include <utility>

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
void OnWorker(QObject* parent, W work, A then) {
    StartWork(
        parent, [work = std::move(work)](const TWorkJob&) { return work(); }, std::move(then),
        TWorkPriority::Normal);
}

// Who asked for one entry while its copy was being made: each gets the copy opened when it is
// there. One per entry at a time, so a second open joins the first instead of extracting again;
// gone with the window of the open that started it.
struct TWaiter {
    QPointer<QWidget> Parent;
    std::function<void(const QByteArray& localPath)> Extracted;
    std::function<void(const QString&)> Done;
};

class TEntryOpening : public QObject {
public:
    TEntryOpening(const QByteArray& key, QWidget* parent) : QObject(parent), Key(key) {
        Running().insert(Key, this);
    }
    ~TEntryOpening() override { Leave(); }
    static TEntryOpening* Find(const QByteArray& key) { return Running().value(key); }
    // The copy is there (or not, with the reason; a cancel has none): everyone waiting is told,
    // and a later open starts afresh.
    void Complete(const QByteArray& path, const QString& error) {
        Leave();
        const QList<TWaiter> waiters = std::exchange(Waiters, {});
        deleteLater();
        for (const TWaiter& waiter : waiters) {
            if (!waiter.Parent)
                continue;
            if (!path.isEmpty()) {
                if (waiter.Extracted)
                    waiter.Extracted(path);
                LaunchDefaultApplication(path, waiter.Parent, waiter.Done);
            } else if (!error.isEmpty() && waiter.Done) {
                waiter.Done(error);
            }
        }
    }
    QList<TWaiter> Waiters;

private:
    static QHash<QByteArray, TEntryOpening*>& Running() {
        static QHash<QByteArray, TEntryOpening*> running;
        return running;
    }
    void Leave() {
        if (Running().value(Key) == this)
            Running().remove(Key);
    }
    QByteArray Key;
};
}  // namespace

void OpenArchiveEntry(const QByteArray& archiveFile, const QByteArray& innerPath, QWidget* parent,
                      std::function<void(const QByteArray& localPath)> extracted,
                      std::function<void(const QString&)> done) {
    // No path holds a NUL: it keeps the archive's path and the entry's apart.
    const QByteArray key = archiveFile + '\0' + innerPath;
    if (TEntryOpening* running = TEntryOpening::Find(key)) {
        running->Waiters.append({parent, std::move(extracted), std::move(done)});
        return;
    }
    auto* opening = new TEntryOpening(key, parent);
    opening->Waiters.append({parent, std::move(extracted), std::move(done)});
    // Large: the operation shows its progress, offers Cancel and reports a failure itself; the
    // copy is then taken (or its folder removed) on a worker, as the archive may sit on a slow
    // mount.
    auto extractLarge = [parent, opening, archiveFile, innerPath](const QByteArray& folder) {
        TFileOperation* op =
            RunFileOperation(TFileOpKind::Copy, {archiveFile + '/' + innerPath}, folder, parent);
        QObject::connect(
            op, &TFileOperation::Finished, opening, [op, opening, archiveFile, innerPath, folder] {
                const bool complete = op->Report().Succeeded();
                OnWorker(
                    opening,
                    [archiveFile, innerPath, folder, complete] {
                        QString error;
                        if (complete)
                            return AdoptArchiveEntryCopy(archiveFile, innerPath, folder, &error);
                        QDir(QFile::decodeName(folder)).removeRecursively();
                        return QByteArray();
                    },
                    [opening](const QByteArray& path) { opening->Complete(path, QString()); });
            });
    };
    OnWorker(
        opening, [archiveFile, innerPath] { return Prepare(archiveFile, innerPath); },
        [opening, extractLarge](const TPrepared& prepared) {
            if (!prepared.Folder.isEmpty())
                extractLarge(prepared.Folder);
            else
                opening->Complete(prepared.Path, prepared.Error);
        });
}
