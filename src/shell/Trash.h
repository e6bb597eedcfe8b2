#pragma once
// The freedesktop.org trash: which trash folder holds a file's deleted copy, the restore
// information of a trashed item, and the checks that a trash step really happened. Trashing
// itself goes through GIO; listing, restoring and emptying work on the trash folders directly,
// because GIO's trash:// location needs a gvfs daemon that a plain session may not have.
#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <optional>

struct TTrashInfo {
    QByteArray Path;  // absolute original path, raw bytes
    QByteArray DeletionDate;
};

// Parses a .trashinfo file's bytes; relative Path values are resolved against topDir.
std::optional<TTrashInfo> ParseTrashInfo(const QByteArray& data, const QByteArray& topDir);

struct TTrashDir {
    QByteArray Root;    // holds "files" and "info"
    QByteArray TopDir;  // the mount point for relative paths; empty for the home trash
};

// The home trash ($XDG_DATA_HOME/Trash).
TTrashDir HomeTrash();
// The trash a file goes to when trashed (home trash on the home file system, else the volume's
// $topdir/.Trash/$uid or $topdir/.Trash-$uid).
TTrashDir TrashFor(const QByteArray& path);
// Every trash that exists: the home trash and those at the tops of mounted file systems.
QList<TTrashDir> AllTrashes();
// When path is an item of a trash's "files" folder (top level), the trash; else nothing.
std::optional<TTrashDir> TrashHolding(const QByteArray& path);
bool IsInTrash(const QByteArray& path);
// The restore information of a trashed item ("<trash>/files/<name>").
std::optional<TTrashInfo> TrashInfoOf(const QByteArray& trashedPath);

// Moves path to the trash through GIO, then checks that it left its place and that its restore
// information is there and sound; when the information is missing or empty the item is put back
// (nothing may sit in the trash that cannot be restored). Answers an error text, empty on success.
QString MoveToTrashChecked(const QByteArray& path);
