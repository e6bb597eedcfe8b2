#include "CopyEngine.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "shell/fileops/ExtendedAttributes.h"
#include "shell/fileops/TreeCount.h"
#include "shell/items/PartialFile.h"
#include "shell/items/RawPaths.h"

namespace {
// In-kernel copy per call: large enough that the syscall cost vanishes, small enough that Cancel
// and the progress figures react within a fraction of a second even on a slow disk.
constexpr size_t KernelCopyChunk = 128 * 1024 * 1024;
// Buffer of the read/write fallback (file systems without copy_file_range between them).
constexpr size_t ReadWriteChunk = 1024 * 1024;

bool IsOutOfSpace(int error) {
    return error == ENOSPC || error == EDQUOT;
}

// The first partial name ("name.part", "name (2).part", …) free in folder, for an item built
// beside the one it is to replace.
QByteArray FreePartialName(const QByteArray& folder, const QByteArray& name) {
    struct stat st;
    for (int attempt = 1;; ++attempt) {
        const QByteArray candidate = PartialFileName(name, attempt);
        if (::lstat(JoinPath(folder, candidate).constData(), &st) != 0 && errno == ENOENT)
            return candidate;
    }
}

QList<QByteArray> JoinAll(const QByteArray& folder, const QList<QByteArray>& names) {
    QList<QByteArray> paths;
    for (const QByteArray& name : names) paths.append(JoinPath(folder, name));
    return paths;
}
}  // namespace

TCopyEngine::TCopyEngine(TFileOpKind kind, TFileOpContext context, TFileOpReport& report)
    : Kind(kind),
      Context(std::move(context)),
      Report(report),
      SyncCopies(kind == TFileOpKind::Move || kind == TFileOpKind::Restore) {}

// The name a top-level item takes in the target folder; asked once, before any recursion.
QByteArray TCopyEngine::TakeName(const QByteArray& src) {
    QByteArray name = TopName.isEmpty() ? BaseName(src) : TopName;
    TopName.clear();
    return name;
}

TCopyEngine::TStep TCopyEngine::Fail(const QByteArray& path, const QString& reason) {
    Report.Failed.append({path, reason});
    return Failed;
}

TCopyEngine::TStep TCopyEngine::FailErrno(const QByteArray& path, int error) {
    if (IsOutOfSpace(error))
        DiskFull = true;  // every further write would fail as well
    if (error == ENOENT)
        return Fail(path, QStringLiteral("It is no longer there."));
    return Fail(path, ErrnoText(error));
}

// The items of paths and everything below them, once the disk has filled up: the report
// says how much was left. A cancel needs no count (the user stopped it knowingly).
void TCopyEngine::CountNotAttempted(const QList<QByteArray>& paths) {
    if (!DiskFull || *Context.CancelFlag)
        return;
    for (const QByteArray& path : paths) Report.NotAttempted += ItemsIn(path);
}

qint64 TCopyEngine::ItemsIn(const QByteArray& path) {
    qint64 count = 0;
    VisitTree(path, [this, &count](const QByteArray&, const struct stat&) {
        ++count;
        return !*Context.CancelFlag;
    });
    return count;
}

// Settles where src goes when dst is taken. Ok with replace set, or dst changed to a free
// name, or Skipped / Canceled.
TCopyEngine::TStep TCopyEngine::Resolve(const QByteArray& src, const struct stat& sst,
                                        QByteArray& dst, bool& replace) {
    replace = false;
    struct stat dstSt;
    if (::lstat(dst.constData(), &dstSt) != 0)
        return Ok;
    if (dstSt.st_dev == sst.st_dev && dstSt.st_ino == sst.st_ino) {
        // An item onto itself: a copy gets a new name, a move has nothing to do.
        if (Kind == TFileOpKind::Move || Kind == TFileOpKind::Restore)
            return Skipped;
        dst = JoinPath(ParentPath(dst), UniqueNameIn(ParentPath(dst), BaseName(dst)));
        return Ok;
    }
    switch (Context.Ask(src, sst, dst, dstSt)) {
        case TConflictAnswer::Replace:
            replace = true;
            return Ok;
        case TConflictAnswer::Skip:
            return Skipped;
        case TConflictAnswer::KeepBoth:
            dst = JoinPath(ParentPath(dst), UniqueNameIn(ParentPath(dst), BaseName(dst)));
            return Ok;
        case TConflictAnswer::Cancel:
            break;
    }
    *Context.CancelFlag = true;
    return Canceled;
}

