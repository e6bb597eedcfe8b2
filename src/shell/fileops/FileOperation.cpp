#include "FileOperation.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QMetaObject>
#include <QPointer>
#include <cerrno>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <list>
#include <mutex>
#include <optional>
#include <thread>

#include "shell/fileops/ArchiveCopy.h"
#include "shell/fileops/ExtendedAttributes.h"
#include "shell/fileops/FileArrivals.h"
#include "shell/fileops/RawPaths.h"
#include "shell/fileops/RemoteOperation.h"
#include "shell/fileops/RenameItem.h"
#include "shell/fileops/Trash.h"
#include "shell/items/PartialFile.h"
#include "shell/listing/FolderListing.h"
#include "toolkit/base/FileNameCodec.h"

namespace {
// In-kernel copy per call: large enough that the syscall cost vanishes, small enough that Cancel
// and the progress figures react within a fraction of a second even on a slow disk.
constexpr size_t KernelCopyChunk = 128 * 1024 * 1024;
// Buffer of the read/write fallback (file systems without copy_file_range between them).
constexpr size_t ReadWriteChunk = 1024 * 1024;

QString ErrorText(int error) {
    return QString::fromLocal8Bit(strerror(error));
}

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
}  // namespace

namespace {
// The operations whose worker runs, so that the exit can cancel them and see them end.
std::mutex RunningLock;
std::condition_variable RunningEnded;
std::list<std::weak_ptr<void>> RunningCancels;
}  // namespace

struct TFileOperation::TShared {
    std::atomic<bool> CancelFlag{false};
    std::atomic<qint64> ItemsDone{0}, ItemsTotal{0}, BytesDone{0}, BytesTotal{0};
    mutable std::mutex Mutex;
    QByteArray Current;
    std::condition_variable AnswerReady;
    std::optional<TConflictAnswer> Answer;
    bool AnswerToAll = false;
    std::thread Thread;
};

class TFileOperation::TWorker {
public:
    enum TStep { Ok, Failed, Skipped, Canceled };

    TWorker(TFileOperation* op)
        : Kind(op->OpKind),
          Sources(op->SourceList),
          Target(op->Target),
          S(op->Shared),
          Owner(op),
          Hook(op->BeforeFileCopy),
          Names(op->TargetNames),
          OwnStep(op->OwnStep) {}

