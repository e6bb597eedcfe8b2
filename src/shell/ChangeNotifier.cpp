/*
 * Keeps a registry of the controls that want change notices, together with a list of special
 * folder ids being watched. Each registration maps a QObject pointer to its requested events and
 * the folder it currently watches. Register creates the entry, NotifyWatchFolder sets its folder,
 * and UnRegister removes it. One mutex guards the registry and the special list for every call.
 * ChangeNotifier hands out a lazily created shared instance, and FinalizeChangeNotifier drops it
 * so that the next call starts with an empty registry.
 */
#include "ChangeNotifier.h"

#include <QHash>
#include <QPointer>
#include <mutex>

// Starts at 750. It is atomic so any thread can read or change it without a lock.
std::atomic<int> VirtualShellNotifyRefreshRate{750};

namespace {
class TChangeNotifier : public IVirtualChangeNotifier {
public:
    void RegisterKernelChangeNotify(QObject* control, TVirtualKernelNotifyEvents events) override {
        std::lock_guard lock(Mutex);
        // Registering a control again replaces its events and clears the folder it was watching.
        Controls.insert(control, {events, QString()});
    }
    void UnRegisterKernelChangeNotify(QObject* control) override {
        std::lock_guard lock(Mutex);
        Controls.remove(control);
    }
    bool RegisterKernelSpecialFolderWatch(int folderId) override {
        std::lock_guard lock(Mutex);
        // A special folder is only recorded while at least one control is registered. The same id
        // is never listed twice.
        if (Controls.isEmpty()) return false;
        if (!Special.contains(folderId)) Special.append(folderId);
        return true;
    }
    bool NotifyWatchFolder(QObject* control, const QString& folder) override {
        std::lock_guard lock(Mutex);
        auto it = Controls.find(control);
        // An unregistered control gets no folder. The false result tells the caller so.
        if (it == Controls.end()) return false;
        it->Folder = folder;
        return true;
    }
    bool IsRegistered(QObject* control) const override {
        std::lock_guard lock(Mutex);
        return Controls.contains(control);
    }
    QString WatchedFolder(QObject* control) const override {
        std::lock_guard lock(Mutex);
        // An unregistered control yields the default registration, so the folder comes back empty.
        return Controls.value(control).Folder;
    }
    QList<int> SpecialFolderWatches() const override {
        std::lock_guard lock(Mutex);
        // A copy is returned, so the caller's list cannot change after the lock is released.
        return Special;
    }

private:
    struct TRegistration {
        TVirtualKernelNotifyEvents Events;
        QString Folder;
    };
    mutable std::mutex Mutex;
    QHash<QObject*, TRegistration> Controls;
    QList<int> Special;
};

// Holds the shared instance. Callers that still hold a pointer keep their copy alive after
// FinalizeChangeNotifier resets it.
std::shared_ptr<IVirtualChangeNotifier>& Instance() {
    static std::shared_ptr<IVirtualChangeNotifier> instance;
    return instance;
}
}  // namespace

std::shared_ptr<IVirtualChangeNotifier> ChangeNotifier() {
    // Creates the instance on first use and again after each FinalizeChangeNotifier.
    if (!Instance()) Instance() = std::make_shared<TChangeNotifier>();
    return Instance();
}

void FinalizeChangeNotifier() { Instance().reset(); }