// Owner, mode, times and extended attributes of the source; answers the errno of an
// extended attribute the target could have taken but did not (0: all kept). The attributes
// go first: a folder or file whose copied mode is read-only would refuse them afterwards.
int TCopyEngine::KeepAttributes(const QByteArray& src, const QByteArray& dst, const struct stat& st,
                                int in, int out) {
    const timespec times[2] = {st.st_atim, st.st_mtim};
    if (out >= 0) {
        const int error = in >= 0 ? CopyExtendedAttributes(in, out) : 0;
        if (::geteuid() == 0) {
            [[maybe_unused]] const int r = ::fchown(out, st.st_uid, st.st_gid);
        }
        ::fchmod(out, st.st_mode & 07777);
        ::futimens(out, times);
        return error;
    }
    // Linux takes user attributes only on files and folders; a link's would be refused.
    const int error = S_ISDIR(st.st_mode) ? CopyExtendedAttributes(src, dst) : 0;
    if (::geteuid() == 0) {
        [[maybe_unused]] const int r = ::lchown(dst.constData(), st.st_uid, st.st_gid);
    }
    if (!S_ISLNK(st.st_mode))
        ::chmod(dst.constData(), st.st_mode & 07777);
    ::utimensat(AT_FDCWD, dst.constData(), times, AT_SYMLINK_NOFOLLOW);
    return error;
}

TCopyEngine::TStep TCopyEngine::CopyData(int in, int out, const QByteArray& src,
                                         const QByteArray& dst) {
    bool kernelCopy = true;
    std::unique_ptr<char[]> buffer;
    for (;;) {
        if (*Context.CancelFlag)
            return Canceled;
        ssize_t n;
        if (kernelCopy) {
            n = ::copy_file_range(in, nullptr, out, nullptr, KernelCopyChunk, 0);
            if (n < 0 &&
                (errno == EXDEV || errno == ENOSYS || errno == EOPNOTSUPP || errno == EINVAL)) {
                kernelCopy = false;
                continue;
            }
            if (n < 0)
                return FailErrno(errno == EIO || IsOutOfSpace(errno) ? dst : src, errno);
        } else {
            if (!buffer)
                buffer.reset(new char[ReadWriteChunk]);
            n = ::read(in, buffer.get(), ReadWriteChunk);
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                return FailErrno(src, errno);
            }
            for (ssize_t at = 0; at < n;) {
                const ssize_t w = ::write(out, buffer.get() + at, size_t(n - at));
                if (w < 0) {
                    if (errno == EINTR)
                        continue;
                    return FailErrno(dst, errno);
                }
                at += w;
            }
        }
        if (n == 0)
            return Ok;
        *Context.BytesDone += n;
    }
}

