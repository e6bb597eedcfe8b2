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
// Why an extraction stopped at an encrypted entry: no passphrase given, the one given does not
// open it, or the archive is encrypted in a way libarchive does not decrypt (only zip's
// traditional and AES encryption are decrypted; 7z and an encrypted header are not).
enum TExtractPassword : std::uint8_t { expNone, expRequired, expRejected, expUnreadable };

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
    // Offered for encrypted entries (bytes as typed, UTF-8); empty: none.
    QByteArray Passphrase;
    // Whole-archive extraction: the archive's own bytes read so far (its size is the total).
    std::function<void(std::int64_t archiveBytes)> OnArchiveRead;
    const std::atomic<bool>* Cancel = nullptr;
};

struct TExtractResult {
    bool Cancelled = false;
    QString Error;                    // a fatal error (archive unreadable, target missing)
    QList<QByteArray> Written;        // target paths created or overwritten, raw bytes
    QList<QByteArray> Skipped;        // target paths left alone after a conflict
    QList<QString> EntryErrors;       // per-entry failures ("name: reason"); the rest went on
    QList<QByteArray> FailedEntries;  // the inner paths of EntryErrors, in the same order
    // Set when an encrypted entry stopped the extraction (the entry itself left no trace).
    TExtractPassword Password = expNone;
    // Whole-archive extraction: entries left out for unsafe or contradictory names.
    int SkippedEntries = 0;
    bool Ok() const {
        return !Cancelled && Error.isEmpty() && EntryErrors.isEmpty() && Password == expNone;
    }
};

// Extracts the selected inner paths (files, links, and folders with everything below them) into
// targetFolder. A selected "docs/a" lands as "<target>/a"; the selection's own folders are not
// recreated above it. Runs on the caller's thread (a file-operation worker).
TExtractResult ExtractArchiveEntries(const QByteArray& archivePath,
                                     const QList<QByteArray>& innerPaths,
                                     const QByteArray& targetFolder,
                                     const TExtractOptions& options = {});
// The same with the archive's listing already read (it decides which entries exist). Entries
// need no passphrase here: an encrypted one stops the extraction with Password and Error set.
TExtractResult ExtractArchiveEntries(const TArchiveListing& listing, const QByteArray& archivePath,
                                     const QList<QByteArray>& innerPaths,
                                     const QByteArray& targetFolder,
                                     const TExtractOptions& options = {});

// What stops an extraction at an encrypted entry, for the user: the archive's name, and for
// expUnreadable "“…” is encrypted in a way Gridfold cannot read."
QString ArchivePasswordText(TExtractPassword reason, const QByteArray& archivePath);

// Extracts everything the archive holds into targetFolder in one pass, deciding each entry by
// the listing's rules as it is read (what a full listing would refuse is refused here too), so a
// compressed archive is decompressed once. Folders the pass made take their stored mode (the
// owner keeping read, write and entry) and time once everything is in.
TExtractResult ExtractWholeArchive(const QByteArray& archivePath, const QByteArray& targetFolder,
                                   const TExtractOptions& options = {});

// The private folder (0700) under $XDG_RUNTIME_DIR (or the cache folder) that copies of entries
// are opened from (created on first use, removed when the application exits); empty on failure.
QByteArray ArchiveTempRoot();
