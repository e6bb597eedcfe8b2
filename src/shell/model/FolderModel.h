#pragma once
// The item model of one pane: the items of one shell folder as a table, one row per item and one
// column per folder column. The rows come from a shared folder listing (see FolderListing.h), read
// on worker threads; the model owns only its row order, so six panes on one folder share the data.
//
// Row signals are the selection-safe kind (rows inserted/removed/moved, layoutChanged for a sort),
// so a view on the model keeps its selection, focus and scroll position across changes.
#include <QAbstractTableModel>
#include <QByteArray>
#include <QDateTime>
#include <QIcon>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <vector>

#include "shell/items/ArchivePath.h"
#include "shell/items/ItemIdList.h"
#include "shell/items/ShellTypes.h"
#include "shell/listing/FolderNodes.h"

class TNamespace;
class TFolderListing;
struct TFolderRefilter;

// What a folder's shown items add up to, kept as rows come and go.
struct TFolderCounts {
    qint64 Folders = 0;
    qint64 Files = 0;
    qint64 FileBytes = 0;  // the files' sizes; folders count nothing
    qint64 Items() const { return Folders + Files; }
    bool operator==(const TFolderCounts&) const = default;
};

class TFolderModel : public QAbstractTableModel {
    Q_OBJECT
public:
    // Roles beyond Qt's: Qt::DisplayRole gives the column's text, Qt::EditRole the name for an
    // inline editor, Qt::DecorationRole the icon, Qt::ToolTipRole the full path.
    enum TRole {
        NodeRole = Qt::UserRole + 1,  // the TVirtualNode* as quintptr
        RawNameRole,                  // QByteArray
        IsFolderRole,                 // bool
        SortRole,                     // a QVariant that orders the column's values
        ImageIndexRole,               // int, index into SmallSysImages()
        MimeTypeRole,                 // QString, the MIME type's name
    };

    explicit TFolderModel(QObject* parent = nullptr);
    ~TFolderModel() override;

    // --- The folder. Setting a folder starts reading it at once (the model is active).
    void SetFolder(const TItemIdList& absolute);
    void SetFolder(const TNamespace& folder);
    // Drops the rows and stops reading; the folder is kept (an inactive pane).
    void Clear();
    // Takes a folder without reading it (an inactive pane that moved): no rows, the folder's
    // columns. Refresh reads it.
    void SetFolderUnread(const TItemIdList& absolute);
    // Reads the folder anew; rows that are still there keep their place in the order.
    void Refresh();
    bool Active() const;
    const TItemIdList& Folder() const;
    // The folder's namespace (the desktop when none was set); owned by the model.
    const TNamespace* FolderNamespace() const;
    // True while the folder is being read.
    bool Busy() const;
    // Empty, "Permission denied", "This folder no longer exists", "Not a folder", or the
    // system's text for another failure.
    QString ErrorText() const;

    // --- Columns: the folder's captions ("Name" first).
    QStringList ColumnCaptions() const;
    int ColumnOf(const QString& caption) const;

    // --- Sorting. Folders come first in either direction; names in natural, locale-aware order.
    // Large folders are sorted off the GUI thread; the rows change in one layoutChanged.
    void Sort(int column, TSortDirection direction, TFileSort fileSort);
    void sort(int column, Qt::SortOrder order) override;
    int SortColumn() const { return SortColumnIndex; }
    TSortDirection SortDirection() const { return Direction; }
    TFileSort FileSort() const { return FileSortKind; }
    // True while a sort runs on a worker (the rows are in their old order until it lands).
    bool Sorting() const;
    // Folders with more items than this are sorted on a worker (30,000 unless set).
    void SetSyncSortLimit(std::size_t rows);

    // --- Hidden items (names starting with "." and those the folder's ".hidden" file lists).
    // Shown by default; when not shown they are left out of the rows, except names revealed.
    // In a large folder the rows take the choice on a worker: ShowHidden() answers the choice at
    // once, the rows follow in one layout change, and ShowHiddenApplied tells when they hold it.
    void SetShowHidden(bool show);
    bool ShowHidden() const;
    // True while the rows do not hold the choice yet.
    bool ApplyingShowHidden() const;
    // Shows the item of that name even while hidden items are left out (an item just made,
    // waiting to be renamed). Forgotten when the model moves to another folder.
    void RevealName(const QByteArray& rawName);

