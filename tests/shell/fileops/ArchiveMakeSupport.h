#pragma once
// Helpers shared by the extraction and compression tests.
#include <dirent.h>
#include <sys/stat.h>

#include <QByteArray>
#include <QList>
#include <cstring>

// Every name below root (relative paths) that says it is partial: what a finished or cancelled
// operation must never leave behind.
inline QList<QByteArray> PartialNamesIn(const QByteArray& root, const QByteArray& rel = {}) {
    QList<QByteArray> found;
    const QByteArray path = rel.isEmpty() ? root : root + '/' + rel;
    DIR* dir = ::opendir(path.constData());
    if (!dir)
        return found;
    QList<QByteArray> names;
    while (dirent* e = ::readdir(dir))
        if (std::strcmp(e->d_name, ".") && std::strcmp(e->d_name, ".."))
            names.append(e->d_name);
    ::closedir(dir);
    for (const QByteArray& name : names) {
        const QByteArray child = rel.isEmpty() ? name : rel + '/' + name;
        if (name.contains(".part") || name.startsWith(".gridfold-"))
            found.append(child);
        struct stat st {};
        if (::lstat((root + '/' + child).constData(), &st) == 0 && S_ISDIR(st.st_mode))
            found += PartialNamesIn(root, child);
    }
    return found;
}
