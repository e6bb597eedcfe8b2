/*
 * Renames one entry within a folder and turns the outcome into a message for the user.
 * RenameInFolder first rejects bad names through InvalidNameReason and treats an unchanged name as
 * success. It then renames relative to one open folder descriptor, so both names resolve in the
 * same folder. It tries a no-replace rename first; where the file system refuses that flag with
 * EINVAL, it looks the new name up itself before a plain rename. The final errno is mapped to
 * text.
 */
#include "RenameItem.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "shell/items/FileSystemCalls.h"
#include "shell/items/ItemIdList.h"
#include "shell/items/RawPaths.h"
#include "shell/listing/FolderReader.h"
#include "toolkit/base/FileNameCodec.h"

// Empty text means the name passes TItemIdList::IsValidName; every failing name gets the same
// fixed message.
QString InvalidNameReason(const QByteArray& newRawName) {
    if (!TItemIdList::IsValidName(newRawName))
        return QStringLiteral("A name cannot be empty, \".\" or \"..\", or contain \"/\"");
    return QString();
}

QString RenameInFolder(const QByteArray& folder, const QByteArray& oldName,
                       const QByteArray& newName) {
    if (const QString invalid = InvalidNameReason(newName); !invalid.isEmpty())
        return invalid;
    // Byte-for-byte equal names are answered as success before the disk is touched, so no folder
    // is even opened.
    if (oldName == newName)
        return QString();
    IFileSystemCalls& calls = FileSystemCalls();
    const int dirfd = calls.OpenFolder(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirfd < 0)
        return FolderErrorText(errno);
    // No-replace is atomic: a name that appears meanwhile is never overwritten.
    int rc =
        calls.RenameAt(dirfd, oldName.constData(), dirfd, newName.constData(), RENAME_NOREPLACE);
    // errno is saved at once, before the Statx, the second rename or close can overwrite it.
    int error = rc == 0 ? 0 : errno;
    if (rc != 0 && error == EINVAL) {
        // A file system without no-replace renames: the name is looked at first.
        struct statx stx;
        // Any successful look-up, whatever the item's type, counts as the name being taken.
        if (calls.Statx(dirfd, newName.constData(), AT_SYMLINK_NOFOLLOW, STATX_TYPE, &stx) == 0) {
            error = EEXIST;
        } else {
            rc = calls.RenameAt(dirfd, oldName.constData(), dirfd, newName.constData(), 0);
            error = rc == 0 ? 0 : errno;
        }
    }
    ::close(dirfd);
    switch (error) {
        case 0:
            return QString();
        case EEXIST:
        // ENOTEMPTY comes from renaming onto a folder that still holds entries, so it is shown as
        // a name clash too.
        case ENOTEMPTY:
            return QStringLiteral("An item named \"%1\" already exists")
                .arg(DisplayFileName(newName));
        case EACCES:
        case EPERM:
            return QStringLiteral("Permission denied");
        case EROFS:
            return QStringLiteral("The folder is read-only");
        case ENAMETOOLONG:
            return QStringLiteral("The name is too long");
        default:
            return ErrnoText(error);
    }
}
