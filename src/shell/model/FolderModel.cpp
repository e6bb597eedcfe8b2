/*
 * Implements one pane's table model on top of a folder listing that other panes may share. The
 * listing in D owns the nodes, while Rows holds the pointers this model shows, in its own order,
 * and Tally keeps their counts. Lookups by name, path or item id ask the listing or scan Rows, and
 * then make sure the node is actually one of the rows. Each item's facts (its name, path, item id,
 * icon, type and date) come from the node's flags and its Extra record. Search results, archives,
 * the trash and remote folders each take a branch of their own. Batches from the listing arrive
 * through a single-shot timer that posts TakeListed onto a later event-loop turn.
 */
#include "FolderModelPrivate.h"

#include <QPointer>
#include <unordered_set>

#include "shell/fileops/RemoteOperation.h"
#include "shell/fileops/RenameItem.h"
#include "shell/items/MimeTable.h"
#include "shell/items/RawPaths.h"
#include "shell/items/ShellPaths.h"
#include "shell/listing/TurnQueue.h"
#include "shell/model/ImageLists.h"
#include "toolkit/base/FileNameCodec.h"

TFolderModel::TFolderModel(QObject* parent)
    : QAbstractTableModel(parent), D(std::make_unique<TPrivate>()) {
    // D starts with a folder namespace before any folder is set, so Columns and columnCount are
    // valid from the start.
    D->Columns = FolderColumnsOf(*D->FolderNs);
    D->TakeTimer.setSingleShot(true);
    connect(&D->TakeTimer, &QTimer::timeout, this, [this] {
        // While a TakeListed is already waiting in the turn queue, further timeouts post nothing.
        // Batches are taken again only once TakeQueued is cleared.
        if (D->TakeQueued)
            return;
        D->TakeQueued = true;
        // The job runs on a later turn, possibly after the model is gone. The QPointer turns it
        // into a no-op in that case instead of a call on a deleted object.
        RunOnLaterTurn([guard = QPointer<TFolderModel>(this)] {
            if (guard)
                guard->TakeListed();
        });
    });
}

TFolderModel::~TFolderModel() {
    // The connections are cut in the destructor body, while D is still whole. D itself is
    // destroyed only after the body has run.
    for (auto& c : D->Connections) disconnect(c);
}

void TFolderModel::SetFolder(const TNamespace& folder) {
    SetFolder(folder.AbsolutePIDL());
}

void TFolderModel::TakeFolder(const TItemIdList& absolute) {
    // Revealed names belong to one folder. They are dropped only when the folder actually changes,
    // so taking the same folder again keeps them.
    if (absolute != D->Folder)
        D->Revealed.clear();
    D->Folder = absolute;
    D->FolderNs = std::make_unique<TNamespace>(absolute);
    D->Columns = FolderColumnsOf(*D->FolderNs);
    // A new column set may be shorter than the old one. For example, sorting by Date Deleted
    // (column 5) in the trash and then moving to a plain folder, which has four columns, falls
    // back to column 0, Name.
    if (SortColumnIndex >= int(D->Columns.size()))
        SortColumnIndex = 0;
}

void TFolderModel::SetFolderUnread(const TItemIdList& absolute) {
    // The drop and the folder change sit inside one reset, so views see the new column count and
    // the empty rows together.
    beginResetModel();
    DropListing();
    TakeFolder(absolute);
    D->Active = false;
    endResetModel();
    Q_EMIT BusyChanged(false);
}

// Unlike SetFolderUnread, this keeps the folder and its columns, so a later Refresh reads the same
// folder again.
void TFolderModel::Clear() {
    const TItemIdList folder = D->Folder;
    beginResetModel();
    DropListing();
    D->Active = false;
    endResetModel();
    Q_EMIT BusyChanged(false);
}

void TFolderModel::Refresh() {
    if (!D->Active) {
        // An inactive model reads its folder from scratch. The argument is a copy, so it does not
        // alias the member that SetFolder replaces.
        SetFolder(TItemIdList(D->Folder));
        return;
    }
    // An active model rereads in place, which keeps surviving rows where they are.
    if (D->Listing)
        D->Listing->Reread();
}

bool TFolderModel::Active() const {
    return D->Active;
}
const TItemIdList& TFolderModel::Folder() const {
    return D->Folder;
}
const TNamespace* TFolderModel::FolderNamespace() const {
    return D->FolderNs.get();
}
bool TFolderModel::Busy() const {
    // Busy stays true after reading ends until the first sort has landed. Without a listing the
    // model is never busy.
    return D->Listing && (D->Listing->Busy() || !D->FirstSortDone);
}
QString TFolderModel::ErrorText() const {
    return D->Listing ? D->Listing->ErrorText() : QString();
}