    void Run() {
        // Places on other machines are reached through GIO, with the same promises.
        if (InvolvesRemote(Sources, Target)) {
            Report = RunRemoteOperation(RemoteContext());
            Finish(RemoteFoldersTouched(Sources, Target));
            return;
        }
        // Items inside an archive are extracted by their own step; the rest is copied as on disk.
        TArchiveCopyStep archive(ArchiveContext());
        if (OwnStep)
            Sources.clear();  // the step takes them all at once
        if (Kind == TFileOpKind::Copy)
            Sources = archive.TakeArchiveItems(Sources);
        switch (Kind) {
            case TFileOpKind::Copy:
            case TFileOpKind::Move:
                CountSources();
                break;
            default:
                S->ItemsTotal = Sources.size();
                break;
        }
        for (qsizetype i = 0; i < Sources.size(); ++i) {
            const QByteArray& src = Sources[i];
            if (Stopped()) {
                CountNotAttempted(Sources.mid(i));
                break;
            }
            SetCurrent(src);
            const int failedBefore = int(Report.Failed.size());
            TStep step = Failed;
            QByteArray created;
            QByteArray trashedAs;
            TopName = Names.value(src);
            const QByteArray planned = PlannedTarget(src);
            struct stat plannedSt;
            const bool plannedTaken =
                !planned.isEmpty() && ::lstat(planned.constData(), &plannedSt) == 0;
            switch (Kind) {
                case TFileOpKind::Copy:
                    step = CopyInto(src, Target, &created);
                    break;
                case TFileOpKind::Move:
                    step = MoveInto(src, Target, &created);
                    break;
                case TFileOpKind::Link:
                    step = LinkInto(src, Target, &created);
                    break;
                case TFileOpKind::Trash:
                    step = TrashItem(src, &trashedAs);
                    break;
                case TFileOpKind::Delete:
                    step = DeleteTree(src);
                    break;
                case TFileOpKind::Restore:
                    step = RestoreItem(src, &created);
                    break;
                case TFileOpKind::EmptyTrash:
                case TFileOpKind::Extract:
                case TFileOpKind::Compress:
                    break;
                case TFileOpKind::Rename:
                    step = RenameStep(src, &created);
                    break;
            }
            if (!created.isEmpty())
                Report.Created.append(created);
            if (!created.isEmpty() || !trashedAs.isEmpty())
                Report.Produced.append({src, trashedAs.isEmpty() ? created : trashedAs,
                                        plannedTaken && created == planned});
            if (step == Ok && int(Report.Failed.size()) == failedBefore)
                Report.Done.append(src);
            else if (step == Skipped)
                Report.Skipped.append(src);
        }
        if (Kind == TFileOpKind::EmptyTrash)
            EmptyTrashes();
        if (OwnStep)
            OwnStep(ArchiveContext(), Report);
        if (Kind == TFileOpKind::Copy && !Stopped())
            archive.Run(Target, Report);
        else if (OutOfSpace)
            Report.NotAttempted += archive.ItemCount();
        Report.Canceled = S->CancelFlag;
        Finish();
    }

private:
    // remoteFolders: folders on other machines that changed, whose listings are read again (no
    // change watch tells of them).
    void Finish(const QList<QByteArray>& remoteFolders = {}) {
        // The owner outlives this thread (its destructor joins it); the guard covers the queue.
        QMetaObject::invokeMethod(
            Owner.data(),
            [owner = Owner, report = Report, remoteFolders] {
                for (const QByteArray& folder : remoteFolders)
                    TFolderListing::RemoteFolderChanged(folder);
                if (!owner)
                    return;
                owner->FinalReport = report;
                owner->FinishedFlag = true;
                TFileArrivals::Instance()->Announce(owner->OpKind, report, owner->StartStamp);
                Q_EMIT owner->Finished();
            },
            Qt::QueuedConnection);
    }
    bool Stopped() const { return S->CancelFlag || OutOfSpace; }
    // The name a top-level item takes in the target folder; asked once, before any recursion.
    QByteArray TakeName(const QByteArray& src) {
        QByteArray name = TopName.isEmpty() ? BaseName(src) : TopName;
        TopName.clear();
        return name;
    }
    // Where a top-level item would go when no conflict moves it elsewhere.
    QByteArray PlannedTarget(const QByteArray& src) const {
        switch (Kind) {
            case TFileOpKind::Copy:
            case TFileOpKind::Move:
            case TFileOpKind::Link:
                return JoinPath(Target, TopName.isEmpty() ? BaseName(src) : TopName);
            case TFileOpKind::Restore: {
                const auto info = TrashInfoOf(src);
                return info ? info->Path : QByteArray();
            }
            default:
                return QByteArray();
        }
    }
    TArchiveCopyContext ArchiveContext() {
        TArchiveCopyContext c;
        c.CancelFlag = &S->CancelFlag;
        c.ItemsDone = &S->ItemsDone;
        c.ItemsTotal = &S->ItemsTotal;
        c.BytesDone = &S->BytesDone;
        c.BytesTotal = &S->BytesTotal;
        c.SetCurrent = [this](const QByteArray& path) { SetCurrent(path); };
        c.Ask = [this](const QByteArray& src, const struct stat& sst, const QByteArray& dst,
                       const struct stat& dstSt) { return Ask(src, sst, dst, dstSt); };
        c.BeforeFile = Hook;
        return c;
    }
    TRemoteOpContext RemoteContext() {
        TRemoteOpContext c;
        c.Kind = Kind;
        c.Sources = Sources;
        c.Target = Target;
        c.Names = Names;
        c.CancelFlag = &S->CancelFlag;
        c.ItemsDone = &S->ItemsDone;
        c.ItemsTotal = &S->ItemsTotal;
        c.BytesDone = &S->BytesDone;
        c.BytesTotal = &S->BytesTotal;
        c.SetCurrent = [this](const QByteArray& path) { SetCurrent(path); };
        c.Ask = [this](const QByteArray& src, const struct stat& sst, const QByteArray& dst,
                       const struct stat& dstSt) { return Ask(src, sst, dst, dstSt); };
        c.BeforeFile = Hook;
        return c;
    }
    void SetCurrent(const QByteArray& path) {
        std::lock_guard lock(S->Mutex);
        S->Current = path;
    }
    // The item keeps its folder and takes its new name there; a refusal is the user's text.
    TStep RenameStep(const QByteArray& src, QByteArray* created) {
        const QByteArray name = TakeName(src);
        const QString refusal = RenameInFolder(Target, BaseName(src), name);
        if (!refusal.isEmpty())
            return Fail(src, refusal);
        *created = JoinPath(Target, name);
        ++S->ItemsDone;
        return Ok;
    }
    TStep Fail(const QByteArray& path, const QString& reason) {
        Report.Failed.append({path, reason});
        return Failed;
    }
    TStep FailErrno(const QByteArray& path, int error) {
        if (IsOutOfSpace(error))
            OutOfSpace = true;  // every further write would fail as well
        if (error == ENOENT)
            return Fail(path, QStringLiteral("It is no longer there."));
        return Fail(path, ErrorText(error));
    }

