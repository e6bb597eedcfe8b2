// Executing a pane's item as a double-click does: a folder is browsed, an archive entry is
// extracted and opened, and a link's or desktop entry's target is looked at on a worker before
// it is browsed or opened with its default application.
#include "shell/pane/PanePrivate.h"

#include <QPersistentModelIndex>

#include "shell/items/Launcher.h"
#include "shell/items/MimeTable.h"
#include "shell/pane/PaneViews.h"
#include "shell/ui/ArchiveEntryOpen.h"

void TVirtualExplorerListviewEx::ExecuteNode(PVirtualNode node) {
    const QModelIndex index = D->IndexOf(node);
    if (!index.isValid())
        return;
    const QByteArray path = D->Model->FileSystemPath(node);
    if (path.isEmpty()) {
        // A virtual item (Home, Computer, Trash, a volume) or an archive's entry has no path of
        // its own here.
        if (D->Model->IsFolder(node)) {
            if (const TNamespace* ns = D->Model->Namespace(node))
                D->ChangeFolder(std::make_unique<TNamespace>(*ns), rfCustomPIDL);
        } else if (const auto entry = D->Model->ArchiveEntryOf(node)) {
            const quint64 generation = D->Generation;
            const QPersistentModelIndex near(index);
            OpenArchiveEntry(
                entry->ArchiveFile, entry->InnerPath, this,
                [this](const QByteArray& local) { Q_EMIT OpenRequested(local); },
                [this, generation, near](const QString& error) {
                    if (!error.isEmpty() && generation == D->Generation)
                        D->Views->ShowNotice(error, near);
                });
        }
        return;
    }
    const TVETMiscOptions options = D->Options.VETMiscOptions;
    if (D->Model->IsFolder(node) && !D->Model->IsLink(node) &&
        options.Contains(toBrowseExecuteFolder)) {
        // What the listing read of the folder is all the move needs to know.
        if (const TNamespace* ns = D->Model->Namespace(node))
            D->ChangeFolder(std::make_unique<TNamespace>(*ns), rfCustomPIDL);
        return;
    }
    // Links and desktop entries are looked at on a worker: their targets may sit on a slow mount.
    // Moving on meanwhile stops the look: the old folder's item is no longer the user's intent.
    const quint64 generation = D->Generation;
    const QByteArray name = node->Name();
    // The pane waits for the answer as for a move: busy, and a newer move drops the look.
    D->FolderCheck.Stop();
    D->Asked.reset();
    D->SetChecking(true);
    struct TLook {
        TExecuteTarget Target;
        std::shared_ptr<TNamespace> Folder;  // a folder target, examined
    };
    D->ExecuteCheck.Start(
        this,
        [path](const TWorkJob&) {
            TLook look{ClassifyExecuteTarget(path), nullptr};
            if (look.Target.Kind == TExecuteTarget::ekBrowse)
                if ((look.Folder = TNamespace::FromPath(look.Target.Path)))
                    look.Folder->Examine();
            return look;
        },
        [this, generation, name](const TLook& look) {
            // The wait ends after whatever the answer leads to (a move reads its own folder).
            const std::unique_ptr<TPrivate, void (*)(TPrivate*)> done(
                D.get(), [](TPrivate* d) { d->SetChecking(false); });
            const TExecuteTarget& target = look.Target;
            const QPersistentModelIndex near = D->IndexOfName(name);
            switch (target.Kind) {
                case TExecuteTarget::ekBrowse:
                    if (D->Options.VETMiscOptions.Contains(toBrowseExecuteFolderShortcut)) {
                        if (look.Folder)
                            D->ChangeFolder(std::make_unique<TNamespace>(*look.Folder),
                                            rfCustomPIDL);
                        return;
                    }
                    break;
                case TExecuteTarget::ekFailed:
                    D->Views->ShowNotice(target.Error, near);
                    return;
                case TExecuteTarget::ekOpen:
                    break;
            }
            if (target.Kind == TExecuteTarget::ekOpen &&
                D->Options.VETMiscOptions.Contains(toBrowseExecuteZipFolder) &&
                HasArchiveExtension(name)) {
                // The archive is browsed as a folder: its items come from its listing. The
                // worker found a regular file: no folder on disk.
                TItemAttributes folder;
                folder.Folder = true;
                folder.Mime = MimeTable::Directory;
                folder.FolderOnDisk = false;
                D->ChangeFolder(
                    std::make_unique<TNamespace>(
                        D->Folder->AbsolutePIDL().Appended(TItemIdList::NameItem(name)), folder),
                    rfCustomPIDL);
                return;
            }
            Q_EMIT OpenRequested(target.Path);
            LaunchDefaultApplication(target.Path, this,
                                     [this, generation, near](const QString& error) {
                                         if (!error.isEmpty() && generation == D->Generation)
                                             D->Views->ShowNotice(error, near);
                                     });
        },
        TWorkPriority::Normal);
}