// Copies a regular file under a partial name beside dst, writes it through and only then
// gives it dst's name: a copy that is killed, fails or is cancelled never stands under the
// final name. With replace, what dst holds goes (the user chose Replace); without, dst is
// never replaced, also when another program made it meanwhile.
TCopyEngine::TStep TCopyEngine::CopyFile(const QByteArray& src, const QByteArray& dst,
                                         const struct stat& st, bool moving, bool sync,
                                         bool replace) {
    if (Context.BeforeFile)
        Context.BeforeFile(src);
    SetCurrent(src);
    const int in = ::open(src.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (in < 0)
        return FailErrno(src, errno);
    const int folder = ::open(ParentPath(dst).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    QByteArray part;
    const int out = folder < 0 ? -1 : CreatePartialFileAt(folder, BaseName(dst), 0600, &part);
    if (out < 0) {
        const int error = errno;
        ::close(in);
        if (folder >= 0)
            ::close(folder);
        return FailErrno(dst, error);
    }
    ::posix_fadvise(in, 0, 0, POSIX_FADV_SEQUENTIAL);
    TStep step = CopyData(in, out, src, dst);
    if (step == Ok) {
        if (const int error = KeepAttributes(src, dst, st, in, out))
            step = FailErrno(dst, error);
        // Where the source goes afterwards (a move) or the copy takes an existing file's
        // place (Replace), it is on the disk, not just in the page cache, before it takes the
        // final name, attributes included. A plain copy is not flushed: its source stays, and
        // a flush per file would make a copy of many small files many times slower than cp.
        if (step == Ok && (sync || replace) && ::fsync(out) != 0)
            step = FailErrno(dst, errno);
    }
    if (::close(out) != 0 && step == Ok)
        step = FailErrno(dst, errno);
    ::close(in);
    if (step == Ok) {
        struct stat old;
        // rename() puts a file over a file only; a folder there goes first (Replace chosen).
        if (replace && ::lstat(dst.constData(), &old) == 0 && S_ISDIR(old.st_mode))
            step = RemoveTree(dst);
        if (step == Ok) {
            if (const int error = PlacePartialFileAt(folder, part, BaseName(dst), replace))
                step = FailErrno(dst, error);
        }
    }
    if (step != Ok) {
        ::unlinkat(folder, part.constData(), 0);
        ::close(folder);
        return step;
    }
    ::close(folder);
    ++*Context.ItemsDone;
    if (moving && ::unlink(src.constData()) != 0)
        return Fail(src, QStringLiteral("Copied, but the original could not be removed: %1")
                             .arg(ErrnoText(errno)));
    return Ok;
}

// Copies src to dst, which does not exist yet; with moving, each source part goes as soon as
// its copy is complete.
TCopyEngine::TStep TCopyEngine::CopyNew(const QByteArray& src, const QByteArray& dst,
                                        const struct stat& st, bool moving) {
    if (Stopped())
        return Canceled;
    if (S_ISREG(st.st_mode))
        return CopyFile(src, dst, st, moving, SyncCopies);
    if (S_ISDIR(st.st_mode)) {
        if (::mkdir(dst.constData(), 0700) != 0)
            return FailErrno(dst, errno);
        int error = 0;
        const QList<QByteArray> names = FolderNames(src, &error);
        TStep step = error ? FailErrno(src, error) : Ok;
        for (qsizetype i = 0; i < names.size(); ++i) {
            const QByteArray& name = names[i];
            if (Stopped()) {
                CountNotAttempted(JoinAll(src, names.mid(i)));
                step = Canceled;
                break;
            }
            const QByteArray child = JoinPath(src, name);
            struct stat cst;
            if (::lstat(child.constData(), &cst) != 0) {
                step = FailErrno(child, errno);
                continue;
            }
            const TStep c = CopyNew(child, JoinPath(dst, name), cst, moving);
            if (c == Canceled)
                step = Canceled;
            else if (c == Failed && step == Ok)
                step = Failed;
        }
        // A folder takes its original's date and attributes only once all of it arrived, so
        // one left half-filled does not pass for a complete copy.
        if (step == Ok) {
            if (const int error = KeepAttributes(src, dst, st))
                step = FailErrno(dst, error);
        }
        ++*Context.ItemsDone;
        if (moving && step == Ok)
            ::rmdir(src.constData());
        return step;
    }
    if (S_ISLNK(st.st_mode)) {
        QByteArray target(int(st.st_size) + 1, '\0');
        const ssize_t n = ::readlink(src.constData(), target.data(), size_t(target.size()));
        if (n < 0)
            return FailErrno(src, errno);
        target.truncate(int(n));
        if (::symlink(target.constData(), dst.constData()) != 0)
            return FailErrno(dst, errno);
        KeepAttributes(src, dst, st);
    } else if (S_ISFIFO(st.st_mode)) {
        if (::mkfifo(dst.constData(), st.st_mode & 07777) != 0)
            return FailErrno(dst, errno);
        KeepAttributes(src, dst, st);
    } else {
        return Fail(src, QStringLiteral("Devices and sockets are not copied."));
    }
    ++*Context.ItemsDone;
    if (moving && ::unlink(src.constData()) != 0)
        return FailErrno(src, errno);
    return Ok;
}

// Puts a finished temporary copy in the place of what dst held.
TCopyEngine::TStep TCopyEngine::SwapIn(const QByteArray& temp, const QByteArray& dst,
                                       bool tempIsFolder) {
    struct stat dstSt;
    if (::lstat(dst.constData(), &dstSt) == 0 && (S_ISDIR(dstSt.st_mode) || tempIsFolder)) {
        // rename() replaces a file by a file only; the user chose Replace.
        const TStep removed = RemoveTree(dst);
        if (removed != Ok)
            return removed;
    }
    if (::rename(temp.constData(), dst.constData()) != 0)
        return FailErrno(dst, errno);
    return Ok;
}

TCopyEngine::TStep TCopyEngine::CopyInto(const QByteArray& src, const QByteArray& folder,
                                         QByteArray* created, bool moving) {
    struct stat st;
    if (::lstat(src.constData(), &st) != 0)
        return FailErrno(src, errno);
    if (S_ISDIR(st.st_mode) && IsSameOrInside(folder, src))
        return Fail(src, QStringLiteral("A folder cannot be put inside itself."));
    QByteArray dst = JoinPath(folder, TakeName(src));
    bool replace = false;
    const TStep resolved = Resolve(src, st, dst, replace);
    if (resolved != Ok)
        return resolved;
    struct stat dstSt;
    if (replace && S_ISDIR(st.st_mode) && ::stat(dst.constData(), &dstSt) == 0 &&
        S_ISDIR(dstSt.st_mode)) {
        // Folder onto folder: merge, asking again for each clash inside.
        TStep step = Ok;
        const QList<QByteArray> names = FolderNames(src);
        for (qsizetype i = 0; i < names.size(); ++i) {
            if (Stopped()) {
                CountNotAttempted(JoinAll(src, names.mid(i)));
                return Canceled;
            }
            const TStep c = CopyInto(JoinPath(src, names[i]), dst, nullptr, moving);
            if (c == Canceled)
                return Canceled;
            if (c == Failed)
                step = Failed;
        }
        if (moving && step == Ok)
            ::rmdir(src.constData());
        if (created)
            *created = dst;
        return step;
    }
    if (replace)
        return CopyIntoReplacing(src, folder, dst, st, moving, created);
    const TStep step = CopyNew(src, dst, st, moving);
    if (step == Canceled || (step == Failed && S_ISREG(st.st_mode)))
        return step;
    if (created)
        *created = dst;
    return step;
}

// After a whole tree was copied into place (a replace), the source tree goes.
void TCopyEngine::RemoveMovedSource(const QByteArray& src) {
    if (RemoveTree(src, true) != Ok)
        Fail(src, QStringLiteral("Copied, but the original could not be removed."));
}

TCopyEngine::TStep TCopyEngine::MoveInto(const QByteArray& src, const QByteArray& folder,
                                         QByteArray* created) {
    struct stat st;
    if (::lstat(src.constData(), &st) != 0)
        return FailErrno(src, errno);
    if (S_ISDIR(st.st_mode) && IsSameOrInside(folder, src))
        return Fail(src, QStringLiteral("A folder cannot be put inside itself."));
    const QByteArray name = TakeName(src);
    for (;;) {
        QByteArray dst = JoinPath(folder, name);
        bool replace = false;
        const TStep resolved = Resolve(src, st, dst, replace);
        if (resolved != Ok)
            return resolved;
        struct stat dstSt;
        const bool dstExists = replace && ::lstat(dst.constData(), &dstSt) == 0;
        if (dstExists && S_ISDIR(dstSt.st_mode) && S_ISDIR(st.st_mode)) {
            TStep step = Ok;
            const QList<QByteArray> names = FolderNames(src);
            for (qsizetype i = 0; i < names.size(); ++i) {
                if (Stopped()) {
                    CountNotAttempted(JoinAll(src, names.mid(i)));
                    return Canceled;
                }
                const TStep c = MoveInto(JoinPath(src, names[i]), dst, nullptr);
                if (c == Canceled)
                    return Canceled;
                if (c == Failed)
                    step = Failed;
            }
            ::rmdir(src.constData());
            if (created)
                *created = dst;
            return step;
        }
        int result;
        if (!replace) {
            result =
                ::renameat2(AT_FDCWD, src.constData(), AT_FDCWD, dst.constData(), RENAME_NOREPLACE);
            if (result != 0 && errno == EINVAL) {
                // No RENAME_NOREPLACE on this file system: check, then rename.
                if (::lstat(dst.constData(), &dstSt) == 0)
                    continue;
                result = ::rename(src.constData(), dst.constData());
            }
            if (result != 0 && errno == EEXIST)
                continue;  // taken meanwhile: ask
        } else if (dstExists && (S_ISDIR(dstSt.st_mode) != S_ISDIR(st.st_mode))) {
            result = -1;
            errno = EXDEV;  // kinds differ: build beside it, then swap
        } else {
            result = ::rename(src.constData(), dst.constData());
        }
        if (result == 0) {
            ++*Context.ItemsDone;
            if (created)
                *created = dst;
            return Ok;
        }
        if (errno != EXDEV)
            return FailErrno(src, errno);
        // Another file system: copy, then remove each source part once its copy is safe.
        if (replace)
            return CopyIntoReplacing(src, folder, dst, st, true, created);
        const TStep step = CopyNew(src, dst, st, true);
        if (step != Canceled && !(step == Failed && S_ISREG(st.st_mode)) && created)
            *created = dst;
        return step;
    }
}

// Copies src over dst (Replace chosen): a file through its partial name, anything else into a
// partial name that then takes dst's place; a move then removes its source.
TCopyEngine::TStep TCopyEngine::CopyIntoReplacing(const QByteArray& src, const QByteArray& folder,
                                                  const QByteArray& dst, const struct stat& st,
                                                  bool moving, QByteArray* created) {
    if (S_ISREG(st.st_mode)) {
        if (Stopped())
            return Canceled;
        const TStep step = CopyFile(src, dst, st, moving, true, true);
        if (step == Ok && created)
            *created = dst;
        return step;
    }
    const QByteArray temp = JoinPath(folder, FreePartialName(folder, BaseName(dst)));
    TStep step = CopyNew(src, temp, st, false);
    if (step == Ok)
        step = SwapIn(temp, dst, S_ISDIR(st.st_mode));
    if (step != Ok) {
        RemoveTree(temp, true);
        return step;
    }
    if (moving)
        RemoveMovedSource(src);
    if (created)
        *created = dst;
    return Ok;
}

TCopyEngine::TStep TCopyEngine::LinkInto(const QByteArray& src, const QByteArray& folder,
                                         QByteArray* created) {
    struct stat st;
    if (::lstat(src.constData(), &st) != 0)
        return FailErrno(src, errno);
    QByteArray dst = JoinPath(folder, TakeName(src));
    bool replace = false;
    const TStep resolved = Resolve(src, st, dst, replace);
    if (resolved != Ok)
        return resolved;
    const QByteArray made =
        replace ? JoinPath(folder, FreePartialName(folder, BaseName(dst))) : dst;
    if (::symlink(src.constData(), made.constData()) != 0)
        return FailErrno(made, errno);
    if (replace) {
        const TStep step = SwapIn(made, dst, false);
        if (step != Ok) {
            ::unlink(made.constData());
            return step;
        }
    }
    ++*Context.ItemsDone;
    if (created)
        *created = dst;
    return Ok;
}

// Removes a tree; quiet leaves failures unrecorded (clean-up of our own partial copies).
TCopyEngine::TStep TCopyEngine::RemoveTree(const QByteArray& path, bool quiet) {
    struct stat st;
    if (::lstat(path.constData(), &st) != 0)
        return quiet ? Ok : FailErrno(path, errno);
    TStep step = Ok;
    if (S_ISDIR(st.st_mode)) {
        for (const QByteArray& name : FolderNames(path)) {
            if (!quiet && *Context.CancelFlag)
                return Canceled;
            const TStep c = RemoveTree(JoinPath(path, name), quiet);
            if (c == Canceled)
                return c;
            if (c != Ok)
                step = c;
        }
        if (::rmdir(path.constData()) != 0 && step == Ok)
            step = quiet ? Failed : FailErrno(path, errno);
    } else if (::unlink(path.constData()) != 0) {
        step = quiet ? Failed : FailErrno(path, errno);
    }
    return step;
}

TCopyEngine::TStep TCopyEngine::DeleteTree(const QByteArray& path) {
    const TStep step = RemoveTree(path);
    if (step == Ok)
        ++*Context.ItemsDone;
    return step;
}