QStringList TFolderModel::ColumnCaptions() const {
    QStringList out;
    for (const TFolderColumn& c : D->Columns) out << QString::fromLatin1(c.Caption);
    return out;
}

int TFolderModel::ColumnOf(const QString& caption) const {
    // Gives -1 when no column has that caption. The caption list is rebuilt on every call.
    return int(ColumnCaptions().indexOf(caption));
}

QModelIndex TFolderModel::IndexOf(const TVirtualNode* node, int column) const {
    const int row = RowOf(node);
    return row < 0 ? QModelIndex() : index(row, column);
}

TVirtualNode* TFolderModel::NodeOf(const QModelIndex& index) const {
    // An index that belongs to another model, such as a proxy, gives null instead of being read as
    // a row of this model.
    return index.isValid() && index.model() == this ? Node(index.row()) : nullptr;
}

TVirtualNode* TFolderModel::FindByName(const QByteArray& rawName) const {
    if (!D->Listing)
        return nullptr;
    TVirtualNode* n = D->Listing->Find(rawName);
    // The listing also knows nodes that are not rows, such as hidden items that are left out. The
    // RowOf check makes those unfindable here.
    return n && RowOf(n) >= 0 ? n : nullptr;
}

TVirtualNode* TFolderModel::FindByPath(const QString& path) const {
    if (!D->Listing)
        return nullptr;
    // Computer and the trash are named by parsing names, not paths, so they are looked up through
    // their item ids.
    if (path == ComputerParsingName || path == TrashParsingName) {
        auto ns = TNamespace::FromParsingName(path);
        return FindByPIDL(ns->AbsolutePIDL());
    }
    QByteArray raw = EncodeFileName(path);
    // "~" becomes the home folder and "~/x" becomes the home folder followed by "/x". A path that
    // normalizes to empty finds nothing.
    if (raw == "~" || raw.startsWith("~/"))
        raw = ShellPaths::Home() + raw.mid(1);
    raw = NormalizePath(raw);
    if (raw.isEmpty())
        return nullptr;
    // The folder the rows are in, written in the same form as raw. Inside an archive it is the
    // archive file and the inner path joined; otherwise it is the listing's normalized directory.
    const QByteArray dir = InArchive() ? ArchivePathJoin({NormalizePath(D->Listing->ArchiveFile()),
                                                          D->Listing->ArchiveInner()})
                                       : NormalizePath(D->Listing->Directory());
    const qsizetype slash = raw.lastIndexOf('/');
    // A slash at position 0 means the parent is the root: "/a" has parent "/", while "/a/b" has
    // parent "/a".
    const QByteArray parent = slash == 0 ? QByteArray("/") : raw.left(slash);
    // Results come from many folders, so a result is matched by name and by its own normalized
    // folder in a linear scan. For example, "/u/x.txt" matches the row named x.txt whose
    // Extra->Path is "/u".
    if (D->Listing->IsResults()) {
        const QByteArrayView name = QByteArrayView(raw).sliced(slash + 1);
        for (TVirtualNode* n : Rows)
            if (n->NameView() == name && n->Extra && NormalizePath(n->Extra->Path) == parent)
                return n;
        return nullptr;
    }
    // "/" itself is excluded because its parent is also "/" and its name would be empty.
    if (!dir.isEmpty() && parent == dir && raw != "/")
        if (TVirtualNode* n = FindByName(raw.mid(slash + 1)))
            return n;
    // Items named by an identifier of their own (Home, a volume, a volume trash's item).
    for (TVirtualNode* n : Rows)
        if (n->Extra && !n->Extra->Item.isEmpty() && n->Extra->Path == raw)
            return n;
    return nullptr;
}

TVirtualNode* TFolderModel::FindByPIDL(const TItemIdList& absolute) const {
    if (!D->Listing || absolute.IsEmpty())
        return nullptr;
    // For a direct child of the shown folder, a name item (or an archive-entry item inside an
    // archive) goes to the name lookup. Any other kind of item is compared, as whole item bytes,
    // with each row's name.
    if (absolute.Parent() == D->Folder) {
        const QByteArray& item = absolute.Item(absolute.Count() - 1);
        if (TItemIdList::KindOf(item) == (InArchive() ? TItemKind::ArchiveEntry : TItemKind::Name))
            return FindByName(TItemIdList::PayloadOf(item));
        for (TVirtualNode* n : Rows)
            if (n->NameView() == QByteArrayView(item))
                return n;
        return nullptr;
    }
    // An item id elsewhere is turned into a path and searched as one. An item id that has no path
    // finds nothing.
    const QByteArray path = PathOfPIDL(absolute);
    return path.isEmpty() ? nullptr : FindByPath(DecodeFileName(path));
}

