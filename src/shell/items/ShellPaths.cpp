/*
 * Finds the user's well-known folders and the mounts the desktop shows. XDG folders come from Qt's
 * standard paths, the templates folder from user-dirs.dirs, and the trash folders from GLib's data
 * directory so they match where GIO trashes. Mount entries come from /proc/self/mountinfo, or from
 * a function given to SetMountTableSource; ParseMountInfo reads them, IsUserVisibleMount filters
 * them, and UserVisibleMounts keeps the first entry for each mount point.
 */
#include "ShellPaths.h"

#include <glib.h>

#include <QDir>
#include <QFile>
#include <QSet>
#include <QStandardPaths>
#include <mutex>

#include "shell/items/RawPaths.h"

namespace {
QByteArray Location(QStandardPaths::StandardLocation location) {
    // QFile::encodeName turns the path into the bytes the file system uses.
    return QFile::encodeName(QStandardPaths::writableLocation(location));
}

// "\040" style octal escapes of the kernel's mount table.
QByteArray UnescapeMountField(const QByteArray& field) {
    QByteArray out;
    out.reserve(field.size());
    for (qsizetype i = 0; i < field.size(); ++i) {
        // The three digits sit at i+1 to i+3, so all must lie inside the field; "a\040b" becomes
        // "a b", and a backslash without three octal digits is copied as it is.
        if (field[i] == '\\' && i + 3 < field.size()) {
            const QByteArray octal = field.mid(i + 1, 3);
            bool ok = octal.size() == 3;
            for (char c : octal) ok = ok && c >= '0' && c <= '7';
            if (ok) {
                out.append(char(octal.toInt(nullptr, 8)));
                i += 3;
                continue;
            }
        }
        out.append(field[i]);
    }
    return out;
}
}  // namespace

namespace ShellPaths {
QByteArray Home() {
    return QFile::encodeName(QDir::homePath());
}
QByteArray Desktop() {
    return Location(QStandardPaths::DesktopLocation);
}
QByteArray Documents() {
    return Location(QStandardPaths::DocumentsLocation);
}
QByteArray Pictures() {
    return Location(QStandardPaths::PicturesLocation);
}

QByteArray Templates() {
    QFile file(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
               QStringLiteral("/user-dirs.dirs"));
    if (file.open(QIODevice::ReadOnly)) {
        while (!file.atEnd()) {
            const QByteArray line = file.readLine().trimmed();
            if (!line.startsWith("XDG_TEMPLATES_DIR="))
                continue;
            // 18 is the length of "XDG_TEMPLATES_DIR=".
            QByteArray value = line.mid(18);
            if (value.size() >= 2 && value.startsWith('"') && value.endsWith('"'))
                value = value.mid(1, value.size() - 2);
            // Only a leading "$HOME" is expanded; "$HOME/My Templates" becomes the home path
            // followed by "/My Templates".
            if (value.startsWith("$HOME"))
                value = Home() + value.mid(5);
            // A value that is still not absolute is passed over and later lines are tried; with no
            // usable line the answer is ~/Templates.
            if (value.startsWith('/'))
                return NormalizePath(value);
        }
    }
    return Home() + "/Templates";
}

// GIO puts trashed files there; Qt's own answer differs under its test mode, and the panes must
// show what GIO trashed.
QByteArray TrashHome() {
    return QByteArray(g_get_user_data_dir()) + "/Trash";
}
QByteArray TrashFiles() {
    return TrashHome() + "/files";
}
QByteArray TrashInfo() {
    return TrashHome() + "/info";
}
}  // namespace ShellPaths

QList<TMountEntry> ParseMountInfo(const QByteArray& text) {
    QList<TMountEntry> mounts;
    for (const QByteArray& line : text.split('\n')) {
        const QList<QByteArray> fields = line.split(' ');
        // id parent major:minor root mount-point options [optional...] - type source super
        const qsizetype dash = fields.indexOf("-");
        // The dash must come at index 6 or later, after the six fixed fields, with both type and
        // source after it; other lines are skipped.
        if (dash < 6 || dash + 2 >= fields.size())
            continue;
        TMountEntry entry;
        entry.MountPoint = UnescapeMountField(fields[4]);
        entry.FileSystemType = fields[dash + 1];
        entry.Source = UnescapeMountField(fields[dash + 2]);
        // Entries whose unescaped mount point is not absolute are dropped.
        if (!entry.MountPoint.startsWith('/'))
            continue;
        mounts.append(entry);
    }
    return mounts;
}

bool IsUserVisibleMount(const TMountEntry& entry) {
    static const QSet<QByteArray> pseudo = {
        "proc",      "sysfs",           "devtmpfs",    "devpts",
        "tmpfs",     "cgroup",          "cgroup2",     "securityfs",
        "pstore",    "debugfs",         "tracefs",     "configfs",
        "fusectl",   "mqueue",          "hugetlbfs",   "bpf",
        "autofs",    "binfmt_misc",     "rpc_pipefs",  "nsfs",
        "efivarfs",  "overlay",         "squashfs",    "ramfs",
        "selinuxfs", "fuse.gvfsd-fuse", "fuse.portal", "nfsd"};
    // Pseudo and virtual file systems are hidden wherever they are mounted.
    if (pseudo.contains(entry.FileSystemType))
        return false;
    const QByteArray& point = entry.MountPoint;
    if (point == "/")
        return false;
    const auto under = [&point](const QByteArray& dir) {
        return point == dir || point.startsWith(dir + '/');
    };
    // Removable-media folders are checked before the system list, so a mount under /run/media
    // shows although /run is a system folder.
    if (under("/media") || under("/run/media") || under("/mnt"))
        return true;
    const QByteArray home = ShellPaths::Home();
    // When home is "/" this rule is skipped, since every mount would otherwise count as inside
    // home.
    if (home != "/" && point.startsWith(home + '/'))
        return true;
    // Other mounts below system folders (/boot, /var, /proc, /run, /snap...) are the system's.
    static const QList<QByteArray> system = {"/boot", "/dev", "/proc", "/sys", "/run", "/var",
                                             "/snap", "/tmp", "/usr",  "/etc", "/opt", "/srv"};
    for (const QByteArray& dir : system)
        if (under(dir))
            return false;
    // A mount outside those folders shows unless its source is a loop device.
    return !entry.Source.startsWith("/dev/loop");
}

namespace {
std::mutex MountSourceLock;
std::function<QList<TMountEntry>()>& MountSource() {
    static std::function<QList<TMountEntry>()> source;
    return source;
}
}  // namespace

void SetMountTableSource(std::function<QList<TMountEntry>()> source) {
    std::lock_guard lock(MountSourceLock);
    MountSource() = std::move(source);
}

QList<TMountEntry> MountedFileSystems() {
    // The function is copied under the lock and called outside it, so a slow source never holds
    // the lock and SetMountTableSource may run meanwhile.
    std::function<QList<TMountEntry>()> source;
    {
        std::lock_guard lock(MountSourceLock);
        source = MountSource();
    }
    if (source)
        return source();
    QFile file(QStringLiteral("/proc/self/mountinfo"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return ParseMountInfo(file.readAll());
}

QList<TMountEntry> UserVisibleMounts() {
    QList<TMountEntry> visible;
    QSet<QByteArray> seen;
    for (const TMountEntry& entry : MountedFileSystems())
        if (IsUserVisibleMount(entry) && !seen.contains(entry.MountPoint)) {
            seen.insert(entry.MountPoint);
            visible.append(entry);
        }
    return visible;
}
