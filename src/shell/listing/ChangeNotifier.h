#pragma once
// The process-wide change notifier: controls register for kernel change notifications, each
// control has one watched folder that follows the folder it shows, and three special folders can
// be watched on their own. Changes reach a registered pane on the GUI thread. A watched folder
// that is missing is awaited in the nearest folder above it that exists, and on the mount table
// for a file system not mounted yet.
//
// Delivery: a control that is an IChangeReceiver (the pane) gets ApplyChanges(folder, names,
// overflow) called directly; any other QObject gets its invokable
// "ApplyChanges(QByteArray,QList<QByteArray>,bool)" called (so a view or a test can receive
// without being a pane). Both on the GUI thread, guarded by QPointer: a control destroyed while
// registered is dropped from the lists and from calls already on their way.
#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <atomic>
#include <memory>

#include "shell/items/ShellTypes.h"

// What a registered control implements to hear its changes directly.
class IChangeReceiver {
public:
    virtual ~IChangeReceiver() = default;
    // Names changed in folder (empty list with overflow true: read it anew). An empty list
    // without overflow says the folder's kernel watch has just been put in place: a change made
    // between the folder's read and then was reported to no one. GUI thread.
    virtual void ApplyChanges(const QByteArray& folder, const QList<QByteArray>& names,
                              bool overflow) = 0;
};

class IVirtualChangeNotifier {
public:
    virtual ~IVirtualChangeNotifier() = default;
    virtual void RegisterKernelChangeNotify(QObject* control,
                                            TVirtualKernelNotifyEvents events) = 0;
    virtual void UnRegisterKernelChangeNotify(QObject* control) = 0;
    // Accepted only while at least one control is registered; folder is a shell folder id
    // (0 the desktop folder, 5 the documents folder, 46 the public share folder).
    virtual bool RegisterKernelSpecialFolderWatch(int folderId) = 0;
    // Ignored for a control that is not registered; the empty string watches nothing. Answers
    // whether the control is registered.
    virtual bool NotifyWatchFolder(QObject* control, const QString& folder) = 0;
    // The same with the folder's raw bytes, for names that are not valid UTF-8.
    virtual bool NotifyWatchFolderRaw(QObject* control, const QByteArray& folder) = 0;

    // For tests and the program's own checks.
    virtual bool IsRegistered(QObject* control) const = 0;
    virtual QString WatchedFolder(QObject* control) const = 0;
    virtual QList<int> SpecialFolderWatches() const = 0;
    // Number of kernel watches in place (folders shared by several controls count once).
    virtual int KernelWatchCount() const = 0;
    // Folders watched only because a missing watched folder is awaited in them (the nearest
    // that exists above it), and the watches the kernel refused so far: a missing folder is
    // never tried again on a timer, only when something on its way changes.
    virtual int AwaitingWatchCount() const = 0;
    virtual int FailedWatchCalls() const = 0;
    // Keeps the watching thread off the kernel's event queue (or lets it read again), so that a
    // test can make the queue overflow. WatchingSuspended answers once the thread has stopped
    // reading: changes made after that wait in the kernel.
    virtual void SuspendWatching(bool suspend) = 0;
    virtual bool WatchingSuspended() const = 0;
};

// A counted reference to the single notifier, created on first use (on the GUI thread).
std::shared_ptr<IVirtualChangeNotifier> ChangeNotifier();
// Stops the notifier's threads (bounded wait); run once at process exit. A later
// ChangeNotifier() starts a fresh one.
void FinalizeChangeNotifier();

// Milliseconds the dispatch thread waits after a change (and once more per period in which
// further changes came) before it hands the changes to the panes. Read at each wait.
extern std::atomic<int> VirtualShellNotifyRefreshRate;
