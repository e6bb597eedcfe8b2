#pragma once
// Renaming one item inside its folder, through the raw bytes of both names. Nothing is ever
// replaced: a name taken meanwhile refuses the rename. The answers are the texts the user sees.
// The disk is reached through the file-system seam, so a hung mount holds only the thread that
// asked (a file operation's worker).
#include <QByteArray>
#include <QString>

// The reason a new name cannot be given at all (empty, ".", "..", a "/"); empty when it can.
QString InvalidNameReason(const QByteArray& newRawName);

// Renames folder/oldName to folder/newName. Answers an empty text when renamed (or when the
// names are the same), else the reason nothing changed. Blocks: call it on a worker.
QString RenameInFolder(const QByteArray& folder, const QByteArray& oldName,
                       const QByteArray& newName);
