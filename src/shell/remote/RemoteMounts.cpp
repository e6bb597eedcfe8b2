// GIO first: its headers and Qt's keyword macros must not meet.
#include <gio/gio.h>

#include "shell/remote/RemoteMounts.h"

#include <mutex>

#include "shell/items/RemoteUri.h"

namespace {
// Guards Seen. Refresh writes it on the GUI thread, and Current copies it on any thread.
std::mutex SeenLock;
QList<TRemoteMountEntry>& Seen() {
    static QList<TRemoteMountEntry> seen;
    return seen;
}

// Called from GLib. The queued call makes Refresh run later through the object's Qt event loop,
// not inside the GLib signal.
void OnMountsChanged(GVolumeMonitor*, GMount*, gpointer data) {
    QMetaObject::invokeMethod(static_cast<QObject*>(data), "Changed", Qt::QueuedConnection);
}
}  // namespace

TRemoteMounts& TRemoteMounts::Instance() {
    // Never deleted, so the GLib handlers holding its address stay valid for the program's life.
    static TRemoteMounts* mounts = new TRemoteMounts();
    return *mounts;
}

TRemoteMounts::TRemoteMounts() {
    // The monitor lives as long as the program: it is never given back.
    GVolumeMonitor* monitor = g_volume_monitor_get();
    for (const char* signal : {"mount-added", "mount-removed", "mount-changed"})
        g_signal_connect(monitor, signal, G_CALLBACK(OnMountsChanged), this);
    connect(this, &TRemoteMounts::Changed, this, &TRemoteMounts::Refresh);
    Refresh();
}

// Rebuilds the list from every current mount, keeping only those whose root URI ParseRemoteUri
// accepts. Root is taken with the place's names cleared.
void TRemoteMounts::Refresh() {
    QList<TRemoteMountEntry> found;
    GVolumeMonitor* monitor = g_volume_monitor_get();
    GList* mounts = g_volume_monitor_get_mounts(monitor);
    for (GList* item = mounts; item; item = item->next) {
        GMount* mount = G_MOUNT(item->data);
        GFile* root = g_mount_get_root(mount);
        char* uri = g_file_get_uri(root);
        const std::optional<TRemoteUri> place = uri ? ParseRemoteUri(uri) : std::nullopt;
        if (place) {
            char* name = g_mount_get_name(mount);
            TRemoteUri rootOnly = *place;
            rootOnly.Names.clear();
            found.append({rootOnly.Root(), place->Uri(), QString::fromUtf8(name)});
            g_free(name);
        }
        g_free(uri);
        g_object_unref(root);
    }
    g_list_free_full(mounts, g_object_unref);
    // Gives back the reference that g_volume_monitor_get took.
    g_object_unref(monitor);
    // The lock is held only for the swap, not while GIO is asked.
    std::lock_guard lock(SeenLock);
    Seen() = std::move(found);
}

QList<TRemoteMountEntry> TRemoteMounts::Current() {
    std::lock_guard lock(SeenLock);
    return Seen();
}