    // The items of paths and everything below them, once the disk has filled up: the report
    // says how much was left. A cancel needs no count (the user stopped it knowingly).
    void CountNotAttempted(const QList<QByteArray>& paths) {
        if (!OutOfSpace || S->CancelFlag)
            return;
        for (const QByteArray& path : paths) Report.NotAttempted += ItemsIn(path);
    }
    qint64 ItemsIn(const QByteArray& path) {
        struct stat st;
        if (::lstat(path.constData(), &st) != 0)
            return 0;
        qint64 count = 1;
        if (S_ISDIR(st.st_mode))
            for (const QByteArray& name : ListFolder(path)) {
                if (S->CancelFlag)
                    break;
                count += ItemsIn(JoinPath(path, name));
            }
        return count;
    }
    static QList<QByteArray> JoinAll(const QByteArray& folder, const QList<QByteArray>& names) {
        QList<QByteArray> paths;
        for (const QByteArray& name : names) paths.append(JoinPath(folder, name));
        return paths;
    }

    void CountTree(const QByteArray& path) {
        struct stat st;
        if (::lstat(path.constData(), &st) != 0)
            return;
        ++S->ItemsTotal;
        if (S_ISREG(st.st_mode))
            S->BytesTotal += st.st_size;
        if (!S_ISDIR(st.st_mode))
            return;
        for (const QByteArray& name : ListFolder(path)) {
            if (S->CancelFlag)
                return;
            CountTree(JoinPath(path, name));
        }
    }
    void CountSources() {
        struct stat targetStat;
        const bool haveTarget = ::stat(Target.constData(), &targetStat) == 0;
        for (const QByteArray& src : Sources) {
            struct stat st;
            // A move within one file system is a rename: one step, nothing to count.
            if (Kind == TFileOpKind::Move && haveTarget && ::lstat(src.constData(), &st) == 0 &&
                st.st_dev == targetStat.st_dev)
                ++S->ItemsTotal;
            else
                CountTree(src);
        }
    }

