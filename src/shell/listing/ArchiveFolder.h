#pragma once
// An archive's inner folder read as a folder listing's items, so a pane browses into an archive
// through the same model (sorting, columns, selection and views unchanged). Worker threads only.
#include <QByteArray>
#include <atomic>
#include <memory>

#include "shell/listing/FolderReader.h"

class TArchiveListing;

// The listing of the archive file; a recent listing of the same, unchanged file (same inode, size
// and modification time) is reused, so browsing its sub-folders does not read it again.
std::shared_ptr<const TArchiveListing> ListArchiveCached(const QByteArray& archiveFile,
                                                         const std::atomic<bool>* cancel);

// The items of one inner folder ("" for the archive's top) as a final read result: Archive set,
// ErrorText set for a damaged archive or an inner folder that is not there.
TReadResult ReadArchiveFolder(const QByteArray& archiveFile, const QByteArray& innerPath,
                              TNameArena& arena, const std::atomic<bool>& stop);
