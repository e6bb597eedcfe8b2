#pragma once
// Lists archives and extracts files for "open" off the GUI thread, for a pane browsing archives.
//
// Lives on the GUI thread. Each request runs on the lister's own thread pool; its answer comes
// back as a signal on the GUI thread, unless the request was cancelled or the lister is gone.
// A pane keeps the shared listing and browses its inner folders with TArchiveListing::Children.
#include "shell/ArchiveListing.h"

#include <QObject>
#include <QThreadPool>

#include <atomic>
#include <memory>

class TArchiveLister : public QObject {
    Q_OBJECT
public:
    explicit TArchiveLister(QObject* parent = nullptr);
    ~TArchiveLister() override;

    // Starts reading the archive's listing; a newer request for the same path replaces the older.
    void List(const QByteArray& archivePath);
    // Starts extracting one file to a private temporary folder (see ExtractArchiveEntryForOpen).
    void ExtractForOpen(const QByteArray& archivePath, const QByteArray& innerPath);
    // Drops every outstanding request: no signal for any of them (a pane moved on).
    void CancelAll();

Q_SIGNALS:
    // listing->Ok() false means the archive is damaged or unreadable; listing->Error says so.
    void Listed(const QByteArray& archivePath, std::shared_ptr<const TArchiveListing> listing);
    // localPath empty on failure, with error set.
    void ExtractedForOpen(const QByteArray& archivePath, const QByteArray& innerPath,
                          const QByteArray& localPath, const QString& error);

private:
    // Replaced on CancelAll so running jobs see their own flag and drop their answer.
    std::shared_ptr<std::atomic<bool>> Cancelled;
    QThreadPool Pool;
};