    static QList<QByteArray> ListFolder(const QByteArray& path, int* error = nullptr) {
        QList<QByteArray> names;
        DIR* dir = ::opendir(path.constData());
        if (!dir) {
            if (error)
                *error = errno;
            return names;
        }
        while (dirent* e = ::readdir(dir)) {
            if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0)
                continue;
            names.append(QByteArray(e->d_name));
        }
        ::closedir(dir);
        return names;
    }

    TConflictAnswer Ask(const QByteArray& src, const struct stat& sst, const QByteArray& dst,
                        const struct stat& dstSt) {
        std::unique_lock lock(S->Mutex);
        if (AllAnswer)
            return *AllAnswer;
        TFileOpConflict c;
        c.Source = src;
        c.Target = dst;
        c.SourceIsFolder = S_ISDIR(sst.st_mode);
        c.TargetIsFolder = S_ISDIR(dstSt.st_mode);
        c.SourceSize = sst.st_size;
        c.TargetSize = dstSt.st_size;
        c.SourceModified = QDateTime::fromSecsSinceEpoch(sst.st_mtim.tv_sec);
        c.TargetModified = QDateTime::fromSecsSinceEpoch(dstSt.st_mtim.tv_sec);
        S->Answer.reset();
        // Queued and never waited on from here: the GUI thread answers whenever the user does.
        QMetaObject::invokeMethod(
            Owner.data(),
            [owner = Owner, c] {
                if (owner)
                    Q_EMIT owner->ConflictAsked(c);
            },
            Qt::QueuedConnection);
        S->AnswerReady.wait(lock, [this] { return S->Answer.has_value() || S->CancelFlag; });
        if (S->CancelFlag)
            return TConflictAnswer::Cancel;
        const TConflictAnswer answer = *S->Answer;
        if (S->AnswerToAll)
            AllAnswer = answer;
        return answer;
    }

    // Settles where src goes when dst is taken. Ok with replace set, or dst changed to a free
    // name, or Skipped / Canceled.
    TStep Resolve(const QByteArray& src, const struct stat& sst, QByteArray& dst, bool& replace) {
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
        switch (Ask(src, sst, dst, dstSt)) {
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
        S->CancelFlag = true;
        return Canceled;
    }

    // Owner, mode, times and extended attributes of the source; answers the errno of an
    // extended attribute the target could have taken but did not (0: all kept). The attributes
    // go first: a folder or file whose copied mode is read-only would refuse them afterwards.
    int KeepAttributes(const QByteArray& src, const QByteArray& dst, const struct stat& st,
                       int in = -1, int out = -1) {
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

    TStep CopyData(int in, int out, const QByteArray& src, const QByteArray& dst) {
        bool kernelCopy = true;
        std::unique_ptr<char[]> buffer;
        for (;;) {
            if (S->CancelFlag)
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
            S->BytesDone += n;
        }
    }

    // Copies a regular file under a partial name beside dst, writes it through and only then
    // gives it dst's name: a copy that is killed, fails or is cancelled never stands under the
    // final name. With replace, what dst holds goes (the user chose Replace); without, dst is
    // never replaced, also when another program made it meanwhile.
    TStep CopyFile(const QByteArray& src, const QByteArray& dst, const struct stat& st, bool moving,
                   bool sync, bool replace = false) {
        if (Hook)
            Hook(src);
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
        ++S->ItemsDone;
        if (moving && ::unlink(src.constData()) != 0)
            return Fail(src, QStringLiteral("Copied, but the original could not be removed: %1")
                                 .arg(ErrorText(errno)));
        return Ok;
    }

    // Copies src to dst, which does not exist yet; with moving, each source part goes as soon as
    // its copy is complete.
    TStep CopyNew(const QByteArray& src, const QByteArray& dst, const struct stat& st,
                  bool moving) {
        if (Stopped())
            return Canceled;
        if (S_ISREG(st.st_mode))
            return CopyFile(src, dst, st, moving, SyncCopies);
        if (S_ISDIR(st.st_mode)) {
            if (::mkdir(dst.constData(), 0700) != 0)
                return FailErrno(dst, errno);
            int error = 0;
            const QList<QByteArray> names = ListFolder(src, &error);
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
            ++S->ItemsDone;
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
        ++S->ItemsDone;
        if (moving && ::unlink(src.constData()) != 0)
            return FailErrno(src, errno);
        return Ok;
    }

    // Puts a finished temporary copy in the place of what dst held.
    TStep SwapIn(const QByteArray& temp, const QByteArray& dst, bool tempIsFolder) {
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

    TStep CopyInto(const QByteArray& src, const QByteArray& folder, QByteArray* created,
                   bool moving = false) {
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
            const QList<QByteArray> names = ListFolder(src);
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
    void RemoveMovedSource(const QByteArray& src) {
        if (RemoveTree(src, true) != Ok)
            Fail(src, QStringLiteral("Copied, but the original could not be removed."));
    }

    TStep MoveInto(const QByteArray& src, const QByteArray& folder, QByteArray* created) {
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
                const QList<QByteArray> names = ListFolder(src);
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
                result = ::renameat2(AT_FDCWD, src.constData(), AT_FDCWD, dst.constData(),
                                     RENAME_NOREPLACE);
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
                ++S->ItemsDone;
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
    TStep CopyIntoReplacing(const QByteArray& src, const QByteArray& folder, const QByteArray& dst,
                            const struct stat& st, bool moving, QByteArray* created) {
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

    TStep LinkInto(const QByteArray& src, const QByteArray& folder, QByteArray* created) {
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
        ++S->ItemsDone;
        if (created)
            *created = dst;
        return Ok;
    }

    // Removes a tree; quiet leaves failures unrecorded (clean-up of our own partial copies).
    TStep RemoveTree(const QByteArray& path, bool quiet = false) {
        struct stat st;
        if (::lstat(path.constData(), &st) != 0)
            return quiet ? Ok : FailErrno(path, errno);
        TStep step = Ok;
        if (S_ISDIR(st.st_mode)) {
            for (const QByteArray& name : ListFolder(path)) {
                if (!quiet && S->CancelFlag)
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

    TStep DeleteTree(const QByteArray& path) {
        const TStep step = RemoveTree(path);
        if (step == Ok)
            ++S->ItemsDone;
        return step;
    }

    TStep TrashItem(const QByteArray& path, QByteArray* trashedAs) {
        const QString error = MoveToTrashChecked(path, trashedAs);
        if (!error.isEmpty())
            return Fail(path, error);
        ++S->ItemsDone;
        return Ok;
    }

    TStep RestoreItem(const QByteArray& trashed, QByteArray* created) {
        const auto trash = TrashHolding(trashed);
        const auto info = TrashInfoOf(trashed);
        if (!trash || !info)
            return Fail(trashed, QStringLiteral("Its restore information is missing."));
        struct stat st;
        if (::lstat(trashed.constData(), &st) != 0)
            return FailErrno(trashed, errno);
        const QByteArray folder = ParentPath(info->Path);
        // The folder it came from may be gone as well; make it again.
        QByteArray built;
        for (const QByteArray& part : folder.split('/')) {
            if (part.isEmpty())
                continue;
            built += '/' + part;
            ::mkdir(built.constData(), 0777);
        }
        QByteArray dst = info->Path;
        bool replace = false;
        const TStep resolved = Resolve(trashed, st, dst, replace);
        if (resolved != Ok)
            return resolved;
        const int result = replace ? ::rename(trashed.constData(), dst.constData())
                                   : ::renameat2(AT_FDCWD, trashed.constData(), AT_FDCWD,
                                                 dst.constData(), RENAME_NOREPLACE);
        if (result != 0) {
            if (errno != EXDEV)
                return FailErrno(trashed, errno);
            const TStep step = replace ? CopyIntoReplacing(trashed, folder, dst, st, true, created)
                                       : CopyNew(trashed, dst, st, true);
            if (step != Ok)
                return step;
        }
        ::unlink((trash->Root + "/info/" + BaseName(trashed) + ".trashinfo").constData());
        ++S->ItemsDone;
        if (created)
            *created = dst;
        return Ok;
    }

    void EmptyTrashes() {
        for (const TTrashDir& trash : AllTrashes()) {
            const QByteArray files = trash.Root + "/files";
            const QList<QByteArray> names = ListFolder(files);
            S->ItemsTotal += names.size();
            for (const QByteArray& name : names) {
                if (S->CancelFlag)
                    return;
                SetCurrent(JoinPath(files, name));
                // The restore information goes only with its item.
                if (DeleteTree(JoinPath(files, name)) == Ok)
                    ::unlink((trash.Root + "/info/" + name + ".trashinfo").constData());
            }
            for (const QByteArray& info : ListFolder(trash.Root + "/info")) {
                struct stat st;
                if (info.endsWith(".trashinfo") &&
                    ::lstat(JoinPath(files, info.chopped(10)).constData(), &st) != 0)
                    ::unlink((trash.Root + "/info/" + info).constData());
            }
            ::unlink((trash.Root + "/directorysizes").constData());
        }
    }

    TFileOpKind Kind;
    QList<QByteArray> Sources;
    QByteArray Target;
    std::shared_ptr<TShared> S;
    QPointer<TFileOperation> Owner;
    std::function<void(const QByteArray&)> Hook;
    QHash<QByteArray, QByteArray> Names;
    std::function<void(const TArchiveCopyContext&, TFileOpReport&)> OwnStep;
    QByteArray TopName;  // the current top-level item's name from Names, until taken
    TFileOpReport Report;
    std::optional<TConflictAnswer> AllAnswer;
    bool OutOfSpace = false;
    // Operations that remove sources write their copies through to the disk first.
    bool SyncCopies = Kind == TFileOpKind::Move || Kind == TFileOpKind::Restore;
};

TFileOperation::TFileOperation(TFileOpKind kind, QList<QByteArray> sources, QByteArray targetFolder,
                               QObject* parent)
    : QObject(parent),
      OpKind(kind),
      SourceList(std::move(sources)),
      Target(std::move(targetFolder)),
      Shared(std::make_shared<TShared>()) {
    qRegisterMetaType<TFileOpConflict>();
}

TFileOperation::~TFileOperation() {
    Cancel();
    if (Shared->Thread.joinable())
        Shared->Thread.join();
}

void TFileOperation::Start() {
    if (Shared->Thread.joinable())
        return;
    StartStamp = TFileArrivals::Stamp();
    auto worker = std::make_shared<TWorker>(this);
    std::list<std::weak_ptr<void>>::iterator entry;
    {
        std::lock_guard lock(RunningLock);
        entry = RunningCancels.insert(RunningCancels.end(), Shared);
    }
    // Its own thread, not a short job: it lives as long as the operation (questions, pauses,
    // Cancel), and the operation joins it.
    Shared->Thread = std::thread([worker, entry]() mutable {
        worker->Run();
        worker.reset();
        std::lock_guard lock(RunningLock);
        RunningCancels.erase(entry);
        RunningEnded.notify_all();
    });
}

void TFileOperation::CancelAll() {
    std::lock_guard lock(RunningLock);
    for (const std::weak_ptr<void>& weak : RunningCancels) {
        const auto shared = std::static_pointer_cast<TShared>(weak.lock());
        if (!shared)
            continue;
        {
            std::lock_guard sharedLock(shared->Mutex);
            shared->CancelFlag = true;
        }
        shared->AnswerReady.notify_all();
    }
}

bool TFileOperation::WaitForAll(int timeoutMs) {
    std::unique_lock lock(RunningLock);
    return RunningEnded.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                 [] { return RunningCancels.empty(); });
}

void TFileOperation::Cancel() {
    {
        std::lock_guard lock(Shared->Mutex);
        Shared->CancelFlag = true;
    }
    Shared->AnswerReady.notify_all();
}

void TFileOperation::AnswerConflict(TConflictAnswer answer, bool applyToAll) {
    {
        std::lock_guard lock(Shared->Mutex);
        Shared->Answer = answer;
        Shared->AnswerToAll = applyToAll;
    }
    Shared->AnswerReady.notify_all();
}

TFileOpProgress TFileOperation::Progress() const {
    TFileOpProgress p;
    p.ItemsDone = Shared->ItemsDone;
    p.ItemsTotal = Shared->ItemsTotal;
    p.BytesDone = Shared->BytesDone;
    p.BytesTotal = Shared->BytesTotal;
    std::lock_guard lock(Shared->Mutex);
    p.Current = Shared->Current;
    return p;
}
