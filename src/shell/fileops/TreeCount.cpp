/*
 * Lists a folder's entries with opendir and readdir, and walks a tree depth first with lstat,
 * handing each item and its stat to a callback.
 */
#include "TreeCount.h"

#include <dirent.h>

#include <cerrno>
#include <cstring>

#include "shell/items/RawPaths.h"

QList<QByteArray> FolderNames(const QByteArray& folder, int* error) {
    QList<QByteArray> names;
    DIR* dir = ::opendir(folder.constData());
    if (!dir) {
        if (error)
            *error = errno;
        return names;
    }
    // Names come in readdir's order, unsorted; error is left untouched when the folder opens.
    while (dirent* e = ::readdir(dir)) {
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0)
            continue;
        names.append(QByteArray(e->d_name));
    }
    ::closedir(dir);
    return names;
}

bool VisitTree(const QByteArray& path, const TTreeVisit& visit) {
    struct stat st;
    // An item that vanished or cannot be looked at is skipped and the walk goes on.
    if (::lstat(path.constData(), &st) != 0)
        return true;
    if (!visit(path, st))
        return false;
    if (!S_ISDIR(st.st_mode))
        return true;
    // FolderNames closes each folder before the recursion, so at most one is open at a time; an
    // unreadable folder simply has no children.
    for (const QByteArray& name : FolderNames(path))
        if (!VisitTree(JoinPath(path, name), visit))
            return false;
    return true;
}
