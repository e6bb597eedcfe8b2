// Places handed in from outside, shown in the panes.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>

#include <QPointer>

#include "app/MainImpl.h"
#include "shell/items/Namespace.h"
#include "shell/items/RawPaths.h"
#include "shell/listing/FolderProbe.h"
#include "shell/ui/PropertiesDialog.h"
#include "toolkit/base/FileNameCodec.h"

namespace {
QString Shown(const QByteArray& path) {
    return DisplayFileName(path);
}

QString CannotOpen(const QString& place, const QString& reason) {
    return QStringLiteral("Cannot open \u201C%1\u201D: %2").arg(place, reason);
}

// A place on another machine: the pane looks at it (mounting its volume, with the mount's
// questions, when needed) and moves there. A folder opens; a file opens its folder with the file
// selected; a place that cannot be reached leaves the pane where it is with the reason in its
// status line, and a login the user cancelled leaves the pane as it was.
void ShowRemotePlace(const TPlace& place, TVirtualExplorerListviewEx* pane) {
    const std::optional<TRemoteUri> remote = ParseRemoteUri(place.Path);
    if (!remote)
        return;
    QPointer<TVirtualExplorerListviewEx> guard(pane);
    pane->BrowseTo(PIDLOfRemote(*remote), [guard, remote](const TFolderProbe& probe) {
        if (!guard)
            return;
        const QString shown = remote->Typable();
        switch (probe.Answer) {
            case TFolderProbe::fpFolder:
            case TFolderProbe::fpCancelled:
                return;
            case TFolderProbe::fpNotFolder:
                if (!remote->IsRoot()) {
                    const TItemIdList folder = PIDLOfRemote(remote->Parent());
                    TPanePosition position;
                    position.SelectionParent = folder;
                    position.Selected = {
                        TItemIdList().Appended(TItemIdList::NameItem(remote->Names.last()))};
                    position.Focused = folder.Appended(TItemIdList::NameItem(remote->Names.last()));
                    guard->BrowseTo(folder);
                    guard->RestorePosition(position);
                    return;
                }
                guard->ShowPlaceError(CannotOpen(shown, QStringLiteral("Not a directory")), shown);
                return;
            case TFolderProbe::fpMissing:
                guard->ShowPlaceError(
                    CannotOpen(shown, QStringLiteral("No such file or directory")), shown);
                return;
            case TFolderProbe::fpArchiveError:
            case TFolderProbe::fpNotMounted:
            case TFolderProbe::fpRemoteError:
                guard->ShowPlaceError(CannotOpen(shown, probe.RemoteError), shown);
                return;
        }
    });
}

// Empty when the folder can be listed, else why not.
QString FolderRefusal(const QByteArray& path) {
    const int fd = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return ErrnoText(errno);
    ::close(fd);
    return QString();
}
}  // namespace

void TMain::ShowPlaceInPane(const TPlace& place, TVirtualExplorerListviewEx* pane) {
    switch (place.Kind) {
        case TPlace::pkTrash:
            pane->BrowseTo(TrashParsingName);
            return;
        case TPlace::pkUnsupported:
            pane->ShowPlaceError(
                CannotOpen(place.Given, QStringLiteral("only local folders, the Trash and sftp, "
                                                       "smb, ftp, dav and davs places open here.")),
                place.Given);
            return;
        case TPlace::pkRemote:
            ShowRemotePlace(place, pane);
            return;
        case TPlace::pkInvalid:
            pane->ShowPlaceError(
                CannotOpen(place.Given, QStringLiteral("it is not a valid address.")), place.Given);
            return;
        case TPlace::pkPath:
            break;
    }
    struct stat st;
    if (::stat(place.Path.constData(), &st) != 0) {
        pane->ShowPlaceError(CannotOpen(Shown(place.Path), ErrnoText(errno)), Shown(place.Path));
        return;
    }
    if (S_ISDIR(st.st_mode)) {
        if (const QString refusal = FolderRefusal(place.Path); !refusal.isEmpty())
            pane->ShowPlaceError(CannotOpen(Shown(place.Path), refusal), Shown(place.Path));
        else
            pane->BrowseToSelecting(place.Path, {});
        return;
    }
    // A file, an archive among them: its folder, with the item selected.
    const QByteArray folder = ParentPath(place.Path);
    if (const QString refusal = FolderRefusal(folder); !refusal.isEmpty()) {
        pane->ShowPlaceError(CannotOpen(Shown(folder), refusal), Shown(place.Path));
        return;
    }
    pane->BrowseToSelecting(folder, {BaseName(place.Path)});
}

