/*
 * Maps item identifier lists to what they name: a path on disk (PathOfPIDL), a place on another
 * machine (RemoteOfPIDL) or a path inside an archive (ArchiveOfPIDL), and builds lists from paths,
 * parsing names and root folders. TNamespace wraps one absolute list and reads the item's
 * attributes lazily into Known, reaching the disk only through FileSystemCalls.
 * RememberFolderAnswer leaves an examined folder's answer in a short shared queue, and DirExistsW
 * takes a matching answer from there before it asks the disk.
 */
#include "Namespace.h"

#include <sys/stat.h>
#include <QDir>
#include <QFile>
#include <deque>
#include <mutex>
#include <utility>

#include "shell/items/FileSystemCalls.h"
#include "shell/items/MimeTable.h"
#include "shell/items/RawPaths.h"
#include "shell/items/ShellPaths.h"
#include "toolkit/base/FileNameCodec.h"

namespace {
TItemKind KindAt(const TItemIdList& list, int i) {
    return TItemIdList::KindOf(list.Item(i));
}

// Answers namespaces left for DirExistsW, each taken once. A few: one per folder change under
// way; those no handler took (a pane without one) go oldest first.
constexpr std::size_t MaxFolderAnswers = 16;
// Guards the answer queue, which every thread shares.
std::mutex FolderAnswersLock;
std::deque<std::pair<QString, bool>>& FolderAnswers() {
    static std::deque<std::pair<QString, bool>> answers;
    return answers;
}

// An empty path answers false without any call; Stat follows links, so a link to a folder counts.
bool FolderOnDiskAt(const QByteArray& path) {
    struct stat st;
    return !path.isEmpty() && FileSystemCalls().Stat(path.constData(), &st) == 0 &&
           S_ISDIR(st.st_mode);
}
}  // namespace

// A list with no path answers empty. Examples: [Home, f "docs"] gives the home folder plus
// "/docs"; [Computer, Root, f "etc"] gives "/etc"; Trash or Computer alone gives empty, being
// virtual; [Trash, x "<trash>/files/a", f "b"] gives that payload plus "/b".
QByteArray PathOfPIDL(const TItemIdList& absolute) {
    if (absolute.IsEmpty())
        return ShellPaths::Desktop();
    QByteArray path;
    int first = 1;
    switch (KindAt(absolute, 0)) {
        case TItemKind::Home:
            path = ShellPaths::Home();
            break;
        case TItemKind::Trash:
            if (absolute.Count() == 1)
                return QByteArray();
            if (KindAt(absolute, 1) == TItemKind::TrashedItem) {
                path = TItemIdList::PayloadOf(absolute.Item(1));
                first = 2;
                break;
            }
            path = ShellPaths::TrashFiles();
            break;
        case TItemKind::Name:
            path = ShellPaths::Desktop();
            // A list that starts with a name is relative to the desktop folder, so its first item
            // is joined too.
            first = 0;
            break;
        case TItemKind::Computer:
            if (absolute.Count() == 1)
                return QByteArray();
            if (KindAt(absolute, 1) == TItemKind::Root)
                path = "/";
            else if (KindAt(absolute, 1) == TItemKind::Mount)
                path = TItemIdList::PayloadOf(absolute.Item(1));
            else
                return QByteArray();
            first = 2;
            break;
        default:
            return QByteArray();
    }
    for (int i = first; i < absolute.Count(); ++i) {
        // Any item other than a name past the start, such as an archive entry or a search's
        // results, leaves the list with no path.
        if (KindAt(absolute, i) != TItemKind::Name)
            return QByteArray();
        // Keeps a single slash after "/" or after a mount point given with a trailing slash.
        if (!path.endsWith('/'))
            path += '/';
        path += TItemIdList::PayloadOf(absolute.Item(i));
    }
    return path;
}

