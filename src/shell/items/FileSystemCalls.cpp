/*
 * Routes the disk calls through one interface. TPosixCalls forwards each call straight to its
 * POSIX function. FileSystemCalls answers the installed replacement when there is one, and the
 * POSIX set otherwise. SetFileSystemCalls swaps in a replacement and answers the previous one;
 * passing nullptr brings back the POSIX calls.
 */
#include "FileSystemCalls.h"

#include <stdio.h>

#include <atomic>

namespace {
class TPosixCalls final : public IFileSystemCalls {
public:
    int Stat(const char* path, struct stat* st) override { return ::stat(path, st); }
    int Lstat(const char* path, struct stat* st) override { return ::lstat(path, st); }
    int Statx(int dirfd, const char* name, int flags, unsigned int mask,
              struct statx* stx) override {
        return ::statx(dirfd, name, flags, mask, stx);
    }
    int OpenFolder(const char* path, int flags) override { return ::open(path, flags); }
    int RenameAt(int fromDirfd, const char* from, int toDirfd, const char* to,
                 unsigned int flags) override {
        return ::renameat2(fromDirfd, from, toDirfd, to, flags);
    }
};

// Atomic so that threads can read it while it is swapped; release on exchange and acquire on load
// make the object's setup visible to any reader that gets the pointer.
std::atomic<IFileSystemCalls*> Replacement{nullptr};
}  // namespace

IFileSystemCalls& PosixFileSystemCalls() {
    static TPosixCalls calls;
    return calls;
}

IFileSystemCalls& FileSystemCalls() {
    IFileSystemCalls* calls = Replacement.load(std::memory_order_acquire);
    return calls ? *calls : PosixFileSystemCalls();
}

IFileSystemCalls* SetFileSystemCalls(IFileSystemCalls* calls) {
    return Replacement.exchange(calls, std::memory_order_acq_rel);
}
