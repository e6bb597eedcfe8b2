/*
 * Shared helpers for file-operation tests. RunOp drives a TFileOperation to its Finished signal,
 * answering conflicts from a script. The file helpers use POSIX calls on raw byte paths, so names
 * that are not UTF-8 work. Snapshot turns a tree into a sorted map of descriptions so that a copy
 * can be compared with its original; MakeSampleTree builds such a tree. RemoveAll and TByteTempDir
 * clean up afterwards.
 */
#pragma once
// Helpers for the file-operation tests: run an operation to its end with scripted conflict
// answers, and describe a tree completely enough to compare a copy with its original.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCryptographicHash>
#include <QMap>
#include <QSignalSpy>
#include <cstring>
#include <functional>
#include <memory>

#include "shell/fileops/FileOperation.h"
#include "shell/items/RawPaths.h"

// Holds the final report and every conflict the operation asked about, in the order asked.
struct TOpRun {
    TFileOpReport Report;
    QList<TFileOpConflict> Conflicts;
};

using TAnswerer = std::function<std::pair<TConflictAnswer, bool>(const TFileOpConflict&)>;

inline TOpRun RunOp(TFileOpKind kind, const QList<QByteArray>& sources, const QByteArray& target,
                    TAnswerer answer = {},
                    std::function<void(TFileOperation&, const QByteArray&)> beforeFile = {}) {
    TOpRun run;
    TFileOperation op(kind, sources, target);
    if (beforeFile)
        op.BeforeFileCopy = [&op, beforeFile](const QByteArray& s) { beforeFile(op, s); };
    QObject::connect(&op, &TFileOperation::ConflictAsked, &op, [&](const TFileOpConflict& c) {
        run.Conflicts.append(c);
        // With no answerer, each conflict is answered Cancel, and not for all.
        const auto [a, all] = answer ? answer(c) : std::pair{TConflictAnswer::Cancel, false};
        op.AnswerConflict(a, all);
    });
    QSignalSpy finished(&op, &TFileOperation::Finished);
    op.Start();
    // Waits up to 120 s; on a timeout the expectation fails, but the report is still read.
    EXPECT_TRUE(finished.wait(120000));
    run.Report = op.Report();
    return run;
}

inline void WriteFile(const QByteArray& path, const QByteArray& data, mode_t mode = 0644) {
    // The mode given to open is reduced by the umask and is ignored for an existing file, so
    // fchmod below sets the exact bits.
    const int fd = ::open(path.constData(), O_CREAT | O_TRUNC | O_WRONLY | O_CLOEXEC, mode);
    ASSERT_GE(fd, 0) << path.constData() << ": " << strerror(errno);
    ASSERT_EQ(::write(fd, data.constData(), size_t(data.size())), data.size());
    ::fchmod(fd, mode);
    ::close(fd);
}

inline QByteArray ReadFile(const QByteArray& path) {
    QByteArray data;
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    // A missing file gives "<missing>", so comparisons fail visibly instead of matching empty
    // contents.
    if (fd < 0)
        return "<missing>";
    char buffer[65536];
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) data.append(buffer, n);
    ::close(fd);
    return data;
}

inline bool Exists(const QByteArray& path) {
    struct stat st;
    // lstat counts a dangling link as existing.
    return ::lstat(path.constData(), &st) == 0;
}

