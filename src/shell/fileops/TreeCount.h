#pragma once
// Walking a tree on disk, links not followed: the names in a folder, and every item at and below
// a path. The file operation counts what it is about to copy and what a full disk left undone
// with it, the trash compares its restore information before and after a step, and the
// Properties window adds up a folder's contents. Blocks on the disk: worker threads only.
#include <sys/stat.h>

#include <QByteArray>
#include <QList>
#include <functional>

// The names in a folder, "." and ".." left out. error, when given, receives errno when the folder
// cannot be read (the list is then empty).
QList<QByteArray> FolderNames(const QByteArray& folder, int* error = nullptr);

// Visits path, when it can be looked at, and then everything below it, depth first; a folder's
// names are read in full (and the folder closed) before its items are visited, and an item that
// cannot be looked at any more is passed over. visit answers whether to go on: false ends the
// walk. Answers false when visit ended it.
using TTreeVisit = std::function<bool(const QByteArray& path, const struct stat& st)>;
bool VisitTree(const QByteArray& path, const TTreeVisit& visit);
