// GIO first: its headers and Qt's keyword macros must not meet.
#include <gio/gio.h>

#include "shell/remote/RemoteWatch.h"

namespace {
void OnChanged(GFileMonitor*, GFile*, GFile*, GFileMonitorEvent, gpointer data) {
    auto* settle = static_cast<QTimer*>(data);
    if (!settle->isActive())
        settle->start();
}
}  // namespace

TRemoteWatch::TRemoteWatch(const QByteArray& uri, QObject* parent) : QObject(parent) {
    Settle.setSingleShot(true);
    Settle.setInterval(SettleMs);
    connect(&Settle, &QTimer::timeout, this, &TRemoteWatch::Changed);
    Asking.Start(
        this,
        [uri](const TWorkJob&) -> std::shared_ptr<void> {
            GFile* file = g_file_new_for_uri(uri.constData());
            // Made on a worker that runs no loop of its own, the monitor tells of changes on the
            // program's main loop: the GUI thread's.
            GFileMonitor* monitor =
                g_file_monitor_directory(file, G_FILE_MONITOR_NONE, nullptr, nullptr);
            g_object_unref(file);
            if (!monitor)
                return nullptr;
            return std::shared_ptr<void>(monitor, [](void* m) {
                g_signal_handlers_disconnect_matched(m, G_SIGNAL_MATCH_FUNC, 0, 0, nullptr,
                                                     reinterpret_cast<gpointer>(OnChanged),
                                                     nullptr);
                g_file_monitor_cancel(G_FILE_MONITOR(m));
                g_object_unref(m);
            });
        },
        [this](std::shared_ptr<void> monitor) {
            Monitor = std::move(monitor);
            if (Monitor)
                g_signal_connect(Monitor.get(), "changed", G_CALLBACK(OnChanged), &Settle);
            Q_EMIT Answered();
        });
}

TRemoteWatch::~TRemoteWatch() {
    Monitor.reset();
}
