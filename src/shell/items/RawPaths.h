#pragma once
// Paths as raw bytes: joining, splitting, normalising, a free name in a folder, containment, and
// the small answers about an item every room asks (is it there, what does an errno say). Nothing
// here decodes a name.
#include <QByteArray>
#include <QString>

QByteArray JoinPath(const QByteArray& folder, const QByteArray& name);
// The last name of a path and the folder holding it; trailing slashes are ignored ("/a/b/" is b
// in /a). The root's parent is the root, its name empty.
QByteArray BaseName(const QByteArray& path);
QByteArray ParentPath(const QByteArray& path);
// Lexically normalised absolute path: no ".", "..", "//" or trailing "/" (except "/" itself);
// ".." above the root stays at the root. Answers empty for a relative path.
QByteArray NormalizePath(const QByteArray& path);
// "name (2).ext", "name (3).ext", … : the first that does not exist in folder.
QByteArray UniqueNameIn(const QByteArray& folder, const QByteArray& name);
// True when folder is path or lies inside it (after resolving both).
bool IsSameOrInside(const QByteArray& folder, const QByteArray& path);
// True when path is a folder; a link to one counts only with followLinks.
bool IsFolder(const QByteArray& path, bool followLinks = false);
// True when something (a dangling link too) stands at path. Through the file-system seam: it
// waits as long as the mount behind the path takes, so the GUI thread asks it only of paths it
// has just made or been given.
bool PathExists(const QByteArray& path);
// The system's text for an errno value, in the locale's encoding.
QString ErrnoText(int error);
