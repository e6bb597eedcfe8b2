#pragma once
// Copying entries out of an archive into a folder on disk.
//
// Safety: every path is normalised exactly as the listing does (no "..", no absolute names), and
// every folder on the way down is opened relative to the target with O_NOFOLLOW, new files with
// O_CREAT|O_EXCL|O_NOFOLLOW. No symbolic link, whether from the archive (also "link, then
// link/file") or already in the target, is ever followed, so nothing is written outside the target.
// An existing file is never overwritten silently: the conflict is put to the caller.
#include <QByteArray>
#include <QList>
#include <QString>

#include "shell/archive/ArchiveListing.h"

#include <atomic>
#include <cstdint>
#include <functional>

// ecaKeepBoth writes the entry under the first free name "name (2).ext", "name (3).ext", …
enum TExtractConflictAnswer : std::uint8_t { ecaSkip, ecaOverwrite, ecaKeepBoth, ecaCancel };
enum TExtractConflictPolicy : std::uint8_t { ecpAsk, ecpSkip, ecpOverwrite };

struct TExtractOptions {
    TExtractConflictPolicy Policy = ecpAsk;
    // Asked for each existing file when Policy is ecpAsk (a missing callback counts as Skip).
    // innerPath is the entry's path in the archive, targetPath the file on disk (raw bytes).
    std::function<TExtractConflictAnswer(const QByteArray& innerPath, const QByteArray& targetPath)>
        OnConflict;
    // Bytes written so far of the total declared size of the selection, and the current entry.
    std::function<void(std::int64_t done, std::int64_t total, const QByteArray& innerPath)>
        OnProgress;
    // Called before each selected entry is written (files, links and folders alike).
    std::function<void(const QByteArray& innerPath, TArchiveEntryKind kind)> OnEntry;
    const std::atomic<bool>* Cancel = nullptr;
};

struct TExtractResult {
    bool Cancelled = false;
    QString Error;                    // a fatal error (archive unreadable, target missing)
    QList<QByteArray> Written;        // target paths created or overwritten, raw bytes
    QList<QByteArray> Skipped;        // target paths left alone after a conflict
    QList<QString> EntryErrors;       // per-entry failures ("name: reason"); the rest went on
    QList<QByteArray> FailedEntries;  // the inner paths of EntryErrors, in the same order
    bool Ok() const { return !Cancelled && Error.isEmpty() && EntryErrors.isEmpty(); }
};

// Extracts the selected inner paths (files, links, and folders with everything below them) into
// targetFolder. A selected "docs/a" lands as "<target>/a"; the selection's own folders are not
// recreated above it. Runs on the caller's thread (a file-operation worker).
TExtractResult ExtractArchiveEntries(const QByteArray& archivePath,
                                     const QList<QByteArray>& innerPaths,
                                     const QByteArray& targetFolder,
                                     const TExtractOptions& options = {});
// The same with the archive's listing already read (it decides which entries exist).
TExtractResult ExtractArchiveEntries(const TArchiveListing& listing, const QByteArray& archivePath,
                                     const QList<QByteArray>& innerPaths,
                                     const QByteArray& targetFolder,
                                     const TExtractOptions& options = {});

// The private folder (0700) under $XDG_RUNTIME_DIR (or the cache folder) that copies of entries
// are opened from (created on first use, removed when the application exits); empty on failure.
QByteArray ArchiveTempRoot();
