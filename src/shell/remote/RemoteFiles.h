#pragma once
// Looking at remote places through GIO, on worker threads: GVfs's own protocol, never its FUSE
// path, whose calls hang in the kernel when the server dies. Each call here waits for the
// server; none may run on the GUI thread.
#include <QByteArray>
#include <QString>
#include <atomic>
#include <functional>
#include <vector>

#include "shell/items/RemoteUri.h"

// Why a remote call failed.
struct TRemoteError {
    enum TKind {
        reNone,
        reNotMounted,  // the place's volume must be mounted first
        reMissing,     // no such item
        reNotFolder,   // the item is no folder
        reCancelled,   // stopped by its owner
        reOther,
    };
    TKind Kind = reNone;
    QString Text;  // GIO's reason, for the user
    explicit operator bool() const { return Kind != reNone; }
};

// One item of a remote folder, as a local listing would see it through lstat.
struct TRemoteEntry {
    QByteArray Name;      // raw bytes, as the server has them
    quint32 Mode = 0;     // st_mode: file type and permissions (S_IFLNK for a link)
    bool Folder = false;  // a folder, or a link to one
    bool Link = false;
    bool Hidden = false;
    qint64 Size = 0;
    qint64 MTimeNs = 0;  // nanoseconds since the epoch; 0 when the server gives none
};

// Worker threads only. The item a URI names, following a link; error says why not when there
// is none to give.
TRemoteEntry QueryRemoteItem(const TRemoteUri& uri, TRemoteError& error);

// Worker threads only. Lists a remote folder; batch receives the entries as they come, in
// groups. Answers the error that ended the listing (reNone when it was complete). stop is polled
// between entries; a stopped listing answers reCancelled.
TRemoteError ListRemoteFolder(const TRemoteUri& folder,
                              const std::function<void(std::vector<TRemoteEntry>&)>& batch,
                              const std::atomic<bool>* stop = nullptr);
