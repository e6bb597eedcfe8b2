#include "ArchiveLister.h"

#include "shell/ArchiveExtractor.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>

namespace {
// Listing is mostly decompression; two at once keep a second pane responsive without starving
// the thumbnail workers on a small machine.
constexpr int ArchiveListerThreads = 2;
// Bounded wait for running jobs at destruction: a listing checks its cancel flag per entry.
constexpr int ShutdownWaitMs = 3000;
}  // namespace

TArchiveLister::TArchiveLister(QObject* parent)
    : QObject(parent), Cancelled(std::make_shared<std::atomic<bool>>(false)) {
    Pool.setMaxThreadCount(ArchiveListerThreads);
}

TArchiveLister::~TArchiveLister() {
    Cancelled->store(true);
    Pool.clear();
    Pool.waitForDone(ShutdownWaitMs);
}

void TArchiveLister::CancelAll() {
    Cancelled->store(true);
    Pool.clear();
    Cancelled = std::make_shared<std::atomic<bool>>(false);
}

void TArchiveLister::List(const QByteArray& archivePath) {
    QPointer<TArchiveLister> receiver(this);
    std::shared_ptr<std::atomic<bool>> cancelled = Cancelled;
    Pool.start([receiver, cancelled, archivePath] {
        auto listing = std::make_shared<TArchiveListing>(ListArchive(archivePath, cancelled.get()));
        if (cancelled->load())
            return;
        // Posted to the application object: the lister may be gone once the bounded wait in its
        // destructor runs out, and the QPointer is only read on the GUI thread.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [receiver, cancelled, archivePath, listing] {
                if (receiver && !cancelled->load())
                    Q_EMIT receiver->Listed(archivePath, std::move(listing));
            },
            Qt::QueuedConnection);
    });
}

void TArchiveLister::ExtractForOpen(const QByteArray& archivePath, const QByteArray& innerPath) {
    QPointer<TArchiveLister> receiver(this);
    std::shared_ptr<std::atomic<bool>> cancelled = Cancelled;
    Pool.start([receiver, cancelled, archivePath, innerPath] {
        QString error;
        const QByteArray local =
            ExtractArchiveEntryForOpen(archivePath, innerPath, &error, cancelled.get());
        if (cancelled->load())
            return;
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [receiver, cancelled, archivePath, innerPath, local, error] {
                if (receiver && !cancelled->load())
                    Q_EMIT receiver->ExtractedForOpen(archivePath, innerPath, local, error);
            },
            Qt::QueuedConnection);
    });
}