std::optional<TRemoteUri> RemoteOfPIDL(const TItemIdList& absolute) {
    if (absolute.Count() < 2 || KindAt(absolute, 0) != TItemKind::Computer ||
        KindAt(absolute, 1) != TItemKind::Remote)
        return std::nullopt;
    std::optional<TRemoteUri> place = ParseRemoteRoot(TItemIdList::PayloadOf(absolute.Item(1)));
    if (!place)
        return std::nullopt;
    // Names are checked again here, so a list built in code is held to the rule FromBytes applies
    // to read ones.
    for (int i = 2; i < absolute.Count(); ++i) {
        const QByteArray name = TItemIdList::PayloadOf(absolute.Item(i));
        if (KindAt(absolute, i) != TItemKind::Name || !TItemIdList::IsValidName(name))
            return std::nullopt;
        place->Names.append(name);
    }
    return place;
}

// The inverse of RemoteOfPIDL: [Computer, Remote root] and then one name item for each name.
TItemIdList PIDLOfRemote(const TRemoteUri& place) {
    TItemIdList list;
    list.Items.append(TItemIdList::MakeItem(TItemKind::Computer));
    list.Items.append(TItemIdList::MakeItem(TItemKind::Remote, place.Root()));
    for (const QByteArray& name : place.Names) list.Items.append(TItemIdList::NameItem(name));
    return list;
}

// The first archive entry splits the list; when there is none, or it comes first (a list relative
// to an archive folder), there is no archive path. [Computer, Root, f "tmp", f "x.zip", a "d", a
// "e.txt"] gives ArchiveFile "/tmp/x.zip" and InnerPath "d/e.txt".
std::optional<TArchivePath> ArchiveOfPIDL(const TItemIdList& absolute) {
    int first = -1;
    for (int i = 0; i < absolute.Count() && first < 0; ++i)
        if (KindAt(absolute, i) == TItemKind::ArchiveEntry)
            first = i;
    if (first <= 0)
        return std::nullopt;
    TItemIdList file;
    for (int i = 0; i < first; ++i) file.Items.append(absolute.Item(i));
    TArchivePath result;
    result.ArchiveFile = PathOfPIDL(file);
    // The archive must be a file named by a name item and with a real path; an entry after Trash
    // or Computer alone is refused.
    if (result.ArchiveFile.isEmpty() || KindAt(absolute, first - 1) != TItemKind::Name)
        return std::nullopt;
    for (int i = first; i < absolute.Count(); ++i) {
        const QByteArray& item = absolute.Item(i);
        if (TItemIdList::KindOf(item) != TItemKind::ArchiveEntry ||
            !TItemIdList::IsValidName(TItemIdList::PayloadOf(item)))
            return std::nullopt;
        if (!result.InnerPath.isEmpty())
            result.InnerPath += '/';
        result.InnerPath += TItemIdList::PayloadOf(item);
    }
    return result;
}

TNamespace::TNamespace(TItemIdList absolute) : Absolute(std::move(absolute)) {}
// Known is taken as given except for FolderOnDisk, which the code below clears for items inside
// archives and for those with no path.
TNamespace::TNamespace(TItemIdList absolute, const TItemAttributes& known)
    : Absolute(std::move(absolute)), Known(known) {
    // Items inside an archive and virtual folders are no folders on disk, whatever was given.
    if (Known->FolderOnDisk && (InArchive() || !FileSystem()))
        Known->FolderOnDisk = false;
}

std::unique_ptr<TNamespace> TNamespace::Desktop() {
    return std::make_unique<TNamespace>(TItemIdList());
}

// An empty normalized path answers null, and the desktop's own folder gives the empty list. Every
// other path is spelled under Computer and Root, even inside home: "/home/u/x" becomes [Computer,
// Root, f "home", f "u", f "x"].
std::unique_ptr<TNamespace> TNamespace::FromPath(const QByteArray& rawAbsolutePath) {
    const QByteArray path = NormalizePath(rawAbsolutePath);
    if (path.isEmpty())
        return nullptr;
    if (path == NormalizePath(ShellPaths::Desktop()))
        return Desktop();
    TItemIdList list;
    list.Items.append(TItemIdList::MakeItem(TItemKind::Computer));
    list.Items.append(TItemIdList::MakeItem(TItemKind::Root));
    for (const QByteArray& part : path.split('/'))
        if (!part.isEmpty())
            list.Items.append(TItemIdList::NameItem(part));
    return std::make_unique<TNamespace>(list);
}

