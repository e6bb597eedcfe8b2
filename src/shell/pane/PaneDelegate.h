#pragma once
// How a pane draws and edits one item: the model's text and icon, a link emblem over the icons
// of symbolic links, a thumbnail in the thumbnail style when a provider gives one, and the
// inline rename editor, whose commit goes to the pane's rename rather than to the model.
#include <QList>
#include <QPersistentModelIndex>
#include <QPixmap>
#include <QStyledItemDelegate>
#include <functional>

using TThumbnailProvider = std::function<QPixmap(const QModelIndex& index, const QSize& size)>;

class TPaneDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit TPaneDelegate(QObject* parent);

    std::function<bool(const QModelIndex&)> IsLink;
    std::function<bool(const QModelIndex&)> IsFolder;
    // Called with the text typed when the editor commits.
    std::function<void(const QModelIndex&, const QString&)> OnRename;
    TThumbnailProvider ThumbnailProvider;
    // Items on the clipboard as cut draw faded until they are pasted.
    std::function<bool(const QModelIndex&)> IsDimmed;
    // Hidden items (dot files, names in ".hidden") draw faded while they are shown.
    std::function<bool(const QModelIndex&)> IsHiddenItem;
    // The folder item a drag would drop into draws highlighted.
    QPersistentModelIndex DropTarget;
    bool Thumbnails = false;  // the view shows the thumbnail style
    // The pane is not the active one: its selection draws in muted colours.
    bool Muted = false;
    // Icon beside the name in a grid (the small-icon style), rather than above it.
    bool IconBeside = false;
    // Icon above its name, the name wrapped and centred under it (large icons, thumbnails).
    bool IconAbove = false;
    // Every cell of a grid style has this size, so names use the whole cell; invalid: the
    // item's own size (the details rows).
    QSize CellSize;
    // Columns of dates ("2026-12-17 04:45") drawn as the day alone, in a pane too narrow for
    // the time beside its names.
    QList<int> DayOnlyColumns;

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model,
                      const QModelIndex& index) const override;
    void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const override;

protected:
    void PaintLinkEmblem(QPainter* painter, const QStyleOptionViewItem& option,
                         const QModelIndex& index) const;
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;
};

// The part of a file name a rename preselects: the name without its last extension, the whole
// name for folders and for names whose only dot leads them (".bashrc").
int RenameSelectionLength(const QString& name, bool folder);
