#pragma once
// The file-system calls whose answer takes as long as the mount behind the path takes to give
// it: looking at an item (stat, lstat, statx), opening a folder to read it and renaming an item
// in it. The namespace, the archive-path check, the launcher's look at an item, the folder reader
// and the rename step reach the disk through them, so that a hung network mount is met only where
// a worker waits for it.
//
// The real calls by default. A test puts calls of its own in place (one that holds every call
// until released shows that the GUI thread never waits on one).
#include <fcntl.h>
#include <sys/stat.h>

class IFileSystemCalls {
public:
    virtual ~IFileSystemCalls() = default;
    // As the system calls of the same names: 0 or -1 with errno set.
    virtual int Stat(const char* path, struct stat* st) = 0;
    virtual int Lstat(const char* path, struct stat* st) = 0;
    virtual int Statx(int dirfd, const char* name, int flags, unsigned int mask,
                      struct statx* stx) = 0;
    // open(2) of a folder to read its names: a descriptor or -1 with errno set.
    virtual int OpenFolder(const char* path, int flags) = 0;
    // renameat2(2): 0 or -1 with errno set.
    virtual int RenameAt(int fromDirfd, const char* from, int toDirfd, const char* to,
                         unsigned int flags) = 0;
};

// The calls in force; any thread.
IFileSystemCalls& FileSystemCalls();
// Puts calls in place of the real ones (null: the real ones again) and answers those it
// replaced. For tests, while no worker is reading.
IFileSystemCalls* SetFileSystemCalls(IFileSystemCalls* calls);

// The real calls, for a replacement that passes calls on.
IFileSystemCalls& PosixFileSystemCalls();