std::unique_ptr<TNamespace> TNamespace::FromArchivePath(const TArchivePath& path) {
    auto file = FromPath(path.ArchiveFile);
    // The desktop's folder is no archive file, so an archive there is refused.
    if (!file || file->IsDesktop())
        return nullptr;
    TItemIdList list = file->AbsolutePIDL();
    // Empty parts are skipped, so "d//e" gives two entries; a part such as ".." refuses the whole
    // path.
    for (const QByteArray& part : path.InnerPath.split('/')) {
        if (part.isEmpty())
            continue;
        if (!TItemIdList::IsValidName(part))
            return nullptr;
        list.Items.append(TItemIdList::MakeItem(TItemKind::ArchiveEntry, part));
    }
    // The attributes are given in advance so that the archive folder is never looked up on disk.
    TItemAttributes folder;
    folder.Folder = true;
    folder.Mime = MimeTable::Directory;
    return std::make_unique<TNamespace>(list, folder);
}

// Tried in this order: the two fixed names, a remote URI, "~" expansion, then absolute paths only.
// "~/x" becomes the home folder plus "/x"; a relative "docs" answers null.
std::unique_ptr<TNamespace> TNamespace::FromParsingName(const QString& name) {
    if (name == ComputerParsingName)
        return std::make_unique<TNamespace>(
            TItemIdList().Appended(TItemIdList::MakeItem(TItemKind::Computer)));
    if (name == TrashParsingName)
        return std::make_unique<TNamespace>(
            TItemIdList().Appended(TItemIdList::MakeItem(TItemKind::Trash)));
    QByteArray raw = EncodeFileName(name);
    if (LooksLikeRemoteUri(raw)) {
        const std::optional<TRemoteUri> place = ParseRemoteUri(raw);
        return place ? std::make_unique<TNamespace>(PIDLOfRemote(*place)) : nullptr;
    }
    if (raw == "~" || raw.startsWith("~/"))
        raw = ShellPaths::Home() + raw.mid(1);
    if (!raw.startsWith('/'))
        return nullptr;
    return FromPath(raw);
}

std::unique_ptr<TNamespace> TNamespace::FromRootFolder(TRootFolder kind) {
    QByteArray path;
    switch (kind) {
        case rfDesktop:
            return Desktop();
        case rfDrives:
            return std::make_unique<TNamespace>(
                TItemIdList().Appended(TItemIdList::MakeItem(TItemKind::Computer)));
        case rfBitBucket:
            return std::make_unique<TNamespace>(
                TItemIdList().Appended(TItemIdList::MakeItem(TItemKind::Trash)));
        case rfPersonal:
        case rfCommonDocuments:
            path = ShellPaths::Documents();
            break;
        case rfMyPictures:
            path = ShellPaths::Pictures();
            break;
        case rfTemplate:
        case rfCommonTemplates:
            path = ShellPaths::Templates();
            break;
        case rfProfile:
            path = ShellPaths::Home();
            break;
        case rfDesktopDirectory:
        case rfCommonDesktopDirectory:
            path = ShellPaths::Desktop();
            break;
        default:
            return Desktop();
    }
    // A root folder that is missing on disk falls back to the desktop, as does every kind not
    // listed.
    if (!FolderOnDiskAt(path))
        return Desktop();
    return FromPath(path);
}

QByteArray TNamespace::FileSystemPath() const {
    return PathOfPIDL(Absolute);
}

// Results of a search are named by the folder searched; the other cases give texts that
// FromParsingName reads back into a list.
QString TNamespace::GetNameForParsing() const {
    if (IsSearchResults())
        return Parent()->GetNameForParsing();
    if (IsComputer())
        return ComputerParsingName;
    if (IsTrash())
        return TrashParsingName;
    if (const auto inside = ArchiveOfPIDL(Absolute))
        return DecodeFileName(ArchivePathJoin(*inside));
    if (const auto place = RemoteOfPIDL(Absolute))
        return QString::fromLatin1(place->Uri());
    return DecodeFileName(FileSystemPath());
}

bool TNamespace::IsRemote() const {
    return Absolute.Count() >= 2 && KindAt(Absolute, 0) == TItemKind::Computer &&
           KindAt(Absolute, 1) == TItemKind::Remote;
}

bool TNamespace::InArchive() const {
    return ArchiveOfPIDL(Absolute).has_value();
}

