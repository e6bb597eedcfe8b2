#pragma once
// Files being written under a name that says they are not complete yet: "name.part" (or
// "name (2).part", … when that is taken) in the folder of the final name. Only a complete file,
// written through, is renamed to its final name, so whatever a killed or failed run leaves behind
// is plainly partial by its name, and a later copy of the same item never takes it for finished.
#include <QByteArray>

#include <sys/types.h>

// The suffix that marks a partial file.
inline constexpr char PartialFileSuffix[] = ".part";

// "name.part" for attempt 1, "name (n).part" for attempt n; the name is shortened (its front
// kept) where the suffix would make it longer than a file name may be.
QByteArray PartialFileName(const QByteArray& name, int attempt);

// Creates a new partial file for finalName in the folder dirFd (O_EXCL, no link followed), the
// first free of PartialFileName's names. Answers the descriptor and sets *partName, or -1 with
// errno set.
int CreatePartialFileAt(int dirFd, const QByteArray& finalName, mode_t mode, QByteArray* partName);

// Renames a complete partial file to finalName in the same folder. With replace, a file already
// there is replaced atomically; without, an existing item is never replaced (EEXIST). Answers 0
// or the errno.
int PlacePartialFileAt(int dirFd, const QByteArray& partName, const QByteArray& finalName,
                       bool replace);
