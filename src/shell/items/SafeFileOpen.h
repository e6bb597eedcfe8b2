#pragma once
// Opening files that came from a folder listing without ever blocking on them.
//
// A FIFO blocks open() until a writer appears, a device may do anything, and a name can be swapped
// for one of those between a stat and an open. So: stat first, open with O_NONBLOCK, then check the
// open descriptor again with fstat (same file, still regular).
#include <QByteArray>

#include <sys/stat.h>

// Answers an open read-only descriptor of a regular file (following symbolic links), or -1 with
// errno set (EINVAL for anything that is not a regular file). The caller closes it.
int OpenRegularFileForReading(const QByteArray& path, struct stat* info = nullptr);

// True when the file system holding this device is a network or otherwise slow mount (NFS, SMB,
// sshfs, 9p, ...), where reading whole images would stall. Reads /proc/self/mountinfo once per
// device and remembers the answer; thread-safe.
bool IsSlowFileSystem(dev_t device);

// The parts of IsSlowFileSystem, apart so they can be checked against a given mount table:
// the type of the mount of a device in /proc/self/mountinfo text, and whether a type is slow.
QByteArray FileSystemTypeInMountInfo(const QByteArray& mountInfo, dev_t device);
bool IsSlowFileSystemType(const QByteArray& type);