const TNamespace* TFolderModel::Namespace(const TVirtualNode* node) const {
    // A removed node gets no namespace. Otherwise the namespace is made once, cached in
    // D->Namespaces under the node pointer, and seeded with attributes taken from the node.
    if (!node || (node->Flags & TVirtualNode::nfRemoved))
        return nullptr;
    auto& slot = D->Namespaces[node];
    if (!slot) {
        TItemAttributes known;
        known.Folder = node->IsFolder();
        known.Link = node->Flags & TVirtualNode::nfLink;
        known.Mime = node->Mime;
        // As the reader found it, links followed; virtual items leave it to the namespace.
        if (!InArchive() && !(node->Flags & TVirtualNode::nfVirtual))
            known.FolderOnDisk = node->IsFolder() && !(node->Flags & TVirtualNode::nfStatFailed);
        slot = std::make_unique<TNamespace>(AbsolutePIDL(node), known);
    }
    return slot.get();
}

// The cases are tried in order: a search result by its path, an item with its own identifier, an
// archive entry, and then a plain name under the folder.
TItemIdList TFolderModel::AbsolutePIDL(const TVirtualNode* node) const {
    if (!node)
        return TItemIdList();
    // A found item is the file-system item it is, wherever its folder lies.
    if (D->Listing && D->Listing->IsResults()) {
        const auto item = TNamespace::FromPath(FileSystemPath(node));
        // A result whose path gives no namespace gets an empty item id.
        return item ? item->AbsolutePIDL() : TItemIdList();
    }
    if (node->Extra && !node->Extra->Item.isEmpty())
        return D->Folder.Appended(node->Extra->Item);
    if (InArchive())
        return D->Folder.Appended(TItemIdList::MakeItem(TItemKind::ArchiveEntry, node->Name()));
    return D->Folder.Appended(TItemIdList::NameItem(node->Name()));
}

QByteArray TFolderModel::RawName(const TVirtualNode* node) const {
    return node ? node->Name() : QByteArray();
}

QString TFolderModel::DisplayName(const TVirtualNode* node) const {
    if (!node)
        return QString();
    // A display name from Extra overrides the raw bytes in both the shown name and the edit name.
    if (node->Extra && !node->Extra->DisplayName.isEmpty())
        return node->Extra->DisplayName;
    return DisplayFileName(node->Name());
}

QString TFolderModel::EditName(const TVirtualNode* node) const {
    if (!node)
        return QString();
    if (node->Extra && !node->Extra->DisplayName.isEmpty())
        return node->Extra->DisplayName;
    return DecodeFileName(node->Name());
}

QByteArray TFolderModel::FileSystemPath(const TVirtualNode* node) const {
    if (!node || !D->Listing)
        return QByteArray();
    // A result joins its own folder and its name, adding "/" only when it is missing: the folder
    // "/" and the name "a" give "/a", not "//a". A result without Extra has no path.
    if (D->Listing->IsResults()) {
        if (!node->Extra)
            return QByteArray();
        QByteArray folder = node->Extra->Path;
        if (!folder.endsWith('/'))
            folder += '/';
        return folder + node->Name();
    }
    // Items with their own identifier return the path stored for them.
    if (node->Extra && !node->Extra->Item.isEmpty())
        return node->Extra->Path;
    QByteArray dir = D->Listing->Directory();
    // An empty directory means no path can be built from it, so the item has none.
    if (dir.isEmpty())
        return QByteArray();
    if (!dir.endsWith('/'))
        dir += '/';
    return dir + node->Name();
}

bool TFolderModel::InArchive() const {
    return D->Listing && D->Listing->IsArchive();
}
QByteArray TFolderModel::ArchiveFile() const {
    return InArchive() ? D->Listing->ArchiveFile() : QByteArray();
}
bool TFolderModel::IsTrash() const {
    return D->Listing && D->Listing->IsTrash();
}
bool TFolderModel::IsComputer() const {
    return D->Listing && D->Listing->IsComputer();
}

