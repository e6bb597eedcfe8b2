#include "PartialFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

namespace {
// Free names tried before giving up: each try is a look at one name, and a folder holding this
// many partial copies of one item has a problem no further number solves.
constexpr int MaxPartialAttempts = 1000;
}  // namespace

QByteArray PartialFileName(const QByteArray& name, int attempt) {
    QByteArray tail = PartialFileSuffix;
    if (attempt > 1)
        tail = " (" + QByteArray::number(attempt) + ')' + tail;
    QByteArray front = name;
    if (front.size() + tail.size() > NAME_MAX)
        front.truncate(std::max<qsizetype>(1, NAME_MAX - tail.size()));
    return front + tail;
}

int CreatePartialFileAt(int dirFd, const QByteArray& finalName, mode_t mode, QByteArray* partName) {
    for (int attempt = 1; attempt <= MaxPartialAttempts; ++attempt) {
        const QByteArray name = PartialFileName(finalName, attempt);
        const int fd = ::openat(dirFd, name.constData(),
                                O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd >= 0) {
            if (partName)
                *partName = name;
            return fd;
        }
        if (errno != EEXIST)
            return -1;
    }
    errno = EEXIST;
    return -1;
}

int PlacePartialFileAt(int dirFd, const QByteArray& partName, const QByteArray& finalName,
                       bool replace) {
    if (replace)
        return ::renameat(dirFd, partName.constData(), dirFd, finalName.constData()) == 0 ? 0
                                                                                          : errno;
    if (::renameat2(dirFd, partName.constData(), dirFd, finalName.constData(), RENAME_NOREPLACE) ==
        0)
        return 0;
    if (errno != EINVAL)
        return errno;
    // No RENAME_NOREPLACE on this file system: a hard link is refused when the name is taken.
    if (::linkat(dirFd, partName.constData(), dirFd, finalName.constData(), 0) == 0) {
        ::unlinkat(dirFd, partName.constData(), 0);
        return 0;
    }
    if (errno == EEXIST)
        return EEXIST;
    // Nor hard links (FAT and the like): look, then rename.
    struct stat taken {};
    if (::fstatat(dirFd, finalName.constData(), &taken, AT_SYMLINK_NOFOLLOW) == 0)
        return EEXIST;
    return ::renameat(dirFd, partName.constData(), dirFd, finalName.constData()) == 0 ? 0 : errno;
}
