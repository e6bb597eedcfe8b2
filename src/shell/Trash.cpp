// GIO first: its headers and Qt's keyword macros must not meet.
#include <gio/gio.h>

#include "Trash.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QSet>
#include <cerrno>
#include <cstring>

#include "shell/FileOperation.h"

namespace {
// A .trashinfo file is a few hundred bytes; anything far larger is not one.
constexpr qint64 MaxTrashInfoSize = 64 * 1024;

// Answers an empty array when the file cannot be opened; O_NOFOLLOW makes a symbolic link fail to
// open. Reading stops on end of file, on a read error, or when the next chunk would pass
// MaxTrashInfoSize, and the bytes read so far are answered.
QByteArray ReadSmallFile(const QByteArray& path) {
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return QByteArray();
    QByteArray data;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0 || data.size() + n > MaxTrashInfoSize) break;
        data.append(buffer, n);
    }
    ::close(fd);
    return data;
}

// An unreadable folder answers an empty set.
QSet<QByteArray> ListNames(const QByteArray& folder) {
    QSet<QByteArray> names;
    DIR* dir = ::opendir(folder.constData());
    if (!dir) return names;
    while (dirent* e = ::readdir(dir)) {
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
        names.insert(QByteArray(e->d_name));
    }
    ::closedir(dir);
    return names;
}

// By default uses lstat, so a link to a folder is not a folder.
bool IsFolder(const QByteArray& path, bool followLinks = false) {
    struct stat st;
    const int r = followLinks ? ::stat(path.constData(), &st) : ::lstat(path.constData(), &st);
    return r == 0 && S_ISDIR(st.st_mode);
}

// /proc/self/mounts escapes blanks and backslashes as octal.
QByteArray UnescapeMountField(const QByteArray& field) {
    QByteArray out;
    for (qsizetype i = 0; i < field.size(); ++i) {
        // /proc/self/mounts writes a blank as \040, so "/mnt/my\040disk" becomes "/mnt/my disk". A
        // backslash without three octal digits after it, or with a value of 256 or more, is copied
        // as it stands.
        if (field[i] == '\\' && i + 3 < field.size()) {
            bool ok = false;
            const int value = field.mid(i + 1, 3).toInt(&ok, 8);
            if (ok && value < 256) {
                out.append(char(value));
                i += 3;
                continue;
            }
        }
        out.append(field[i]);
    }
    return out;
}

// Climbs parent by parent while the device number stays the same, so the answer is the mount point
// holding path. For example, /media/usb/docs/a on its own device answers /media/usb. An lstat
// failure on path answers an empty array.
QByteArray TopDirOf(const QByteArray& path) {
    struct stat st;
    QByteArray current = path;
    if (::lstat(current.constData(), &st) != 0) return QByteArray();
    const dev_t device = st.st_dev;
    while (current != "/") {
        const QByteArray parent = ParentPath(current);
        struct stat pst;
        if (::stat(parent.constData(), &pst) != 0 || pst.st_dev != device) break;
        current = parent;
    }
    return current;
}

// Checks two places in this order. First $top/.Trash/$uid: .Trash must be a real directory
// (checked with lstat) with the sticky bit set, and the uid folder must exist. Then
// $top/.Trash-$uid. For the root, base is empty, so the paths start "/.Trash" rather than
// "//.Trash".
QList<TTrashDir> TrashesAtTop(const QByteArray& topDir) {
    QList<TTrashDir> found;
    const QByteArray uid = QByteArray::number(uint(::getuid()));
    const QByteArray base = topDir == "/" ? QByteArray() : topDir;
    struct stat st;
    const QByteArray shared = base + "/.Trash";
    if (::lstat(shared.constData(), &st) == 0 && S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX) &&
        IsFolder(shared + '/' + uid))
        found.append({shared + '/' + uid, topDir});
    if (IsFolder(base + "/.Trash-" + uid)) found.append({base + "/.Trash-" + uid, topDir});
    return found;
}
}  // namespace

// Only keys inside a "[Trash Info]" group count, and the first Path and the first DeletionDate
// win. Path is percent-decoded, then rejected when empty or containing a NUL. A relative Path is
// joined to topDir: with topDir /media/usb, "docs/a%20b" becomes "/media/usb/docs/a b". The home
// trash passes an empty topDir, so a relative Path there is rejected.
std::optional<TTrashInfo> ParseTrashInfo(const QByteArray& data, const QByteArray& topDir) {
    TTrashInfo info;
    bool inGroup = false, sawGroup = false;
    for (QByteArray line : data.split('\n')) {
        if (line.endsWith('\r')) line.chop(1);
        if (line.isEmpty() || line.startsWith('#')) continue;
        if (line.startsWith('[')) {
            // Any other group header ends the section; a later "[Trash Info]" header opens it
            // again.
            inGroup = line == "[Trash Info]";
            sawGroup = sawGroup || inGroup;
            continue;
        }
        if (!inGroup) continue;
        const qsizetype eq = line.indexOf('=');
        // Skips lines without '=' and lines whose key would be empty.
        if (eq <= 0) continue;
        const QByteArray key = line.left(eq).trimmed();
        const QByteArray value = line.mid(eq + 1).trimmed();
        if (key == "Path" && info.Path.isEmpty()) info.Path = QByteArray::fromPercentEncoding(value);
        else if (key == "DeletionDate" && info.DeletionDate.isEmpty()) info.DeletionDate = value;
    }
    if (!sawGroup || info.Path.isEmpty() || info.Path.contains('\0')) return std::nullopt;
    if (!info.Path.startsWith('/')) {
        if (topDir.isEmpty()) return std::nullopt;
        info.Path = (topDir == "/" ? QByteArray() : topDir) + '/' + info.Path;
    }
    // A restore must land where the item came from, not wherever ".." would lead.
    for (const QByteArray& part : info.Path.split('/'))
        if (part == "..") return std::nullopt;
    return info;
}

