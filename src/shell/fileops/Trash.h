#pragma once
// Moving to the freedesktop.org trash, with the checks that the step really happened. Trashing
// itself goes through GIO; listing, restoring and emptying work on the trash folders directly
// (TrashLocations.h), because GIO's trash:// location needs a gvfs daemon that a plain session
// may not have.
#include <QString>

#include "shell/items/TrashLocations.h"

// Moves path to the trash through GIO, then checks that it left its place and that its restore
// information is there and sound; when the information is missing or empty the item is put back
// (nothing may sit in the trash that cannot be restored). Answers an error text, empty on success;
// trashedAs, when given, receives where the item now lies in the trash's "files" folder.
QString MoveToTrashChecked(const QByteArray& path, QByteArray* trashedAs = nullptr);
