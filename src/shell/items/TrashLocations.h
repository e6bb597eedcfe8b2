#pragma once
// Where the freedesktop.org trashes live and what their restore information says: the home
// trash, the trashes at the tops of mounted volumes, and the .trashinfo file of a trashed item.
// Plain file-system reading, safe on any thread.
#include <QByteArray>
#include <QList>
#include <optional>

struct TTrashInfo {
    QByteArray Path;  // absolute original path, raw bytes
    QByteArray DeletionDate;
};

// Parses a .trashinfo file's bytes; relative Path values are resolved against topDir.
std::optional<TTrashInfo> ParseTrashInfo(const QByteArray& data, const QByteArray& topDir);
// Reads and parses <trash root>/info/<name>.trashinfo.
std::optional<TTrashInfo> ReadTrashInfo(const QByteArray& root, const QByteArray& topDir,
                                        const QByteArray& name);

struct TTrashDir {
    QByteArray Root;    // holds "files" and "info"
    QByteArray TopDir;  // the mount point for relative paths; empty for the home trash
    bool operator==(const TTrashDir& other) const = default;
};

// The home trash ($XDG_DATA_HOME/Trash).
TTrashDir HomeTrash();
// The trash a file goes to when trashed (home trash on the home file system, else the volume's
// $topdir/.Trash/$uid or $topdir/.Trash-$uid).
TTrashDir TrashFor(const QByteArray& path);
// The trashes present at a mount point: $topdir/.Trash/$uid (only when .Trash is a sticky folder
// and no link) and $topdir/.Trash-$uid (no link).
QList<TTrashDir> TrashesAtTop(const QByteArray& topDir);
// Every trash that exists: the home trash first, then those at the tops of mounted file systems
// (the mount table of ShellPaths, so a test can stand in for it).
QList<TTrashDir> AllTrashes();
// When path is an item of a trash's "files" folder (top level), the trash; else nothing.
std::optional<TTrashDir> TrashHolding(const QByteArray& path);
bool IsInTrash(const QByteArray& path);
// The restore information of a trashed item ("<trash>/files/<name>").
std::optional<TTrashInfo> TrashInfoOf(const QByteArray& trashedPath);
