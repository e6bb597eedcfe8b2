/*
 * Decides what a target is before a pane moves to it. Archive paths go to ProbeArchive and remote
 * places to ProbeRemote, which asks the server. Anything else is examined as a namespace, and when
 * that is not a folder its file-system path may still resolve to an archive. ProbeKnownFolder asks
 * the server again for remote items and otherwise reuses the namespace's own examination. Every
 * path returns a TFolderProbe whose Answer starts as fpMissing, so a return that sets nothing
 * reports the target as missing.
 */
#include "FolderProbe.h"

#include "shell/archive/ArchiveListing.h"
#include "shell/items/ArchivePath.h"
#include "shell/items/MimeTable.h"
#include "shell/listing/ArchiveFolder.h"
#include "shell/remote/RemoteFiles.h"

namespace {
// Maps each remote error kind to an answer. Only fpNotMounted carries a namespace: the unexamined
// target, which the pane uses to mount the volume.
TFolderProbe ProbeRemote(const TItemIdList& target, const TRemoteUri& place) {
    TFolderProbe probe;
    TRemoteError error;
    const TRemoteEntry entry = QueryRemoteItem(place, error);
    switch (error.Kind) {
        case TRemoteError::reNone:
            break;
        case TRemoteError::reNotMounted:
            probe.Answer = TFolderProbe::fpNotMounted;
            probe.Folder = std::make_unique<TNamespace>(target);
            return probe;
        case TRemoteError::reMissing:
            probe.Answer = TFolderProbe::fpMissing;
            return probe;
        case TRemoteError::reNotFolder:
            probe.Answer = TFolderProbe::fpNotFolder;
            return probe;
        case TRemoteError::reCancelled:
        case TRemoteError::reOther:
            probe.Answer = TFolderProbe::fpRemoteError;
            probe.RemoteError = error.Text;
            return probe;
    }
    // The server answered without error but for an item that is not a folder.
    if (!entry.Folder) {
        probe.Answer = TFolderProbe::fpNotFolder;
        return probe;
    }
    // The namespace is built from these attributes, not examined, so nothing more is asked of the
    // server for it.
    TItemAttributes folder;
    folder.Folder = true;
    folder.Link = entry.Link;
    folder.Mime = MimeTable::Directory;
    folder.FolderOnDisk = false;
    probe.Folder = std::make_unique<TNamespace>(target, folder);
    probe.Answer = TFolderProbe::fpFolder;
    return probe;
}

// With confirm unset, no listing is read and the archive's folder is built directly.
TFolderProbe ProbeArchive(const TArchivePath& archive, bool confirm,
                          const std::atomic<bool>* stop) {
    TFolderProbe probe;
    if (confirm) {
        const auto listing = ListArchiveCached(archive.ArchiveFile, stop);
        if (!listing->Ok()) {
            probe.Answer = TFolderProbe::fpArchiveError;
            probe.ArchiveError = listing->Error;
            return probe;
        }
        if (!archive.InnerPath.isEmpty()) {
            const auto parts = NormalizeArchiveEntryPath(archive.InnerPath);
            // A path that does not normalize gives -1, so it is handled like an entry the listing
            // lacks.
            const int index = parts ? listing->Find(parts->join('/')) : -1;
            // Any index of 0 or less returns with Answer still at its default fpMissing.
            if (index <= 0)
                return probe;
            if (listing->Entries[std::size_t(index)].Kind != aekFolder) {
                probe.Answer = TFolderProbe::fpNotFolder;
                return probe;
            }
        }
    }
    // FromArchivePath may give no namespace; the probe then stays fpMissing.
    probe.Folder = TNamespace::FromArchivePath(archive);
    if (!probe.Folder)
        return probe;
    // Examined here, on the worker, so the pane reads the answer without touching the disk.
    probe.Folder->Examine();
    probe.Answer = TFolderProbe::fpFolder;
    return probe;
}
}  // namespace

// Order matters: item ids that already point into an archive or at a remote place are routed
// before any namespace is examined. A file-system path is tried as an archive only after it failed
// to be a folder.
TFolderProbe ProbeFolder(const TItemIdList& target, bool confirmArchive,
                         const std::atomic<bool>* stop) {
    if (const auto inside = ArchiveOfPIDL(target))
        return ProbeArchive(*inside, confirmArchive, stop);
    if (const auto place = RemoteOfPIDL(target))
        return ProbeRemote(target, *place);
    TNamespace folder(target);
    folder.Examine();
    if (folder.Folder())
        return ProbeKnownFolder(folder);
    if (folder.FileSystem())
        if (const auto archive = ResolveArchivePath(folder.FileSystemPath()))
            return ProbeArchive(*archive, confirmArchive, stop);
    TFolderProbe probe;
    // A target that exists but is neither a folder nor an archive is fpNotFolder; otherwise
    // fpMissing.
    probe.Answer = folder.Exists() ? TFolderProbe::fpNotFolder : TFolderProbe::fpMissing;
    return probe;
}

// Unlike ProbeFolder, no archive resolution is tried here: a non-folder namespace answers
// fpNotFolder.
TFolderProbe ProbeKnownFolder(const TNamespace& folder) {
    // What a listing knows of a remote item may be old: the server is asked again.
    if (const auto place = RemoteOfPIDL(folder.AbsolutePIDL()))
        return ProbeRemote(folder.AbsolutePIDL(), *place);
    TFolderProbe probe;
    folder.Examine();
    probe.Folder = std::make_unique<TNamespace>(folder);
    probe.Answer = folder.Folder() ? TFolderProbe::fpFolder : TFolderProbe::fpNotFolder;
    return probe;
}
