#pragma once
// The look a worker takes at a folder a pane is asked to move to, before the pane moves: whether
// it is there, whether it is a folder, an archive browsed as one or a folder inside an archive.
// What it reads stays in the namespace it answers, so the GUI thread asks the disk nothing more.
#include <QString>
#include <atomic>
#include <memory>

#include "shell/items/ItemIdList.h"
#include "shell/items/Namespace.h"

struct TFolderProbe {
    enum TAnswer {
        fpFolder,
        fpMissing,
        fpNotFolder,
        fpArchiveError,
        // A place on another machine whose volume is not mounted: the pane mounts it (asking
        // what the mount asks) and looks again.
        fpNotMounted,
        // A place on another machine that did not answer as a folder would: RemoteError says why.
        fpRemoteError,
        // The user cancelled a question of the place's mount: the pane stays, and says nothing.
        fpCancelled,
    };
    TAnswer Answer = fpMissing;
    // Examined, with fpFolder; with fpNotMounted the place whose volume is to be mounted.
    std::unique_ptr<TNamespace> Folder;
    QString ArchiveError;  // the archive's own reason, with fpArchiveError
    QString RemoteError;   // GIO's reason, with fpRemoteError
};

// Worker threads only: it waits on the disk, or on the server of a place on another machine
// (looked at through GIO). An archive file or a path into one is taken for the
// archive's folder; with confirmArchive the archive's listing is read first, so that a damaged
// archive or an inner folder that is not there is answered as such instead of entered.
TFolderProbe ProbeFolder(const TItemIdList& target, bool confirmArchive,
                         const std::atomic<bool>* stop);

// Worker threads only. The namespace's own answer once examined: a folder when it is one.
TFolderProbe ProbeKnownFolder(const TNamespace& folder);
