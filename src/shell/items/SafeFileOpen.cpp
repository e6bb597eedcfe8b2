/*
 * Opens a listed file for reading only once it is known to be a regular file, and tells whether a
 * device's mount is a slow one. OpenRegularFileForReading checks the name with stat, opens without
 * blocking, then checks the descriptor with fstat against that first answer. IsSlowFileSystem
 * finds the device's mount type in /proc/self/mountinfo through FileSystemTypeInMountInfo, looks
 * it up in the fixed list of IsSlowFileSystemType, and caches the answer per device behind a
 * mutex.
 */
#include "SafeFileOpen.h"

#include <QFile>
#include <QHash>
#include <QList>

#include <fcntl.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <cerrno>
#include <mutex>

int OpenRegularFileForReading(const QByteArray& path, struct stat* info) {
    struct stat before {};
    // stat follows symbolic links, so a link to a regular file passes, while a FIFO is turned away
    // before open could block on it.
    if (::stat(path.constData(), &before) != 0)
        return -1;
    if (!S_ISREG(before.st_mode)) {
        errno = EINVAL;
        return -1;
    }
    const int fd = ::open(path.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return -1;
    struct stat after {};
    // Device and inode must match the stat taken before the open; if the name was swapped in
    // between, even for another regular file, the descriptor is closed and EINVAL is reported.
    if (::fstat(fd, &after) != 0 || !S_ISREG(after.st_mode) || after.st_dev != before.st_dev ||
        after.st_ino != before.st_ino) {
        ::close(fd);
        errno = EINVAL;
        return -1;
    }
    // Regular files ignore O_NONBLOCK, but readers further down should see an ordinary descriptor.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0)
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    if (info)
        *info = after;
    return fd;
}

bool IsSlowFileSystemType(const QByteArray& type) {
    static const QList<QByteArray> slow = {"nfs",
                                           "nfs4",
                                           "cifs",
                                           "smb",
                                           "smb3",
                                           "smbfs",
                                           "ncpfs",
                                           "afs",
                                           "coda",
                                           "9p",
                                           "ceph",
                                           "glusterfs",
                                           "davfs",
                                           "fuse.sshfs",
                                           "sshfs",
                                           "fuse.rclone",
                                           "fuse.gvfsd-fuse",
                                           "fuse.curlftpfs",
                                           "fuse.s3fs",
                                           "fuse.davfs2",
                                           "fuse.smbnetfs"};
    // An exact, case-sensitive match; an empty type, from an unreadable or unmatched mount table,
    // is not slow.
    return slow.contains(type);
}

// mountinfo lines read
// "id parent major:minor root mountpoint options [optional...] - type source superoptions".
QByteArray FileSystemTypeInMountInfo(const QByteArray& mountInfo, dev_t device) {
    // The third mountinfo field is "major:minor" in decimal, so a device 8:1 is looked for as
    // "8:1".
    const QByteArray want =
        QByteArray::number(major(device)) + ':' + QByteArray::number(minor(device));
    const QList<QByteArray> lines = mountInfo.split('\n');
    for (const QByteArray& line : lines) {
        const QList<QByteArray> fields = line.split(' ');
        if (fields.size() < 3 || fields[2] != want)
            continue;
        // The type is the field after the lone "-", because the optional fields before it vary in
        // number.
        const int dash = fields.indexOf("-");
        if (dash >= 0 && dash + 1 < fields.size())
            return fields[dash + 1];
    }
    return {};
}

namespace {

QByteArray FileSystemTypeOf(dev_t device) {
    QFile f(QStringLiteral("/proc/self/mountinfo"));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return FileSystemTypeInMountInfo(f.readAll(), device);
}

}  // namespace

bool IsSlowFileSystem(dev_t device) {
    static std::mutex lock;
    static QHash<quint64, bool> known;
    {
        std::lock_guard guard(lock);
        // The lock is held for the lookup and again for the insert, never while reading the file;
        // two threads asking about a new device may both read it and store the same answer.
        const auto it = known.constFind(quint64(device));
        if (it != known.constEnd())
            return *it;
    }
    const bool slow = IsSlowFileSystemType(FileSystemTypeOf(device));
    std::lock_guard guard(lock);
    known.insert(quint64(device), slow);
    return slow;
}