std::optional<TArchivePath> TFolderModel::ArchiveEntryOf(const TVirtualNode* node) const {
    if (!node || !InArchive())
        return std::nullopt;
    TArchivePath entry{D->Listing->ArchiveFile(), D->Listing->ArchiveInner()};
    // A "/" is added only after a non-empty inner path. At the archive's root, "a.txt" stays
    // "a.txt"; inside "docs" it becomes "docs/a.txt".
    if (!entry.InnerPath.isEmpty())
        entry.InnerPath += '/';
    entry.InnerPath += node->Name();
    return entry;
}

bool TFolderModel::IsFolder(const TVirtualNode* node) const {
    return node && node->IsFolder();
}
bool TFolderModel::IsLink(const TVirtualNode* node) const {
    return node && (node->Flags & TVirtualNode::nfLink);
}
bool TFolderModel::IsHidden(const TVirtualNode* node) const {
    return node && (node->Flags & TVirtualNode::nfHidden);
}
qint64 TFolderModel::Size(const TVirtualNode* node) const {
    return node ? node->Size : 0;
}
QDateTime TFolderModel::Modified(const TVirtualNode* node) const {
    // Virtual items, and items whose stat failed, have no date and show an empty cell.
    if (!node || (node->Flags & (TVirtualNode::nfStatFailed | TVirtualNode::nfVirtual)))
        return QDateTime();
    // MTime is divided by 1,000,000 to give milliseconds, so 1,500,000,000 gives 1,500 ms. The
    // remainder below a millisecond is dropped.
    return QDateTime::fromMSecsSinceEpoch(node->MTime / 1000000);
}
QString TFolderModel::MimeType(const TVirtualNode* node) const {
    return node ? MimeTable::Info(node->Mime).Name : QString();
}
QString TFolderModel::TypeName(const TVirtualNode* node) const {
    if (!node)
        return QString();
    // The order of preference is Extra's type text, then "Folder" for any folder, then the MIME
    // comment.
    if (node->Extra && !node->Extra->TypeText.isEmpty())
        return node->Extra->TypeText;
    if (node->IsFolder())
        return QStringLiteral("Folder");
    return MimeTable::Info(node->Mime).Comment;
}

int TFolderModel::ImageIndex(const TVirtualNode* node) const {
    if (!node)
        return -1;
    // The index is looked up once and stored in the node through a const_cast. Later calls,
    // including those from other panes showing the same node, reuse it. A negative IconIndex is
    // looked up again.
    if (node->IconIndex >= 0)
        return node->IconIndex;
    int image;
    // Items with their own identifier take their image from their namespace. Other items take it
    // from their MIME type.
    if (node->Extra && !node->Extra->Item.isEmpty())
        image = ImageIndexOf(*Namespace(node));
    else
        image = MimeImageIndex(node->Mime);
    const_cast<TVirtualNode*>(node)->IconIndex = image;
    return image;
}

QIcon TFolderModel::Icon(const TVirtualNode* node) const {
    return SmallSysImages()->Icon(ImageIndex(node));
}

void TFolderModel::ApplyChanges(const QList<QByteArray>& names, bool overflow) {
    if (!D->Listing)
        return;
    // Overflow wins over any names given with it.
    if (overflow)
        D->Listing->Reread();
    else if (names.isEmpty())
        D->Listing->CheckSinceRead();
    else
        D->Listing->ApplyChanges(names);
}

QString TFolderModel::RenameRefusal(const TVirtualNode* node, const QByteArray& newRawName) const {
    // The checks run in order: the item is gone, it is inside an archive, it is virtual or has no
    // folder, it is in the trash. Only the last step looks at newRawName.
    if (!node || (node->Flags & TVirtualNode::nfRemoved) || RowOf(node) < 0)
        return QStringLiteral("The item no longer exists");
    if (InArchive())
        return QStringLiteral(
            "Items inside an archive cannot be renamed: the archive is read-only");
    if ((node->Flags & TVirtualNode::nfVirtual) || FolderOf(node).isEmpty())
        return QStringLiteral("This item cannot be renamed");
    if (D->Listing->IsTrash())
        return QStringLiteral("Items in the trash cannot be renamed: restore them first");
    return InvalidNameReason(newRawName);
}

QByteArray TFolderModel::Directory() const {
    return D->Listing ? D->Listing->Directory() : QByteArray();
}

QByteArray TFolderModel::FolderLocation() const {
    // A remote folder is reached by its URI. Every other folder is reached by its directory, which
    // is empty for virtual folders.
    if (D->Listing && D->Listing->IsRemote())
        return D->Listing->RemoteUri();
    return Directory();
}