bool TNamespace::IsComputer() const {
    return Absolute.Count() == 1 && KindAt(Absolute, 0) == TItemKind::Computer;
}
bool TNamespace::IsSearchResults() const {
    return !Absolute.IsEmpty() &&
           KindAt(Absolute, Absolute.Count() - 1) == TItemKind::SearchResults;
}

// The serial is stored as decimal text: 42 gives the payload "42".
TItemIdList SearchResultsPIDL(const TItemIdList& folderSearched, quint64 serial) {
    return folderSearched.Appended(
        TItemIdList::MakeItem(TItemKind::SearchResults, QByteArray::number(serial)));
}

bool TNamespace::IsTrash() const {
    return Absolute.Count() == 1 && KindAt(Absolute, 0) == TItemKind::Trash;
}

QString TNamespace::GetNameInFolder() const {
    if (Absolute.IsEmpty())
        return QStringLiteral("Desktop");
    const QByteArray& last = Absolute.Item(Absolute.Count() - 1);
    switch (TItemIdList::KindOf(last)) {
        case TItemKind::Home:
            return QStringLiteral("Home");
        case TItemKind::Computer:
            return QStringLiteral("Computer");
        case TItemKind::Trash:
            return QStringLiteral("Trash");
        case TItemKind::Root:
            return QStringLiteral("File System");
        case TItemKind::Mount: {
            const QByteArray point = TItemIdList::PayloadOf(last);
            return DisplayFileName(point.mid(point.lastIndexOf('/') + 1));
        }
        case TItemKind::Name:
        case TItemKind::ArchiveEntry:
            return DisplayFileName(TItemIdList::PayloadOf(last));
        case TItemKind::TrashedItem: {
            const QByteArray path = TItemIdList::PayloadOf(last);
            return DisplayFileName(path.mid(path.lastIndexOf('/') + 1));
        }
        case TItemKind::SearchResults:
            return QStringLiteral("Search Results");
        case TItemKind::Remote:
            // "sftp://user@host": the root without its closing slash.
            return QString::fromUtf8(TItemIdList::PayloadOf(last).chopped(1));
    }
    return QString();
}

bool TNamespace::FileSystem() const {
    return !FileSystemPath().isEmpty();
}

// Known is filled on the first call and kept; for a name or a trashed item that first call reaches
// the disk.
const TItemAttributes& TNamespace::Attributes() const {
    if (!Known)
        Known = ReadAttributes();
    return *Known;
}

TItemAttributes TNamespace::ReadAttributes() const {
    TItemAttributes a;
    // The empty list, the desktop, is read as Home so that it counts as a folder like the other
    // containers.
    const TItemKind last =
        Absolute.IsEmpty() ? TItemKind::Home : KindAt(Absolute, Absolute.Count() - 1);
    // Every kind other than a name or a trashed item is a folder of the namespace and needs no
    // disk look.
    if (last != TItemKind::Name && last != TItemKind::TrashedItem) {
        a.Folder = true;
        a.Mime = MimeTable::Directory;
        return a;
    }
    if (IsRemote()) {
        // Only GIO on a worker may look at it: what a listing or a look gave is all there is. A
        // place named by its URI alone is taken for the folder it is asked to be (a look
        // confirms it before a pane enters it), but not for one known to be there.
        a.Exists = false;
        a.Folder = true;
        a.Mime = MimeTable::Directory;
        return a;
    }
    const QByteArray path = FileSystemPath();
    struct stat st;
    // Lstat first, for the link flag; Stat then overwrites st, so the mode used below is the
    // target's. A link to nothing still exists, and is typed as Symlink because it is a link that
    // Stat could not follow.
    const bool linkRead = FileSystemCalls().Lstat(path.constData(), &st) == 0;
    a.Link = linkRead && S_ISLNK(st.st_mode);
    const bool ok = FileSystemCalls().Stat(path.constData(), &st) == 0;
    a.Folder = ok && S_ISDIR(st.st_mode);
    a.Exists = ok || linkRead;
    // Only an item with a real path can be a folder on disk.
    a.FolderOnDisk = a.Folder && !path.isEmpty();
    TMimeTyper typer;
    a.Mime =
        typer.TypeOf(path.mid(path.lastIndexOf('/') + 1), ok ? st.st_mode : 0, ok, a.Link && !ok);
    return a;
}

