/*
 * Locates trash folders and reads their restore information, following GIO's layout: the home
 * trash, plus ".Trash/<uid>" and ".Trash-<uid>" at the top of a mount. TrashFor picks the trash a
 * path would go to, AllTrashes lists the home trash and those at each mount point, and
 * TrashHolding recognises a path as "<trash>/files/<name>". TrashInfoOf then reads
 * "<trash>/info/<name>.trashinfo" through ReadSmallFile and ParseTrashInfo, which makes a relative
 * Path absolute below the trash's top folder.
 */
#include "TrashLocations.h"

#include <glib.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QSet>

#include "shell/items/FileUri.h"
#include "shell/items/ShellPaths.h"

namespace {
// A .trashinfo file is a few hundred bytes; anything far larger is not one.
constexpr qint64 MaxTrashInfoSize = 64 * 1024;

QByteArray ReadSmallFile(const QByteArray& path) {
    // O_NOFOLLOW refuses a symbolic link standing in for the info file.
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0)
        return QByteArray();
    QByteArray data;
    struct stat st;
    // A FIFO or device named like restore information is not read (it could block for ever).
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        char buffer[4096];
        for (;;) {
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            // Reading stops at end of file, on an error, or before the data would pass 64 KiB;
            // what was read so far is returned and parsed as it is.
            if (n <= 0 || data.size() + n > MaxTrashInfoSize)
                break;
            data.append(buffer, n);
        }
    }
    ::close(fd);
    return data;
}

QByteArray Parent(const QByteArray& path) {
    QByteArray p = path;
    while (p.size() > 1 && p.endsWith('/')) p.chop(1);
    const qsizetype slash = p.lastIndexOf('/');
    return slash <= 0 ? QByteArray("/") : p.left(slash);
}

QByteArray Base(const QByteArray& path) {
    QByteArray p = path;
    while (p.size() > 1 && p.endsWith('/')) p.chop(1);
    // "/a/b/" gives "b"; "/" stays "/".
    return p.mid(p.lastIndexOf('/') + 1);
}

bool IsFolderNoLink(const QByteArray& path) {
    struct stat st;
    // lstat, so a symbolic link to a folder does not count as one.
    return ::lstat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

QByteArray TopDirOf(const QByteArray& path) {
    struct stat st;
    QByteArray current = path;
    if (::lstat(current.constData(), &st) != 0)
        return QByteArray();
    const dev_t device = st.st_dev;
    // Climbs while the parent is on the same device; for "/mnt/usb/x" with a volume mounted at
    // /mnt/usb it stops at "/mnt/usb". A failing stat also ends the climb.
    while (current != "/") {
        const QByteArray parent = Parent(current);
        struct stat pst;
        if (::stat(parent.constData(), &pst) != 0 || pst.st_dev != device)
            break;
        current = parent;
    }
    return current;
}
}  // namespace

std::optional<TTrashInfo> ParseTrashInfo(const QByteArray& data, const QByteArray& topDir) {
    TTrashInfo info;
    bool inGroup = false, sawGroup = false, sawPath = false;
    for (QByteArray line : data.split('\n')) {
        if (line.endsWith('\r'))
            line.chop(1);
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        if (line.startsWith('[')) {
            // Only keys inside a "[Trash Info]" group count; any other group header ends it.
            inGroup = line == "[Trash Info]";
            sawGroup = sawGroup || inGroup;
            continue;
        }
        if (!inGroup)
            continue;
        const qsizetype eq = line.indexOf('=');
        if (eq <= 0)
            continue;
        const QByteArray key = line.left(eq).trimmed();
        const QByteArray value = line.mid(eq + 1).trimmed();
        // The first Path and the first non-empty DeletionDate are kept; later duplicates are
        // ignored.
        if (key == "Path" && !sawPath) {
            sawPath = true;
            // A value that does not decode names no place: the item has no original location.
            info.Path = DecodeUriPath(value).value_or(QByteArray());
        } else if (key == "DeletionDate" && info.DeletionDate.isEmpty())
            info.DeletionDate = value;
    }
    if (!sawGroup || info.Path.isEmpty() || info.Path.contains('\0'))
        return std::nullopt;
    if (!info.Path.startsWith('/')) {
        if (topDir.isEmpty())
            return std::nullopt;
        // A relative path joins the top folder: "docs/a.txt" under "/mnt/usb" gives
        // "/mnt/usb/docs/a.txt". The home trash has an empty top folder, so a relative path there
        // is turned away above.
        info.Path = (topDir == "/" ? QByteArray() : topDir) + '/' + info.Path;
    }
    // A restore must land where the item came from, not wherever ".." would lead.
    for (const QByteArray& part : info.Path.split('/'))
        if (part == "..")
            return std::nullopt;
    return info;
}