// relative path -> "kind mode mtime content-or-link"
inline QMap<QByteArray, QByteArray> Snapshot(const QByteArray& root, bool withTimes = true) {
    QMap<QByteArray, QByteArray> out;
    // Walks without following links; the root itself is not recorded. The mode is octal with its
    // type bits, so a regular 0644 file reads as "100644 1000000000 <md5 hex>".
    std::function<void(const QByteArray&)> walk = [&](const QByteArray& rel) {
        const QByteArray path = rel.isEmpty() ? root : root + '/' + rel;
        struct stat st;
        if (::lstat(path.constData(), &st) != 0)
            return;
        QByteArray d = QByteArray::number(st.st_mode, 8);
        if (withTimes)
            d += ' ' + QByteArray::number(qint64(st.st_mtim.tv_sec));
        if (S_ISREG(st.st_mode))
            d += ' ' + QCryptographicHash::hash(ReadFile(path), QCryptographicHash::Md5).toHex();
        if (S_ISLNK(st.st_mode)) {
            char target[4096];
            const ssize_t n = ::readlink(path.constData(), target, sizeof target);
            // A failed readlink returns -1, which is clamped to 0 and leaves the target empty.
            d += " -> " + QByteArray(target, int(std::max<ssize_t>(n, 0)));
        }
        if (!rel.isEmpty())
            out.insert(rel, d);
        if (!S_ISDIR(st.st_mode))
            return;
        DIR* dir = ::opendir(path.constData());
        if (!dir)
            return;
        QList<QByteArray> names;
        while (dirent* e = ::readdir(dir))
            if (std::strcmp(e->d_name, ".") && std::strcmp(e->d_name, ".."))
                names.append(e->d_name);
        ::closedir(dir);
        // readdir gives no fixed order, but QMap keeps its keys sorted, so two snapshots compare
        // alike anyway.
        for (const QByteArray& n : names) walk(rel.isEmpty() ? n : rel + '/' + n);
    };
    walk(QByteArray());
    return out;
}

// Makes a small tree with the kinds of entry a copy must keep: nested folders, modes, times,
// a symbolic link, an empty file, a FIFO and a name that is not UTF-8.
inline void MakeSampleTree(const QByteArray& root) {
    ::mkdir(root.constData(), 0755);
    ::mkdir((root + "/sub").constData(), 0750);
    ::mkdir((root + "/sub/deeper").constData(), 0700);
    WriteFile(root + "/a.txt", "alpha");
    WriteFile(root + "/run.sh", "#!/bin/sh\n", 0755);
    WriteFile(root + "/sub/b.bin", QByteArray(300000, 'b'), 0640);
    WriteFile(root + "/sub/deeper/empty", QByteArray());
    WriteFile(root + "/bad \xe9\xff name", "latin1");
    ::symlink("sub/b.bin", (root + "/link").constData());
    ::symlink("/nonexistent/target", (root + "/dangling").constData());
    ::mkfifo((root + "/pipe").constData(), 0600);
    // AT_SYMLINK_NOFOLLOW sets the time of the link itself rather than its target's.
    const timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
    for (const char* rel : {"/a.txt", "/sub/b.bin", "/sub/deeper", "/sub", "/link"})
        ::utimensat(AT_FDCWD, (root + rel).constData(), old, AT_SYMLINK_NOFOLLOW);
}

inline void RemoveAll(const QByteArray& path) {
    struct stat st;
    if (::lstat(path.constData(), &st) != 0)
        return;
    if (S_ISDIR(st.st_mode)) {
        ::chmod(path.constData(), 0700);
        DIR* dir = ::opendir(path.constData());
        QList<QByteArray> names;
        while (dir && (true)) {
            dirent* e = ::readdir(dir);
            if (!e)
                break;
            if (std::strcmp(e->d_name, ".") && std::strcmp(e->d_name, ".."))
                names.append(e->d_name);
        }
        if (dir)
            ::closedir(dir);
        // Names are collected before anything is removed, so the listing is not changed while it
        // is being read; failures are ignored.
        for (const QByteArray& n : names) RemoveAll(path + '/' + n);
        ::rmdir(path.constData());
    } else {
        ::unlink(path.constData());
    }
}

// A temporary folder addressed by bytes (QTemporaryDir cannot remove names that are not UTF-8).
class TByteTempDir {
public:
    explicit TByteTempDir(const char* base = "/tmp") {
        QByteArray pattern = QByteArray(base) + "/gridfold-op-XXXXXX";
        // If mkdtemp fails, Root stays empty, and the destructor's RemoveAll then finds nothing to
        // remove.
        Root = ::mkdtemp(pattern.data()) ? pattern : QByteArray();
    }
    ~TByteTempDir() { RemoveAll(Root); }
    // With no argument the root itself is returned; otherwise the relative name is joined to it.
    QByteArray Path(const QByteArray& rel = QByteArray()) const {
        return rel.isEmpty() ? Root : Root + '/' + rel;
    }

private:
    QByteArray Root;
};
