#pragma once
// Copies of archive entries made for opening them: each in a folder of its own under the private
// temporary folder, read-only, and made once per entry. While the archive file is unchanged
// (same inode, size and modification time) and the copy is as it was made, opening the same entry
// again answers the same copy instead of writing another.
//
// The widgets' side (the progress of a large extraction, launching the application) is
// OpenArchiveEntry in shell/ui/ArchiveEntryOpen.h.
#include <QByteArray>
#include <QString>

#include <atomic>

// Entries larger than this are extracted for opening as a file operation, with its progress
// and Cancel; a smaller one is written before a progress dialog would have appeared anyway.
inline constexpr qint64 LargeArchiveEntryBytes = 8 * 1024 * 1024;

// The copy made earlier of this entry when it and the archive are unchanged; empty otherwise.
// Thread-safe.
QByteArray FindArchiveEntryCopy(const QByteArray& archiveFile, const QByteArray& innerPath);

// Empty when folder (the private temporary folder) has room for an entry of bytes; else the
// message to show.
QString CheckRoomForArchiveEntry(const QByteArray& folder, const QByteArray& innerPath,
                                 qint64 bytes);

// A fresh folder (0700) under ArchiveTempRoot() for one copy; empty with error set on failure.
QByteArray NewArchiveEntryFolder(QString* error);

// Takes the file that extraction put into folder as the copy of innerPath: makes it read-only
// (a warning to an editor that changes would not reach the archive) and remembers it for the
// archive as it is now. Answers its path; on failure removes the folder and answers empty with
// error set.
QByteArray AdoptArchiveEntryCopy(const QByteArray& archiveFile, const QByteArray& innerPath,
                                 const QByteArray& folder, QString* error);

// The whole of it on the caller's thread: the earlier copy, or a new one extracted now.
QByteArray ExtractArchiveEntryForOpen(const QByteArray& archivePath, const QByteArray& innerPath,
                                      QString* error = nullptr,
                                      const std::atomic<bool>* cancel = nullptr);
