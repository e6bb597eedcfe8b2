#pragma once
// Compressing items into a new archive, as the step of a file operation of kind Compress
// ("Compress…"). The archive is written as "name.part" in the target folder and takes its name
// only when complete; a cancel or a failure removes it. A name taken meanwhile is not taken from
// its owner: the archive lands under the first free numbered name ("name (2).zip"). Progress
// counts the items' bytes as they are stored; the archive is never stored in itself when it
// lies among the items. What landed goes into the report's Created and Produced (undo trashes
// it); items left out go into Failed with the reason.
#include <QByteArray>
#include <QList>

#include "shell/archive/ArchiveWriter.h"

class QObject;
class TFileOperation;

// An operation of kind Compress storing items (absolute paths) in targetFolder/archiveName (the
// name with its extension, raw bytes) in the format; not yet started.
TFileOperation* NewCompressOperation(const QList<QByteArray>& items, const QByteArray& targetFolder,
                                     const QByteArray& archiveName, TArchiveFormat format,
                                     QObject* parent = nullptr);
