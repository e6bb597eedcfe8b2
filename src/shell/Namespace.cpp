/*
 * Maps shell items to POSIX paths: each item of the absolute list is one path component below "/",
 * and the empty list is the desktop, which has no path. The attribute queries call stat or lstat
 * on every call and keep nothing between calls.
 */
#include "Namespace.h"

#include <QFile>
#include <QFileInfo>
#include <sys/stat.h>

// First form: items are the path's components below "/"; the desktop is the empty list.

TNamespace::TNamespace(TItemIdList absolute) : Absolute(std::move(absolute)) {}

std::unique_ptr<TNamespace> TNamespace::Desktop() { return std::make_unique<TNamespace>(TItemIdList()); }

std::unique_ptr<TNamespace> TNamespace::FromParsingName(const QString& name) {
    // Relative names answer null. Empty components are dropped, so "/usr//lib/" gives the items
    // "usr" and "lib", and "/" gives the empty list, the desktop.
    if (!name.startsWith(u'/')) return nullptr;
    TItemIdList list;
    for (const QByteArray& part : QFile::encodeName(name).split('/'))
        if (!part.isEmpty()) list.Items.append(part);
    return std::make_unique<TNamespace>(list);
}

QByteArray TNamespace::FileSystemPath() const {
    if (Absolute.IsEmpty()) return QByteArray();
    QByteArray path;
    // Each component is prefixed with '/', so the items "usr" and "lib" give "/usr/lib".
    for (const QByteArray& part : Absolute.Items) path += '/' + part;
    return path;
}

QString TNamespace::GetNameForParsing() const { return QFile::decodeName(FileSystemPath()); }
QString TNamespace::GetNameInFolder() const {
    return Absolute.IsEmpty() ? QStringLiteral("Desktop") : QFile::decodeName(Absolute.Items.last());
}
bool TNamespace::FileSystem() const { return !Absolute.IsEmpty(); }
bool TNamespace::Folder() const {
    struct stat st;
    // The desktop counts as a folder without any stat. stat follows links, so a link to a
    // directory is a folder.
    return Absolute.IsEmpty() || (::stat(FileSystemPath().constData(), &st) == 0 && S_ISDIR(st.st_mode));
}
bool TNamespace::Link() const {
    struct stat st;
    // lstat looks at the entry itself. For the desktop the path is empty, so lstat fails and the
    // answer is false.
    return ::lstat(FileSystemPath().constData(), &st) == 0 && S_ISLNK(st.st_mode);
}
// Hidden means only that the last name starts with a dot.
bool TNamespace::Hidden() const { return !Absolute.IsEmpty() && Absolute.Items.last().startsWith('.'); }
QString TNamespace::TypeName() const { return Folder() ? QStringLiteral("Folder") : QStringLiteral("File"); }
QIcon TNamespace::Icon() const { return QIcon(); }
std::unique_ptr<TNamespace> TNamespace::Parent() const {
    if (Absolute.IsEmpty()) return nullptr;
    return std::make_unique<TNamespace>(Absolute.Parent());
}

// Follows symbolic links, so a link to a directory counts as one.
bool DirExistsW(const QString& name) {
    if (name.isEmpty()) return false;
    struct stat st;
    return ::stat(QFile::encodeName(name).constData(), &st) == 0 && S_ISDIR(st.st_mode);
}
