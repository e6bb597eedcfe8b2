#pragma once
// Paths as raw bytes: joining, splitting, a free name in a folder, containment. The file
// operation, the trash and the dialogs share them; nothing here decodes a name.
#include <QByteArray>

QByteArray JoinPath(const QByteArray& folder, const QByteArray& name);
QByteArray BaseName(const QByteArray& path);
QByteArray ParentPath(const QByteArray& path);
// "name (2).ext", "name (3).ext", … : the first that does not exist in folder.
QByteArray UniqueNameIn(const QByteArray& folder, const QByteArray& name);
// True when folder is path or lies inside it (after resolving both).
bool IsSameOrInside(const QByteArray& folder, const QByteArray& path);
// True when path is a folder; a link to one counts only with followLinks.
bool IsFolder(const QByteArray& path, bool followLinks = false);
