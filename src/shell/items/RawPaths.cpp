/*
 * Helpers for paths held as raw bytes. JoinPath, BaseName, ParentPath and NormalizePath only
 * rework the text and never touch the disk. UniqueNameIn and IsFolder ask the disk through lstat
 * or stat. PathExists asks through the FileSystemCalls seam, and IsSameOrInside resolves both of
 * its paths with realpath before it compares them.
 */
#include "RawPaths.h"

#include <sys/stat.h>

#include <QList>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "shell/items/FileSystemCalls.h"

namespace {
QByteArray RealPathOrSelf(const QByteArray& path) {
    char resolved[PATH_MAX];
    // realpath resolves links, "." and "..". When it fails, for example because the path does not
    // exist, the path is compared as given.
    if (::realpath(path.constData(), resolved))
        return QByteArray(resolved);
    return path;
}
}  // namespace

QByteArray JoinPath(const QByteArray& folder, const QByteArray& name) {
    if (folder.endsWith('/'))
        return folder + name;
    return folder + '/' + name;
}

QByteArray BaseName(const QByteArray& path) {
    QByteArray p = path;
    while (p.size() > 1 && p.endsWith('/')) p.chop(1);
    // With no slash, lastIndexOf answers -1, so a bare name is its own base name. For "/" the
    // answer is empty.
    return p.mid(p.lastIndexOf('/') + 1);
}

QByteArray ParentPath(const QByteArray& path) {
    QByteArray p = path;
    while (p.size() > 1 && p.endsWith('/')) p.chop(1);
    const qsizetype slash = p.lastIndexOf('/');
    // Both "/a" (slash at 0) and a bare name with no slash give "/".
    if (slash <= 0)
        return "/";
    return p.left(slash);
}

QByteArray NormalizePath(const QByteArray& path) {
    if (!path.startsWith('/'))
        return QByteArray();
    QList<QByteArray> parts;
    // Example: "/a/./b/../c//" keeps a, keeps b, drops b for "..", then keeps c, giving "/a/c".
    for (const QByteArray& part : path.split('/')) {
        if (part.isEmpty() || part == ".")
            continue;
        if (part == "..") {
            if (!parts.isEmpty())
                parts.removeLast();
            continue;
        }
        parts.append(part);
    }
    QByteArray out;
    for (const QByteArray& part : parts) out += '/' + part;
    return out.isEmpty() ? QByteArray("/") : out;
}

QByteArray UniqueNameIn(const QByteArray& folder, const QByteArray& name) {
    // The extension stays last so the copy still opens with the same application.
    qsizetype dot = name.lastIndexOf('.');
    // With no dot, or only a leading one as in ".bashrc", the number goes at the end, giving
    // ".bashrc (2)"; "a.txt" gives "a (2).txt".
    if (dot <= 0)
        dot = name.size();
    struct stat st;
    for (int n = 2;; ++n) {
        const QByteArray candidate =
            name.left(dot) + " (" + QByteArray::number(n) + ')' + name.mid(dot);
        // lstat is used, so a dangling link also takes the name. A candidate is returned only when
        // lstat reports ENOENT.
        if (::lstat(JoinPath(folder, candidate).constData(), &st) != 0 && errno == ENOENT)
            return candidate;
    }
}

bool IsSameOrInside(const QByteArray& folder, const QByteArray& path) {
    const QByteArray f = RealPathOrSelf(folder);
    const QByteArray p = RealPathOrSelf(path);
    // Every path lies inside the root.
    if (p == "/")
        return true;
    // The added '/' keeps "/ab" from counting as inside "/a".
    return f == p || f.startsWith(p + '/');
}

bool IsFolder(const QByteArray& path, bool followLinks) {
    struct stat st;
    const int r = followLinks ? ::stat(path.constData(), &st) : ::lstat(path.constData(), &st);
    return r == 0 && S_ISDIR(st.st_mode);
}

bool PathExists(const QByteArray& path) {
    struct stat st;
    return FileSystemCalls().Lstat(path.constData(), &st) == 0;
}

QString ErrnoText(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}