TTrashDir HomeTrash() {
    return {QByteArray(g_get_user_data_dir()) + "/Trash", QByteArray()};
}

// Examines the parent rather than the item, so a link or a mount point being trashed is placed by
// where it sits. On the home device the answer is the home trash. Otherwise it is the first
// existing trash at that mount's top, or else the $top/.Trash-$uid path, which may not exist yet.
TTrashDir TrashFor(const QByteArray& path) {
    struct stat fileStat, homeStat;
    const QByteArray parent = ParentPath(path);
    if (::stat(parent.constData(), &fileStat) == 0 && ::stat(g_get_home_dir(), &homeStat) == 0 &&
        fileStat.st_dev == homeStat.st_dev)
        return HomeTrash();
    const QByteArray top = TopDirOf(parent);
    const QList<TTrashDir> existing = TrashesAtTop(top);
    if (!existing.isEmpty()) return existing.first();
    const QByteArray base = top == "/" ? QByteArray() : top;
    return {base + "/.Trash-" + QByteArray::number(uint(::getuid())), top};
}

QList<TTrashDir> AllTrashes() {
    QList<TTrashDir> all{HomeTrash()};
    // The mount point is the second field of each line. Each top is checked once, and a trash
    // whose root equals the home trash's is not added a second time.
    const QByteArray mounts = ReadSmallFile("/proc/self/mounts");
    QSet<QByteArray> tops;
    for (const QByteArray& line : mounts.split('\n')) {
        const QList<QByteArray> fields = line.split(' ');
        if (fields.size() < 2) continue;
        const QByteArray top = UnescapeMountField(fields[1]);
        if (tops.contains(top)) continue;
        tops.insert(top);
        for (const TTrashDir& t : TrashesAtTop(top))
            if (t.Root != all.first().Root) all.append(t);
    }
    return all;
}

// Matches only direct children of a trash's "files" folder. ~/.local/share/Trash/files/a gives the
// home trash, but .../files/a/b gives nothing, because its parent is "a".
std::optional<TTrashDir> TrashHolding(const QByteArray& path) {
    const QByteArray files = ParentPath(path);
    if (BaseName(files) != "files") return std::nullopt;
    const QByteArray root = ParentPath(files);
    for (const TTrashDir& t : AllTrashes())
        if (t.Root == root) return t;
    return std::nullopt;
}

bool IsInTrash(const QByteArray& path) { return TrashHolding(path).has_value(); }

std::optional<TTrashInfo> TrashInfoOf(const QByteArray& trashedPath) {
    const auto trash = TrashHolding(trashedPath);
    if (!trash) return std::nullopt;
    // The info file is named after the trashed item plus ".trashinfo".
    const QByteArray infoPath = trash->Root + "/info/" + BaseName(trashedPath) + ".trashinfo";
    return ParseTrashInfo(ReadSmallFile(infoPath), trash->TopDir);
}

QString MoveToTrashChecked(const QByteArray& path) {
    struct stat st;
    if (::lstat(path.constData(), &st) != 0) return QString::fromLocal8Bit(strerror(errno));
    const TTrashDir trash = TrashFor(path);
    // Names in info are taken before trashing, so the new .trashinfo can be found afterwards by
    // difference.
    const QSet<QByteArray> infoBefore = ListNames(trash.Root + "/info");

    GFile* file = g_file_new_for_path(path.constData());
    GError* error = nullptr;
    const gboolean trashed = g_file_trash(file, nullptr, &error);
    g_object_unref(file);
    if (!trashed) {
        const QString message = error ? QString::fromUtf8(error->message) : QString();
        if (error) g_error_free(error);
        return message.isEmpty() ? QStringLiteral("It could not be moved to the trash.") : message;
    }
    // GIO reported success, but the original path still exists.
    if (::lstat(path.constData(), &st) == 0)
        return QStringLiteral("It is still in its place after being moved to the trash.");

    const QSet<QByteArray> infoNew = ListNames(trash.Root + "/info") - infoBefore;
    for (const QByteArray& name : infoNew) {
        if (!name.endsWith(".trashinfo")) continue;
        const QByteArray stem = name.chopped(int(qstrlen(".trashinfo")));
        const QByteArray infoPath = trash.Root + "/info/" + name;
        const auto info = ParseTrashInfo(ReadSmallFile(infoPath), trash.TopDir);
        // An info file whose original path is this path is the record of this move, so the move
        // succeeded.
        if (info && info->Path == path) return QString();
        if (info) continue;  // another item trashed at the same moment
        // Broken restore information (a full disk writes an empty file): put the item back.
        const QByteArray trashed = trash.Root + "/files/" + stem;
        // RENAME_NOREPLACE keeps the rename from overwriting anything created at the original path
        // in the meantime. The broken info file is removed only after the item is back in place.
        if (::lstat(trashed.constData(), &st) == 0 &&
            ::renameat2(AT_FDCWD, trashed.constData(), AT_FDCWD, path.constData(),
                        RENAME_NOREPLACE) == 0) {
            ::unlink(infoPath.constData());
            return QStringLiteral("The trash could not record where it came from; it was left "
                                  "in its place.");
        }
    }
    // Reached when no new info file named this path and no item could be put back, for example
    // when the item went to a trash other than the one TrashFor chose.
    return QStringLiteral("It went to the trash, but its restore information is missing.");
}
