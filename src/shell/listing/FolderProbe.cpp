#include "FolderProbe.h"

#include "shell/archive/ArchiveListing.h"
#include "shell/items/ArchivePath.h"
#include "shell/listing/ArchiveFolder.h"

namespace {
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
            const int index = parts ? listing->Find(parts->join('/')) : -1;
            if (index <= 0)
                return probe;
            if (listing->Entries[std::size_t(index)].Kind != aekFolder) {
                probe.Answer = TFolderProbe::fpNotFolder;
                return probe;
            }
        }
    }
    probe.Folder = TNamespace::FromArchivePath(archive);
    if (!probe.Folder)
        return probe;
    probe.Folder->Examine();
    probe.Answer = TFolderProbe::fpFolder;
    return probe;
}
}  // namespace

TFolderProbe ProbeFolder(const TItemIdList& target, bool confirmArchive,
                         const std::atomic<bool>* stop) {
    if (const auto inside = ArchiveOfPIDL(target))
        return ProbeArchive(*inside, confirmArchive, stop);
    TNamespace folder(target);
    folder.Examine();
    if (folder.Folder())
        return ProbeKnownFolder(folder);
    if (folder.FileSystem())
        if (const auto archive = ResolveArchivePath(folder.FileSystemPath()))
            return ProbeArchive(*archive, confirmArchive, stop);
    TFolderProbe probe;
    probe.Answer = folder.Exists() ? TFolderProbe::fpNotFolder : TFolderProbe::fpMissing;
    return probe;
}

TFolderProbe ProbeKnownFolder(const TNamespace& folder) {
    TFolderProbe probe;
    folder.Examine();
    probe.Folder = std::make_unique<TNamespace>(folder);
    probe.Answer = folder.Folder() ? TFolderProbe::fpFolder : TFolderProbe::fpNotFolder;
    return probe;
}
