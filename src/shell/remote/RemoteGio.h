#pragma once
// Helpers for the remote room's GIO calls. Include before any Qt header: GIO's headers and Qt's
// keyword macros must not meet.
#include <gio/gio.h>

#include <memory>

#include "shell/remote/RemoteFiles.h"

struct TGioUnref {
    void operator()(gpointer object) const {
        if (object)
            g_object_unref(object);
    }
};
// Owns one reference to a GObject.
template <class T>
using TGioRef = std::unique_ptr<T, TGioUnref>;

// The kind and text of a GIO failure (none for null).
TRemoteError RemoteErrorOf(const GError* error);
