#pragma once
// The trash's steps of a file operation, on its worker: an item moved to the trash (and checked
// to have arrived with its restore information), a trashed item put back where it came from
// (its folder made again when gone, across file systems by a copy), and every trash emptied, each
// item's restore information going with it.
#include <QByteArray>

#include "shell/fileops/CopyEngine.h"

TCopyEngine::TStep TrashItem(TCopyEngine& engine, const QByteArray& path, QByteArray* trashedAs);
TCopyEngine::TStep RestoreItem(TCopyEngine& engine, const QByteArray& trashed, QByteArray* created);
void EmptyTrashes(TCopyEngine& engine);
