#pragma once
// What a pane does with files: the item menu, the item keys (Delete, Shift+Delete, Ctrl+C/X/V),
// paste and paste-as-link into the pane's folder, cut items drawn dimmed, and drag and drop
// (items dragged out as URIs; drops onto the empty area or onto a folder item).
#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPersistentModelIndex>
#include <QPoint>
#include <QPointer>
#include <functional>

#include "shell/ui/ItemMenu.h"

class QAbstractItemView;
class QDrag;
class QDropEvent;
class QMouseEvent;
class TFolderModel;
class TPaneViews;
class TVirtualExplorerListviewEx;

class TPaneFileActions : public QObject {
    Q_OBJECT
public:
    TPaneFileActions(TVirtualExplorerListviewEx* pane, TPaneViews* views, TFolderModel* model);

    // The folder the pane shows when it is a real folder on disk; empty for virtual folders
    // (Computer, Trash, inside an archive), where nothing can be pasted or dropped.
    QByteArray TargetFolder() const;
    // The selected items' file-system paths (virtual items left out), in selection order; in a
    // pane browsing an archive their archive paths ("<archive>/<inner>").
    QList<QByteArray> SelectedPaths() const;
    TItemMenuContext MenuContext() const;

    // Copies, or moves after a cut, the clipboard's items into the pane's folder.
    bool Paste();
    // Makes symbolic links to the clipboard's items in the pane's folder; a name already taken
    // gets a numbered one.
    bool PasteShortcut();
    // Alt+Return: Properties of the selection, or of the pane's folder when nothing is selected.
    void ShowSelectionProperties();
    // F4: a terminal in the pane's folder, or a note beside the view why not.
    void OpenTerminal();
    // Shift+F5 / Shift+F6: the selection copied or moved to the pane the window prefers (the
    // one whose view had the focus before), else the Copy To / Move To menu opens at it.
    void SendSelection(bool move);

    // Set by the window: its other shown panes for Copy To and Move To, and the pane Shift+F5
    // and Shift+F6 send to (null: none, or not shown).
    static std::function<QList<TPaneTarget>(QWidget* from)> OtherPanes;
    static std::function<QWidget*(QWidget* from)> PreferredPane;

    // Drop handling, also the entry point for tests: answers the action taken (IgnoreAction
    // when the drop was refused). pos is in the viewport of view.
    Qt::DropAction HandleDrop(QAbstractItemView* view, QDropEvent* event);
    // The item a drag hovers that would take the drop; invalid over the empty area.
    QModelIndex DropTarget() const { return Highlighted; }

    // Runs a drag the pane started with the actions it allows: QDrag::exec unless set. The
    // platform's drag loop blocks until the drop, so a test puts its own here to look at what
    // would be dragged.
    static std::function<Qt::DropAction(QDrag* drag, Qt::DropActions allowed)> ExecDrag;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool OnKey(QAbstractItemView* view, QEvent* event);
    bool OnMouse(QAbstractItemView* view, QMouseEvent* event);
    void StartDrag(QAbstractItemView* view);
    // What SelectedPaths answers, with each item's folder flag and, inside an archive, its parts.
    QList<QByteArray> CollectSelection(QList<bool>* folders,
                                       QList<TArchivePath>* archiveItems) const;
    // Where a drop at pos goes and which folder item it highlights.
    QByteArray DropFolderAt(QAbstractItemView* view, QPoint pos, QModelIndex* item) const;
    Qt::DropAction ChooseAction(QAbstractItemView* view, QDropEvent* event, QByteArray* folder,
                                QModelIndex* item) const;
    void SetHighlight(const QModelIndex& index);
    void RepaintViews();

    TVirtualExplorerListviewEx* Pane;
    TPaneViews* Views;
    TFolderModel* Model;
    QPersistentModelIndex Highlighted;
    // A press on an item: where it started, for the drag distance.
    QPoint PressPos;
    bool Pressed = false;
    // A plain press on an item of a multiple selection keeps the selection (for a drag of all
    // of them); the release without a drag selects just that item.
    QPersistentModelIndex PendingSelect;
};