QByteArray TFolderModel::Location(const TVirtualNode* node) const {
    // Only non-virtual items in a remote folder get a URI. All others, including virtual items in
    // a remote folder, fall back to the file-system path.
    if (node && D->Listing && D->Listing->IsRemote() && !(node->Flags & TVirtualNode::nfVirtual))
        return LocationChild(D->Listing->RemoteUri(), node->Name());
    return FileSystemPath(node);
}

void TFolderModel::ItemRenamed(const QByteArray& oldName, const QByteArray& newName) {
    if (!D->Listing)
        return;
    TVirtualNode* node = D->Listing->Find(oldName);
    // When the node is missing, or the listing will not rename it in place, both names go to the
    // listing as changes to be examined.
    if (!node || !D->Listing->RenameNode(node, newName))
        D->Listing->ApplyChanges({oldName, newName});
}

QByteArray TFolderModel::FolderOf(const TVirtualNode* node) const {
    // A search result without Extra has no folder.
    if (D->Listing && D->Listing->IsResults())
        return node && node->Extra ? node->Extra->Path : QByteArray();
    return FolderLocation();
}

void TFolderModel::ItemRenamedIn(const QByteArray& folder, const QByteArray& oldName,
                                 const QByteArray& newName) {
    if (!D->Listing)
        return;
    if (!D->Listing->IsResults()) {
        // Outside results, the folder must equal FolderLocation byte for byte. Any other folder is
        // ignored.
        if (FolderLocation() == folder)
            ItemRenamed(oldName, newName);
        return;
    }
    // Among results, only the first row whose Extra->Path matches folder exactly, without
    // normalizing, and whose name is oldName is renamed.
    for (TVirtualNode* n : Rows)
        if (n->Extra && n->Extra->Path == folder && n->NameView() == QByteArrayView(oldName)) {
            D->Listing->RenameNode(n, newName);
            return;
        }
}

QString TFolderModel::CheckInvariants() const {
    // Without a listing, the rows must be empty.
    if (!D->Listing)
        return Rows.empty() ? QString() : QStringLiteral("rows without a listing");
    std::unordered_set<const TVirtualNode*> seen;
    for (const TVirtualNode* n : Rows) {
        if (!seen.insert(n).second)
            return QStringLiteral("a node shown twice");
        if (n->Flags & TVirtualNode::nfRemoved)
            return QStringLiteral("a removed node shown");
    }
    // The counts are rebuilt from the rows and compared with the running Tally. A folder plus
    // files of 10 and 20 bytes must give 1/2/30; files whose stat failed, or whose size is not
    // positive, add no bytes.
    TFolderCounts counted;
    for (const TVirtualNode* n : Rows) {
        if (n->IsFolder())
            ++counted.Folders;
        else {
            ++counted.Files;
            if (!(n->Flags & TVirtualNode::nfStatFailed) && n->Size > 0)
                counted.FileBytes += n->Size;
        }
    }
    if (!(counted == Tally))
        return QStringLiteral("counts %1/%2/%3, rows hold %4/%5/%6")
            .arg(Tally.Folders)
            .arg(Tally.Files)
            .arg(Tally.FileBytes)
            .arg(counted.Folders)
            .arg(counted.Files)
            .arg(counted.FileBytes);
    for (const TVirtualNode* n : Rows)
        if (!D->Shown(n))
            return QStringLiteral("a hidden item shown while hidden items are left out");
    // The rows are compared with the listing only while no sort runs and the listing is complete,
    // since the rows lag behind it otherwise.
    const std::size_t shown = D->Filtered(D->Listing->Nodes()).size();
    if (!D->SortRunning && D->Listing->Complete() && Rows.size() != shown)
        return QStringLiteral("rows %1, listing %2").arg(Rows.size()).arg(shown);
    // Order is checked only when the rows are marked as in order and a sort context exists. The
    // strict < also rejects two neighbouring rows with equal records.
    if (D->InOrder && D->Context)
        for (std::size_t i = 1; i < Rows.size(); ++i)
            if (!(D->Context->Record(Rows[i - 1]) < D->Context->Record(Rows[i])))
                return QStringLiteral("rows %1 and %2 out of order").arg(i - 1).arg(i);
    // When the listing is complete, each node's Rank must equal its place in the name order, and
    // neighbours must be strictly ascending under NameLess.
    const auto& byName = D->Listing->NameOrder();
    if (D->Listing->Complete())
        for (std::size_t i = 0; i < byName.size(); ++i) {
            if (byName[i]->Rank != i)
                return QStringLiteral("rank %1 wrong").arg(i);
            if (i > 0 && !TFolderListing::NameLess(byName[i - 1], byName[i]))
                return QStringLiteral("name order broken at %1").arg(i);
        }
    return QString();
}

int TFolderModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(Rows.size());
}
int TFolderModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(D->Columns.size());
}

QVariant TFolderModel::data(const QModelIndex& index, int role) const {
    const TVirtualNode* n = NodeOf(index);
    // A column index past the current column set gives no data.
    if (!n || index.column() >= int(D->Columns.size()))
        return QVariant();
    const TSortField field = D->Columns[std::size_t(index.column())].Field;
    switch (role) {
        case Qt::DisplayRole:
            switch (field) {
                case TSortField::Name:
                    return DisplayName(n);
                case TSortField::Size:
                    // Folders and items whose stat failed show no size. A negative size is blank
                    // through ColumnSizeText.
                    return n->IsFolder() || (n->Flags & TVirtualNode::nfStatFailed)
                               ? QString()
                               : ColumnSizeText(n->Size);
                case TSortField::Type:
                    return TypeName(n);
                case TSortField::Modified: {
                    return ColumnDateText(Modified(n));
                }
                case TSortField::TotalSize:
                    return n->Extra ? ColumnSizeText(n->Extra->TotalSize) : QString();
                case TSortField::FreeSpace:
                    return n->Extra ? ColumnSizeText(n->Extra->FreeSpace) : QString();
                case TSortField::OriginalLocation:
                    return n->Extra ? n->Extra->OriginalLocation : QString();
                case TSortField::Deleted:
                    return n->Extra ? ColumnDateText(n->Extra->Deleted) : QString();
            }
            return QVariant();
        case Qt::EditRole:
            return index.column() == 0 ? EditName(n) : QVariant();
        case Qt::DecorationRole:
            return index.column() == 0 ? QVariant(Icon(n)) : QVariant();
        case Qt::ToolTipRole:
            // The tooltip is the joined archive path for an archive entry, and otherwise the
            // file-system path, which is empty for a virtual item.
            if (const auto entry = ArchiveEntryOf(n))
                return DisplayFileName(ArchivePathJoin(*entry));
            return DisplayFileName(FileSystemPath(n));
        case Qt::TextAlignmentRole:
            return field == TSortField::Size || field == TSortField::TotalSize ||
                           field == TSortField::FreeSpace
                       ? QVariant(int(Qt::AlignRight | Qt::AlignVCenter))
                       : QVariant();
        case NodeRole:
            return QVariant::fromValue(quintptr(n));
        case RawNameRole:
            return n->Name();
        case IsFolderRole:
            return n->IsFolder();
        case SortRole:
            // SortRole carries only the Major part of the node's sort record, and nothing while
            // there is no sort context.
            return D->Context ? QVariant::fromValue(quint64(D->Context->Record(n).Major))
                              : QVariant();
        case ImageIndexRole:
            return ImageIndex(n);
        case MimeTypeRole:
            return MimeType(n);
    }
    return QVariant();
}

bool TFolderModel::setData(const QModelIndex&, const QVariant&, int) {
    // A rename is a file operation on a worker, run by whoever shows the model; the rows take
    // the new name when it reports (ItemRenamed).
    return false;
}

QVariant TFolderModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 ||
        section >= int(D->Columns.size()))
        return QVariant();
    return QString::fromLatin1(D->Columns[std::size_t(section)].Caption);
}

Qt::ItemFlags TFolderModel::flags(const QModelIndex& index) const {
    // An index that belongs to another model, or lies past the current rows, gets no flags.
    if (!index.isValid() || index.model() != this || index.row() >= int(Rows.size()))
        return Qt::NoItemFlags;
    const Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
    // Inside an archive nothing is renamed: no editor opens.
    if (index.column() != 0 || InArchive())
        return f;
    // A trashed item keeps its name: its restore information is found by it.
    if (D->Listing && D->Listing->IsTrash())
        return f;
    // A view's layout asks every row's flags: the node (a cache miss each in a folder of a
    // million) is looked at only in the folders that hold virtual items.
    if (D->Listing && D->Listing->HasVirtualItems() &&
        (Rows[std::size_t(index.row())]->Flags & TVirtualNode::nfVirtual))
        return f;
    return f | Qt::ItemIsEditable;
}
