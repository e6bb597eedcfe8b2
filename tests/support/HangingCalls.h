#pragma once
// The file-system seam for tests of a disk that stops answering, as a network mount does: the
// real calls, held while the gate is shut (all of them, or those under one folder). Workers wait
// until it opens (a bound keeps a broken test from hanging for ever), the GUI thread for a short
// hang only, and every call made on the GUI thread is recorded: a wait on the disk there is the
// fault these tests look for.
#include <limits.h>
#include <unistd.h>

#include <QByteArray>
#include <QCoreApplication>
#include <QList>
#include <QThread>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "shell/items/FileSystemCalls.h"

class THangingCalls final : public IFileSystemCalls {
public:
    // How long a call on the GUI thread hangs: what the window would stall for.
    static constexpr int GuiHangMs = 2000;
    // A worker is let go after this even with the gate shut.
    static constexpr int WorkerHangMs = 30000;

    THangingCalls() { Previous = SetFileSystemCalls(this); }
    ~THangingCalls() override {
        Open();
        SetFileSystemCalls(Previous);
    }
    // Holds every call, or with a folder only the calls on it and below it.
    void Shut(const QByteArray& under = QByteArray()) {
        std::lock_guard lock(Mutex);
        Shutting = true;
        Under = under;
    }
    void Open() {
        {
            std::lock_guard lock(Mutex);
            Shutting = false;
        }
        Changed.notify_all();
    }
    QList<QByteArray> GuiThreadCalls() const {
        std::lock_guard lock(Mutex);
        return OnGuiThread;
    }
    // Calls held at the gate right now, and all calls held so far.
    int Held() const { return HeldNow.load(); }
    int HeldEver() const { return HeldTotal.load(); }

    int Stat(const char* path, struct stat* st) override {
        Gate("stat", path);
        return PosixFileSystemCalls().Stat(path, st);
    }
    int Lstat(const char* path, struct stat* st) override {
        Gate("lstat", path);
        return PosixFileSystemCalls().Lstat(path, st);
    }
    int Statx(int dirfd, const char* name, int flags, unsigned int mask,
              struct statx* stx) override {
        Gate("statx", name, dirfd);
        return PosixFileSystemCalls().Statx(dirfd, name, flags, mask, stx);
    }
    int OpenFolder(const char* path, int flags) override {
        Gate("open", path);
        return PosixFileSystemCalls().OpenFolder(path, flags);
    }
    int RenameAt(int fromDirfd, const char* from, int toDirfd, const char* to,
                 unsigned int flags) override {
        Gate("rename", from, fromDirfd);
        return PosixFileSystemCalls().RenameAt(fromDirfd, from, toDirfd, to, flags);
    }

private:
    // The full path a call names: relative names are taken from their folder's descriptor.
    static QByteArray PathOf(const char* path, int dirfd) {
        const QByteArray name(path ? path : "");
        if (dirfd == AT_FDCWD || name.startsWith('/'))
            return name;
        char folder[PATH_MAX];
        const QByteArray link = "/proc/self/fd/" + QByteArray::number(dirfd);
        const ssize_t n = ::readlink(link.constData(), folder, sizeof folder);
        if (n <= 0)
            return name;
        return QByteArray(folder, int(n)) + '/' + name;
    }
    bool Holds(const QByteArray& path) const {
        if (!Shutting)
            return false;
        if (Under.isEmpty())
            return true;
        return path == Under || path.startsWith(Under + '/');
    }
    void Gate(const char* call, const char* path, int dirfd = AT_FDCWD) {
        const QCoreApplication* app = QCoreApplication::instance();
        const bool gui = app && QThread::currentThread() == app->thread();
        const QByteArray full = PathOf(path, dirfd);
        std::unique_lock lock(Mutex);
        if (gui)
            OnGuiThread << QByteArray(call) + ' ' + full;
        if (!Holds(full))
            return;
        ++HeldNow;
        ++HeldTotal;
        Changed.wait_for(lock, std::chrono::milliseconds(gui ? GuiHangMs : WorkerHangMs),
                         [this, &full] { return !Holds(full); });
        --HeldNow;
    }

    IFileSystemCalls* Previous = nullptr;
    mutable std::mutex Mutex;
    std::condition_variable Changed;
    bool Shutting = false;
    QByteArray Under;
    QList<QByteArray> OnGuiThread;
    std::atomic<int> HeldNow{0};
    std::atomic<int> HeldTotal{0};
};