// After Attributes an answer may already be there; otherwise FolderOnDisk is filled in with one
// Stat, and for an item inside an archive with none.
void TNamespace::Examine() const {
    Attributes();
    if (Known->FolderOnDisk)
        return;
    // Items inside an archive and virtual folders have no folder on disk to ask about.
    Known->FolderOnDisk = !InArchive() && FolderOnDiskAt(FileSystemPath());
}

// Whether Known carries a FolderOnDisk answer yet, whatever that answer is.
bool TNamespace::Examined() const {
    return Known && Known->FolderOnDisk;
}

bool TNamespace::Exists() const {
    return Attributes().Exists;
}

// Stored under the parsing name, so a later DirExistsW with the same text answers without a disk
// call; beyond MaxFolderAnswers the oldest ones are dropped.
void TNamespace::RememberFolderAnswer() const {
    if (!Examined())
        return;
    std::lock_guard lock(FolderAnswersLock);
    auto& answers = FolderAnswers();
    answers.emplace_back(GetNameForParsing(), *Known->FolderOnDisk);
    while (answers.size() > MaxFolderAnswers) answers.pop_front();
}

bool TNamespace::Folder() const {
    return Attributes().Folder;
}
bool TNamespace::Link() const {
    return Attributes().Link;
}
// Only names count as hidden, by a leading dot in the shown name; virtual folders and mounts never
// do.
bool TNamespace::Hidden() const {
    if (Absolute.IsEmpty())
        return false;
    const TItemKind last = KindAt(Absolute, Absolute.Count() - 1);
    return (last == TItemKind::Name || last == TItemKind::ArchiveEntry ||
            last == TItemKind::TrashedItem) &&
           GetNameInFolder().startsWith(u'.');
}

QString TNamespace::TypeName() const {
    if (IsComputer() || IsTrash() || IsDesktop())
        return QStringLiteral("System Folder");
    // Any folder is "Folder"; every other item takes its type's description from the table.
    const TItemAttributes a = Attributes();
    if (a.Folder)
        return QStringLiteral("Folder");
    return MimeTable::Info(a.Mime).Comment;
}

QString TNamespace::IconName() const {
    if (IsDesktop())
        return QStringLiteral("user-desktop");
    if (IsComputer())
        return QStringLiteral("computer");
    if (IsTrash())
        return QStringLiteral("user-trash");
    const TItemKind last = KindAt(Absolute, Absolute.Count() - 1);
    if (last == TItemKind::Home)
        return QStringLiteral("user-home");
    if (last == TItemKind::Root || last == TItemKind::Mount)
        return QStringLiteral("drive-harddisk");
    if (last == TItemKind::Remote)
        return QStringLiteral("folder-remote");
    if (last == TItemKind::SearchResults)
        return QStringLiteral("system-search");
    // An empty name leaves the choice to the type's own icon.
    return QString();
}

quint32 TNamespace::Mime() const {
    return Attributes().Mime;
}

// The desktop has no parent.
std::unique_ptr<TNamespace> TNamespace::Parent() const {
    if (Absolute.IsEmpty())
        return nullptr;
    if (KindAt(Absolute, Absolute.Count() - 1) == TItemKind::ArchiveEntry) {
        // Up inside an archive reaches its folders, and at the top the archive browsed as one.
        TItemAttributes folder;
        folder.Folder = true;
        folder.Mime = MimeTable::Directory;
        return std::make_unique<TNamespace>(Absolute.Parent(), folder);
    }
    return std::make_unique<TNamespace>(Absolute.Parent());
}

// The newest answer matching the name is used and removed, so each one serves a single call; with
// none left the disk is asked.
bool DirExistsW(const QString& name) {
    if (name.isEmpty())
        return false;
    {
        std::lock_guard lock(FolderAnswersLock);
        auto& answers = FolderAnswers();
        for (auto it = answers.rbegin(); it != answers.rend(); ++it)
            if (it->first == name) {
                const bool answer = it->second;
                // std::next(it).base() is the forward iterator to the same element that it points
                // at.
                answers.erase(std::next(it).base());
                return answer;
            }
    }
    return FolderOnDiskAt(EncodeFileName(name));
}