    // --- Items.
    int Count() const { return int(Rows.size()); }
    // Folders, files and the files' bytes among the rows; kept up to date with every change of
    // the rows, so reading it costs nothing.
    const TFolderCounts& Counts() const { return Tally; }
    TVirtualNode* Node(int row) const;
    // The node's row, or -1 when it is not shown.
    int RowOf(const TVirtualNode* node) const;
    QModelIndex IndexOf(const TVirtualNode* node, int column = 0) const;
    TVirtualNode* NodeOf(const QModelIndex& index) const;
    TVirtualNode* FindByName(const QByteArray& rawName) const;
    // A full parsing name (a file-system path or a virtual folder's name).
    TVirtualNode* FindByPath(const QString& path) const;
    TVirtualNode* FindByPIDL(const TItemIdList& absolute) const;
    // The item's namespace, made on first request; owned by the model, valid as long as the node.
    const TNamespace* Namespace(const TVirtualNode* node) const;
    TItemIdList AbsolutePIDL(const TVirtualNode* node) const;
    QByteArray RawName(const TVirtualNode* node) const;
    // The name as the pane shows it: bytes that are not valid UTF-8 are drawn as U+FFFD.
    QString DisplayName(const TVirtualNode* node) const;
    // The name as the rename editor holds it: DecodeFileName of the raw bytes, so that the text
    // the user commits encodes back to the same bytes wherever it was not changed.
    QString EditName(const TVirtualNode* node) const;
    // The item's file-system path as raw bytes; empty for a virtual item.
    QByteArray FileSystemPath(const TVirtualNode* node) const;
    // Where file operations find the item: its path on disk, or in a folder on another machine
    // its URI (RemoteOperation.h); empty for a virtual item.
    QByteArray Location(const TVirtualNode* node) const;
    // True while the folder is an archive or a folder inside one (read-only; nothing on disk).
    bool InArchive() const;
    // The archive file the folder lies in (raw path); empty outside an archive.
    QByteArray ArchiveFile() const;
    // The listing's kind of folder: the trash, Computer.
    bool IsTrash() const;
    bool IsComputer() const;
    // For an item inside an archive: the archive file and the item's inner path; else nothing.
    std::optional<TArchivePath> ArchiveEntryOf(const TVirtualNode* node) const;
    bool IsFolder(const TVirtualNode* node) const;
    bool IsLink(const TVirtualNode* node) const;
    bool IsHidden(const TVirtualNode* node) const;
    qint64 Size(const TVirtualNode* node) const;
    QDateTime Modified(const TVirtualNode* node) const;
    QString MimeType(const TVirtualNode* node) const;
    QString TypeName(const TVirtualNode* node) const;
    // Index into SmallSysImages(); by MIME type, so it costs one theme look-up per type.
    int ImageIndex(const TVirtualNode* node) const;
    QIcon Icon(const TVirtualNode* node) const;

    // --- Changes on disk, by name (from the change notifier). Only those names are examined
    // (off the GUI thread); rows are added, updated or removed in place. overflow, or the folder
    // itself having gone, reads the folder anew. No names and no overflow: the folder's watch
    // has just begun, and the folder is read again only if it changed since it was read.
    void ApplyChanges(const QList<QByteArray>& names, bool overflow);

    // --- Renaming. The rename itself is a file operation on a worker (a mount may hang); the
    // model answers what it can tell without the disk, and takes the new name once it is done.
    // The reason the item cannot take the name (gone, in the trash or an archive, virtual, an
    // invalid name); empty when the rename can be tried.
    QString RenameRefusal(const TVirtualNode* node, const QByteArray& newRawName) const;
    // The folder on disk whose items the rows are (raw path); empty for virtual folders and
    // archives.
    QByteArray Directory() const;
    // The folder as file operations reach it: Directory(), or a remote folder's URI.
    QByteArray FolderLocation() const;
    // An item of the folder was renamed on disk: its row takes the new name at once (the change
    // notifier would bring it a moment later), keeping its selection.
    void ItemRenamed(const QByteArray& oldName, const QByteArray& newName);
    // The folder an item lies in as file operations reach it: FolderLocation(), or for a
    // search's result the folder it was found in.
    QByteArray FolderOf(const TVirtualNode* node) const;
    // An item of folder was renamed on disk: ItemRenamed when it is the folder shown; among
    // search results, the result of that folder and name.
    void ItemRenamedIn(const QByteArray& folder, const QByteArray& oldName,
                       const QByteArray& newName);

    // --- For tests: checks the model's own invariants; answers an empty text when they hold.
    QString CheckInvariants() const;

    // QAbstractItemModel.
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

Q_SIGNALS:
    void ListingStarted();
    // Emitted once the folder is read and sorted (also after an error; see ErrorText).
    void ListingFinished();
    void ListingError(const QString& text);
    // A batch of rows was appended while the folder is read.
    void RowsAddedInBatch(int first, int last);
    void BusyChanged(bool busy);
    // After a sort landed (synchronously or from a worker).
    void Sorted();
    // The rows hold the hidden-items choice last set.
    void ShowHiddenApplied();

private:
    void DropListing();
    // What the listing reports, placed in the rows (FolderRows.cpp).
    void TakeBatchSoon();
    void ListingBegan();
    void ListingEnded();
    void DropLeavingRows(const std::vector<TVirtualNode*>& nodes);
    void NoteChanging(const std::vector<TVirtualNode*>& nodes);
    void PlaceChanged(const std::vector<TVirtualNode*>& nodes);
    void PlaceAdded(const std::vector<TVirtualNode*>& all);
    // The folder and its columns, without its rows.
    void TakeFolder(const TItemIdList& absolute);
    void TakeListed();
    // The row of a node whatever its hidden state; -1 when it is not in the rows.
    int FindRow(const TVirtualNode* node) const;
    // Puts a node that has become visible into the rows (at its sorted place when in order).
    void InsertShown(TVirtualNode* node);
    // Brings the rows to the hidden-items choice: here in a small folder, else on a worker.
    void StartRefilter();
    void LandRefilter(TFolderRefilter& result, bool show);
    void Recount();
    void Count(const TVirtualNode* node, int sign);
    struct TPrivate;
    std::unique_ptr<TPrivate> D;
    std::vector<TVirtualNode*> Rows;
    TFolderCounts Tally;
    int SortColumnIndex = 0;
    TSortDirection Direction = sdAscending;
    TFileSort FileSortKind = fsFileType;
};
