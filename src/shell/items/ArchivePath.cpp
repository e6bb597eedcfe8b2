/*
 * Recognises archives by name or MIME type and splits a path into the archive file and the path
 * inside it. SplitAt scans components from left to right and cuts at the first one with an archive
 * extension that its accept test takes. ArchivePathSplit accepts the first such component, while
 * ResolveArchivePath accepts only one that stat shows to be a regular file. ArchivePathJoin puts
 * the two parts back together.
 */
#include "ArchivePath.h"

#include <QList>
#include <QSet>

#include <sys/stat.h>

#include "shell/items/FileSystemCalls.h"

bool HasArchiveExtension(const QByteArray& fileName) {
    static const QList<QByteArray> extensions = {".zip",     ".tar",  ".tar.gz",  ".tgz",
                                                 ".tar.xz",  ".txz",  ".tar.zst", ".tzst",
                                                 ".tar.bz2", ".tbz2", ".7z"};
    // Lowering once makes every suffix test case-insensitive: "A.TAR.GZ" becomes "a.tar.gz" and
    // matches ".tar.gz".
    const QByteArray lower = fileName.toLower();
    for (const QByteArray& ext : extensions) {
        // A bare ".zip" is a hidden file, not an archive called "".
        if (lower.size() > ext.size() && lower.endsWith(ext))
            return true;
    }
    return false;
}

bool IsArchiveMimeType(const QString& mimeName) {
    static const QSet<QString> types = {
        QStringLiteral("application/zip"),
        QStringLiteral("application/x-tar"),
        QStringLiteral("application/x-compressed-tar"),
        QStringLiteral("application/x-xz-compressed-tar"),
        QStringLiteral("application/x-zstd-compressed-tar"),
        QStringLiteral("application/x-bzip-compressed-tar"),
        QStringLiteral("application/x-bzip2-compressed-tar"),
        QStringLiteral("application/x-7z-compressed"),
    };
    return types.contains(mimeName);
}

namespace {

// Calls accept(prefixEnd) for each component end that carries an archive extension, left to
// right, until accept answers true.
template <typename Accept>
std::optional<TArchivePath> SplitAt(const QByteArray& path, Accept accept) {
    qsizetype start = 0;
    while (start < path.size()) {
        qsizetype end = path.indexOf('/', start);
        if (end < 0)
            end = path.size();
        const QByteArray component = path.mid(start, end - start);
        // A leading "/" gives an empty first component, which never matches. Example:
        // "/home/u/a.zip/docs/" cuts at end 13, giving ArchiveFile "/home/u/a.zip" and, once the
        // slashes around it are trimmed, InnerPath "docs".
        if (HasArchiveExtension(component) && accept(end)) {
            TArchivePath result;
            result.ArchiveFile = path.left(end);
            QByteArray inner = path.mid(end);
            while (inner.startsWith('/')) inner.remove(0, 1);
            while (inner.endsWith('/')) inner.chop(1);
            result.InnerPath = inner;
            return result;
        }
        // end + 1 steps over the slash; after the last component start passes the size and the
        // loop ends without a match.
        start = end + 1;
    }
    return std::nullopt;
}

}  // namespace

std::optional<TArchivePath> ArchivePathSplit(const QByteArray& path) {
    return SplitAt(path, [](qsizetype) { return true; });
}

bool IsArchivePath(const QByteArray& path) {
    return ArchivePathSplit(path).has_value();
}

QByteArray ArchivePathJoin(const TArchivePath& path) {
    // An empty inner path means the archive's root, written with no trailing slash.
    if (path.InnerPath.isEmpty())
        return path.ArchiveFile;
    return path.ArchiveFile + '/' + path.InnerPath;
}

std::optional<TArchivePath> ResolveArchivePath(const QByteArray& path) {
    return SplitAt(path, [&path](qsizetype end) {
        // With the POSIX calls, Stat follows links, so a link to an archive file is accepted; a
        // folder or a missing path with an archive-like name is passed over, and a later component
        // may still match.
        struct stat info {};
        return FileSystemCalls().Stat(path.left(end).constData(), &info) == 0 &&
               S_ISREG(info.st_mode);
    });
}
