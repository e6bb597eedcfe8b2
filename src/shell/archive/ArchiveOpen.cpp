#include "ArchiveOpen.h"

#include <QFile>
#include <QFutureWatcher>
#include <QtConcurrent/QtConcurrentRun>

#include "shell/archive/ArchiveExtractor.h"
#include "shell/items/Launcher.h"
#include "toolkit/base/FileNameCodec.h"

void OpenArchiveEntry(const QByteArray& archiveFile, const QByteArray& innerPath, QObject* guard,
                      std::function<void(const QByteArray& localPath)> extracted,
                      std::function<void(const QString&)> done) {
    struct TExtracted {
        QByteArray Path;
        QString Error;
    };
    // The watcher belongs to the guard: when the guard goes, so does the answer.
    auto* watcher = new QFutureWatcher<TExtracted>(guard);
    QObject::connect(watcher, &QFutureWatcher<TExtracted>::finished, guard,
                     [watcher, guard, extracted = std::move(extracted), done = std::move(done)] {
                         watcher->deleteLater();
                         const TExtracted result = watcher->result();
                         if (result.Path.isEmpty()) {
                             if (done)
                                 done(result.Error);
                             return;
                         }
                         if (extracted)
                             extracted(result.Path);
                         LaunchDefaultApplication(result.Path, guard, done);
                     });
    watcher->setFuture(QtConcurrent::run([archiveFile, innerPath] {
        TExtracted result;
        result.Path = ExtractArchiveEntryForOpen(archiveFile, innerPath, &result.Error);
        if (result.Path.isEmpty() && result.Error.isEmpty())
            result.Error = QStringLiteral("“%1” could not be extracted from the archive.")
                               .arg(DisplayFileName(innerPath.mid(innerPath.lastIndexOf('/') + 1)));
        return result;
    }));
}