QList<TPlace> TMain::ShowPlaces(const QList<TPlace>& places, TVirtualExplorerListviewEx* first) {
    const std::vector<TVirtualExplorerListviewEx*> panes = FollowingPanes(first);
    QList<TPlace> dropped;
    for (qsizetype i = 0; i < places.size(); ++i) {
        if (std::size_t(i) < panes.size())
            ShowPlaceInPane(places[i], panes[std::size_t(i)]);
        else
            dropped.append(places[i]);
    }
    return dropped;
}

QList<TPlace> TMain::ShowItemsInPanes(const QList<TPlace>& items,
                                      TVirtualExplorerListviewEx* first) {
    // Items of one folder share its pane; everything else takes a pane of its own.
    struct TGroup {
        TPlace Place;  // the folder, or the place itself when it is no item on disk
        QList<QByteArray> Names;
        QByteArray FirstItem;
    };
    QList<TGroup> groups;
    for (const TPlace& item : items) {
        if (item.Kind != TPlace::pkPath || item.Path == "/") {
            groups.append({item, {}, {}});
            continue;
        }
        const QByteArray folder = ParentPath(item.Path);
        auto same = std::find_if(groups.begin(), groups.end(), [&](const TGroup& g) {
            return g.Place.Kind == TPlace::pkPath && !g.FirstItem.isEmpty() &&
                   g.Place.Path == folder;
        });
        if (same == groups.end()) {
            TPlace place;
            place.Kind = TPlace::pkPath;
            place.Path = folder;
            groups.append({place, {}, item.Path});
            same = groups.end() - 1;
        }
        struct stat st;
        if (::lstat(item.Path.constData(), &st) == 0)
            same->Names.append(BaseName(item.Path));
    }
    const std::vector<TVirtualExplorerListviewEx*> panes = FollowingPanes(first);
    QList<TPlace> dropped;
    for (qsizetype i = 0; i < groups.size(); ++i) {
        const TGroup& group = groups[i];
        if (std::size_t(i) >= panes.size()) {
            dropped.append(group.Place);
            continue;
        }
        TVirtualExplorerListviewEx* pane = panes[std::size_t(i)];
        if (group.FirstItem.isEmpty()) {
            ShowPlaceInPane(group.Place, pane);
        } else if (group.Names.isEmpty()) {
            // None of the folder's items is there: the pane names the first one and why.
            TPlace missing;
            missing.Kind = TPlace::pkPath;
            missing.Path = group.FirstItem;
            ShowPlaceInPane(missing, pane);
        } else if (const QString refusal = FolderRefusal(group.Place.Path); !refusal.isEmpty()) {
            pane->ShowPlaceError(CannotOpen(Shown(group.Place.Path), refusal),
                                 Shown(group.Place.Path));
        } else {
            pane->BrowseToSelecting(group.Place.Path, group.Names);
        }
    }
    return dropped;
}

void TMain::ShowItemProperties(const QList<TPlace>& items) {
    QList<QByteArray> paths;
    for (const TPlace& item : items)
        if (item.Kind == TPlace::pkPath)
            paths.append(item.Path);
    if (!paths.isEmpty())
        ShowProperties(paths, this);
}