std::optional<TTrashInfo> ReadTrashInfo(const QByteArray& root, const QByteArray& topDir,
                                        const QByteArray& name) {
    return ParseTrashInfo(ReadSmallFile(root + "/info/" + name + ".trashinfo"), topDir);
}

TTrashDir HomeTrash() {
    return {ShellPaths::TrashHome(), QByteArray()};
}

QList<TTrashDir> TrashesAtTop(const QByteArray& topDir) {
    QList<TTrashDir> found;
    const QByteArray uid = QByteArray::number(uint(::getuid()));
    const QByteArray base = topDir == "/" ? QByteArray() : topDir;
    struct stat st;
    const QByteArray shared = base + "/.Trash";
    // The shared ".Trash" counts only as a real folder with the sticky bit set and a per-user
    // folder inside; when both kinds exist, it comes first.
    if (::lstat(shared.constData(), &st) == 0 && S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX) &&
        IsFolderNoLink(shared + '/' + uid))
        found.append({shared + '/' + uid, topDir});
    if (IsFolderNoLink(base + "/.Trash-" + uid))
        found.append({base + "/.Trash-" + uid, topDir});
    return found;
}

TTrashDir TrashFor(const QByteArray& path) {
    struct stat fileStat, homeStat;
    const QByteArray parent = Parent(path);
    // GIO's own idea of home decides where it trashes.
    if (::stat(parent.constData(), &fileStat) == 0 && ::stat(g_get_home_dir(), &homeStat) == 0 &&
        fileStat.st_dev == homeStat.st_dev)
        return HomeTrash();
    const QByteArray top = TopDirOf(parent);
    const QList<TTrashDir> existing = TrashesAtTop(top);
    if (!existing.isEmpty())
        return existing.first();
    const QByteArray base = top == "/" ? QByteArray() : top;
    // With no trash at the top yet, the ".Trash-<uid>" that would be made there is answered,
    // though it may not exist.
    return {base + "/.Trash-" + QByteArray::number(uint(::getuid())), top};
}

QList<TTrashDir> AllTrashes() {
    QList<TTrashDir> all{HomeTrash()};
    QSet<QByteArray> tops;
    for (const TMountEntry& mount : MountedFileSystems()) {
        // Each mount point is visited once, and a trash equal to the home trash is not listed
        // twice.
        if (tops.contains(mount.MountPoint))
            continue;
        tops.insert(mount.MountPoint);
        for (const TTrashDir& t : TrashesAtTop(mount.MountPoint))
            if (t.Root != all.first().Root)
                all.append(t);
    }
    return all;
}

std::optional<TTrashDir> TrashHolding(const QByteArray& path) {
    const QByteArray files = Parent(path);
    // Only items directly inside a trash's "files" folder count; a path deeper inside a trashed
    // folder is not recognised here.
    if (Base(files) != "files")
        return std::nullopt;
    const QByteArray root = Parent(files);
    for (const TTrashDir& t : AllTrashes())
        if (t.Root == root)
            return t;
    return std::nullopt;
}

bool IsInTrash(const QByteArray& path) {
    return TrashHolding(path).has_value();
}

std::optional<TTrashInfo> TrashInfoOf(const QByteArray& trashedPath) {
    const auto trash = TrashHolding(trashedPath);
    if (!trash)
        return std::nullopt;
    return ReadTrashInfo(trash->Root, trash->TopDir, Base(trashedPath));
}
