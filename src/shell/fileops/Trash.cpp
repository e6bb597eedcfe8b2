// GIO first: its headers and Qt's keyword macros must not meet.
#include <gio/gio.h>

#include "Trash.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QSet>
#include <cerrno>

#include "shell/fileops/TreeCount.h"
#include "shell/items/RawPaths.h"

namespace {
QSet<QByteArray> ListNames(const QByteArray& folder) {
    const QList<QByteArray> names = FolderNames(folder);
    return QSet<QByteArray>(names.begin(), names.end());
}
}  // namespace

// The first lstat makes a missing path fail with its own errno before GIO is asked. Restore
// information is then matched by comparing the trash's info folder before and after the move: only
// names that appeared meanwhile are examined.
QString MoveToTrashChecked(const QByteArray& path, QByteArray* trashedAs) {
    struct stat st;
    if (::lstat(path.constData(), &st) != 0)
        return ErrnoText(errno);
    const TTrashDir trash = TrashFor(path);
    const QSet<QByteArray> infoBefore = ListNames(trash.Root + "/info");

    GFile* file = g_file_new_for_path(path.constData());
    GError* error = nullptr;
    const gboolean trashed = g_file_trash(file, nullptr, &error);
    g_object_unref(file);
    if (!trashed) {
        // GIO's message is used when there is one; without an error, or with an empty message, the
        // generic text stands.
        const QString message = error ? QString::fromUtf8(error->message) : QString();
        if (error)
            g_error_free(error);
        return message.isEmpty() ? QStringLiteral("It could not be moved to the trash.") : message;
    }
    // A success answer from g_file_trash is not taken alone: the path must also have stopped
    // existing.
    if (::lstat(path.constData(), &st) == 0)
        return QStringLiteral("It is still in its place after being moved to the trash.");

    const QSet<QByteArray> infoNew = ListNames(trash.Root + "/info") - infoBefore;
    for (const QByteArray& name : infoNew) {
        if (!name.endsWith(".trashinfo"))
            continue;
        // The stem is the item's name in the files folder: "a.txt.trashinfo" gives "a.txt".
        const QByteArray stem = name.chopped(int(qstrlen(".trashinfo")));
        const QByteArray infoPath = trash.Root + "/info/" + name;
        const auto info = ReadTrashInfo(trash.Root, trash.TopDir, stem);
        // Only an entry recording this exact path counts as this item's; trashedAs is written only
        // in that case.
        if (info && info->Path == path) {
            if (trashedAs)
                *trashedAs = trash.Root + "/files/" + stem;
            return QString();
        }
        if (info)
            continue;  // another item trashed at the same moment
        // Broken restore information (a full disk writes an empty file): put the item back.
        const QByteArray trashed = trash.Root + "/files/" + stem;
        // The item is moved back only when it is found in the files folder and nothing has taken
        // its old path meanwhile; then its broken info file is removed. Otherwise the loop goes on
        // to the next new entry.
        if (::lstat(trashed.constData(), &st) == 0 &&
            ::renameat2(AT_FDCWD, trashed.constData(), AT_FDCWD, path.constData(),
                        RENAME_NOREPLACE) == 0) {
            ::unlink(infoPath.constData());
            return QStringLiteral(
                "The trash could not record where it came from; it was left "
                "in its place.");
        }
    }
    // Reached when no new info entry records this path and none could be put back.
    return QStringLiteral("It went to the trash, but its restore information is missing.");
}
