/*
 * Carries a pane's file commands: its keys (Ctrl+V, Alt+Enter, F4, Shift+F5/F6, Delete, Ctrl+C/X),
 * the item menu, dragging the selection out, and dropping files in. Event filters on both views
 * and their viewports act only for the current view. Keys and mouse events are taken from the
 * view, and drags from the viewport. The selection is gathered into a TItemMenuContext whose
 * callbacks hold a QPointer to the pane, so they do nothing once it is gone. Static hooks let the
 * program run drags its own way and name the other panes a selection can be sent to.
 */
#include "PaneFileActions.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCursor>
#include <QDrag>
#include <QDropEvent>
#include <QFile>
#include <QKeyEvent>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPointer>

#include "shell/fileops/FileOperation.h"
#include "shell/fileops/RemoteOperation.h"
#include "shell/fileops/UndoHistory.h"
#include "shell/items/Namespace.h"
#include "shell/items/RawPaths.h"
#include "shell/items/Terminal.h"
#include "shell/items/TrashLocations.h"
#include "shell/model/FolderModel.h"
#include "shell/pane/ExplorerListview.h"
#include "shell/pane/PaneDelegate.h"
#include "shell/pane/PaneFind.h"
#include "shell/pane/PaneViews.h"
#include "shell/ui/Clipboard.h"
#include "shell/ui/DragDrop.h"
#include "shell/ui/PropertiesDialog.h"
#include "shell/ui/SendToMenu.h"
#include "toolkit/base/FileNameCodec.h"

namespace {
// The picture under the pointer while dragging: big enough to recognise, small enough not to
// cover the target.
constexpr int DragIconSize = 32;
}  // namespace

// Shared by every pane. When set, StartDrag runs the drag through it instead of QDrag::exec and
// deletes the drag afterwards.
std::function<Qt::DropAction(QDrag* drag, Qt::DropActions allowed)> TPaneFileActions::ExecDrag;
// Shared by every pane; when unset, the menu context has no targets.
std::function<QList<TPaneTarget>(QWidget* from)> TPaneFileActions::OtherPanes;
// Shared by every pane; when unset or returning null, SendSelection always offers the menu.
std::function<QWidget*(QWidget* from)> TPaneFileActions::PreferredPane;

TPaneFileActions::TPaneFileActions(TVirtualExplorerListviewEx* pane, TPaneViews* views,
                                   TFolderModel* model)
    : QObject(pane), Pane(pane), Views(views), Model(model) {
    // Both views are filtered, whichever is shown. eventFilter then acts only for
    // Views->Current().
    for (QAbstractItemView* view : {static_cast<QAbstractItemView*>(Views->ListView()),
                                    static_cast<QAbstractItemView*>(Views->DetailsView())}) {
        // Installed after the views' own filter, so this one sees the keys first: Qt's views
        // would otherwise copy the focused item's text on Ctrl+C.
        view->installEventFilter(this);
        // Mouse and drag events reach the viewport, not the view, so the viewport is filtered as
        // well.
        view->viewport()->installEventFilter(this);
        view->setAcceptDrops(true);
        view->viewport()->setAcceptDrops(true);
    }
    for (TPaneDelegate* delegate : Views->Delegates()) {
        // The option is checked on every paint. Column 0's node is used so every cell of a cut row
        // fades together.
        delegate->IsDimmed = [this](const QModelIndex& index) {
            if (!Pane->TreeOptions().VETImageOptions.Contains(toMarkCutAndCopy))
                return false;
            const TVirtualNode* node = Model->NodeOf(index.siblingAtColumn(0));
            return node && TFileClipboard::Instance()->IsCutPending(Model->Location(node));
        };
    }
    // A change in what is cut repaints both views so the faded rows follow the clipboard.
    connect(TFileClipboard::Instance(), &TFileClipboard::CutMarksChanged, this,
            &TPaneFileActions::RepaintViews);
    // A request over no collectable item shows nothing.
    connect(Pane, &TVirtualExplorerListviewEx::ItemMenuRequested, this, [this](QPoint global) {
        const TItemMenuContext context = MenuContext();
        if (!context.Paths.isEmpty())
            ShowItemMenu(context, global);
    });
}

// An empty result means the pane's folder is no existing directory on disk, and commands needing a
// target refuse. A remote folder gives the model's location instead, which is empty until listed.
QByteArray TPaneFileActions::TargetFolder() const {
    const TNamespace* folder = Pane->RootFolderNamespace();
    // A folder on another machine is reached by its URI (only once the pane has it listed).
    if (folder && folder->IsRemote())
        return Model->FolderLocation();
    if (!folder || !folder->FileSystem())
        return QByteArray();
    const QByteArray path = folder->FileSystemPath();
    if (path.isEmpty() || !DirExistsW(folder->GetNameForParsing()))
        return QByteArray();
    return path;
}

QList<QByteArray> TPaneFileActions::SelectedPaths() const {
    return CollectSelection(nullptr, nullptr);
}

// One path per selected row, column 0 only; rows with no node or no path are skipped. An archive
// entry's path is joined from the entry. folders stays parallel to the result. archiveItems gets
// one item per archive row, so it lines up with the paths only when every collected row is an
// archive entry.
QList<QByteArray> TPaneFileActions::CollectSelection(QList<bool>* folders,
                                                     QList<TArchivePath>* archiveItems) const {
    QList<QByteArray> paths;
    for (const QModelIndex& index : Views->Selection()->selectedRows(0)) {
        const TVirtualNode* node = Model->NodeOf(index);
        if (!node)
            continue;
        QByteArray path = Model->Location(node);
        const auto entry = path.isEmpty() ? Model->ArchiveEntryOf(node) : std::nullopt;
        if (entry)
            path = ArchivePathJoin(*entry);
        if (path.isEmpty())
            continue;
        paths.append(path);
        if (folders)
            folders->append(Model->IsFolder(node));
        if (archiveItems && entry)
            archiveItems->append(*entry);
    }
    return paths;
}

// Rename and FindInFolder are left unset whenever any archive item is selected.
TItemMenuContext TPaneFileActions::MenuContext() const {
    TItemMenuContext context;
    context.Pane = Pane;
    context.Folder = TargetFolder();
    context.Paths = CollectSelection(&context.Folders, &context.ArchiveItems);
    QPointer<TVirtualExplorerListviewEx> pane = Pane;
    TFolderModel* model = Model;
    if (context.ArchiveItems.isEmpty())
        context.Rename = [pane, model](const QByteArray& path) {
            if (!pane)
                return;
            // The name lookup comes first. The path lookup is used when that node's location
            // differs, and editing starts only on an exact location match.
            TVirtualNode* node = model->FindByName(LocationName(path));
            // Search results hold names of many folders: the one of that path.
            if (node && model->Location(node) != path)
                node = model->FindByPath(DecodeFileName(path));
            if (node && model->Location(node) == path)
                pane->EditNode(node, 0);
        };
    context.OpenFolder = [pane](const QByteArray& path) {
        if (pane)
            pane->BrowseTo(DecodeFileName(path));
    };
    if (OtherPanes)
        context.Targets = OtherPanes(Pane);
    if (context.ArchiveItems.isEmpty())
        context.FindInFolder = [pane](const QByteArray& path) {
            const auto folder = TNamespace::FromPath(path);
            if (pane && folder)
                pane->Find()->Open(folder->AbsolutePIDL());
        };
    return context;
}

// Returns false with no target folder, otherwise whether PasteInto started an operation.
bool TPaneFileActions::Paste() {
    const QByteArray folder = TargetFolder();
    if (folder.isEmpty())
        return false;
    return TFileClipboard::Instance()->PasteInto(folder, Pane) != nullptr;
}

void TPaneFileActions::ShowSelectionProperties() {
    QList<QByteArray> paths = CollectSelection(nullptr, nullptr);
    // Items inside an archive have no properties of their own here (their menu offers none).
    if (Model->InArchive())
        return;
    // With nothing selected the properties are those of the pane's folder itself.
    if (paths.isEmpty()) {
        const QByteArray folder = TargetFolder();
        if (folder.isEmpty())
            return;
        paths.append(folder);
    }
    ShowProperties(paths, Pane);
}

void TPaneFileActions::OpenTerminal() {
    const QByteArray folder = TargetFolder();
    if (folder.isEmpty() || Model->InArchive()) {
        Views->ShowNotice(QStringLiteral("A terminal opens only in a folder on disk."),
                          QModelIndex());
        return;
    }
    // The terminal reports failure later; the QPointer keeps a destroyed view set from being used.
    QPointer<TPaneViews> views = Views;
    StartTerminalIn(folder, this, [views](const QString& error) {
        if (views && !error.isEmpty())
            views->ShowNotice(error, QModelIndex());
    });
}

void TPaneFileActions::SendSelection(bool move) {
    const TItemMenuContext context = MenuContext();
    // Items in an archive or in the trash have commands of their own.
    if (context.Paths.isEmpty() || !context.ArchiveItems.isEmpty())
        return;
    // Any one item in the trash cancels the whole send.
    for (const QByteArray& path : context.Paths)
        if (IsInTrash(path))
            return;
    QWidget* preferred = PreferredPane ? PreferredPane(Pane) : nullptr;
    for (const TPaneTarget& target : context.Targets) {
        // A preferred pane only counts when it has a folder to receive into; otherwise the menu is
        // shown.
        if (preferred && target.Pane == preferred && !target.Folder.isEmpty()) {
            SendItemsTo(context.Paths, target.Folder, move, Pane);
            return;
        }
    }
    // No pane to prefer: the choice, at the focused item.
    QAbstractItemView* view = Views->Current();
    const QModelIndex current = Views->Selection()->currentIndex();
    const QRect item = current.isValid() ? view->visualRect(current) : QRect();
    // The menu opens at the focused item when it is visible, else at the viewport's centre.
    const QPoint point = item.isValid() && view->viewport()->rect().intersects(item)
                             ? item.center()
                             : view->viewport()->rect().center();
    auto* menu = new QMenu(Pane);
    menu->setObjectName(move ? QStringLiteral("MoveTo") : QStringLiteral("CopyTo"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    FillSendToMenu(menu, context.Paths, context.Targets, move, Pane);
    menu->popup(view->viewport()->mapToGlobal(point));
}

// Returns false, doing nothing, without a target folder, with an empty clipboard, or with archive
// items on it.
bool TPaneFileActions::PasteShortcut() {
    const QByteArray folder = TargetFolder();
    const TClipboardFiles files = TFileClipboard::Instance()->Contents();
    // Items inside an archive are no files a link could point at.
    if (folder.isEmpty() || files.Paths.isEmpty() || files.InArchive)
        return false;
    // Links are made at once and never replace anything: a taken name gets a numbered one
    // without asking, so no dialog is needed but the report of a failure.
    auto* op = new TFileOperation(TFileOpKind::Link, files.Paths, folder, this);
    // Every conflict is answered KeepBoth, so the operation never waits on the user.
    connect(op, &TFileOperation::ConflictAsked, op,
            [op] { op->AnswerConflict(TConflictAnswer::KeepBoth, true); });
    TUndoHistory::Instance()->RecordWhenFinished(op, TUndoKind::Link,
                                                 QStringLiteral("Paste Shortcut"));
    QPointer<QWidget> parent = Pane;
    // The operation deletes itself after finishing; the warning shows only if the pane still
    // exists.
    connect(op, &TFileOperation::Finished, this, [op, parent] {
        if (!op->Report().Succeeded() && parent) {
            auto* box = new QMessageBox(QMessageBox::Warning, QStringLiteral("Paste Link"),
                                        op->Report().Summary(), QMessageBox::Ok, parent);
            box->setAttribute(Qt::WA_DeleteOnClose);
            box->open();
        }
        op->deleteLater();
    });
    op->Start();
    return true;
}

// Events of the view that is not current pass through untouched. Every drag event on the current
// viewport is consumed, so the view's own drag handling never runs.
bool TPaneFileActions::eventFilter(QObject* watched, QEvent* event) {
    QAbstractItemView* view = Views->Current();
    if (watched == view && event->type() == QEvent::KeyPress)
        return OnKey(view, event);
    if (watched != view->viewport())
        return false;
    switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseMove:
        case QEvent::MouseButtonRelease:
            return OnMouse(view, static_cast<QMouseEvent*>(event));
        case QEvent::DragEnter:
        case QEvent::DragMove: {
            auto* drag = static_cast<QDragMoveEvent*>(event);
            QByteArray folder;
            QModelIndex item;
            const Qt::DropAction action = ChooseAction(view, drag, &folder, &item);
            // Only a folder item that would actually take the drop is highlighted.
            SetHighlight(action == Qt::IgnoreAction ? QModelIndex() : item);
            if (action != Qt::IgnoreAction) {
                drag->setDropAction(action);
                drag->accept();
            } else if (event->type() == QEvent::DragEnter &&
                       !DroppedPaths(drag->mimeData()).isEmpty()) {
                // Qt sends moves only to a widget that took the entry: files entered over a
                // place that refuses them may still be dropped on a folder item further on.
                drag->setDropAction(Qt::IgnoreAction);
                drag->accept();
            } else {
                drag->ignore();
            }
            return true;
        }
        case QEvent::DragLeave:
            SetHighlight(QModelIndex());
            return true;
        case QEvent::Drop:
            HandleDrop(view, static_cast<QDropEvent*>(event));
            return true;
        default:
            return false;
    }
}

// During an inline rename every key passes to the editor. The keypad modifier is dropped so the
// keypad's Enter matches Alt+Enter.
bool TPaneFileActions::OnKey(QAbstractItemView*, QEvent* event) {
    if (Views->Editing())
        return false;
    auto* key = static_cast<QKeyEvent*>(event);
    const Qt::KeyboardModifiers mods = key->modifiers() & ~Qt::KeypadModifier;
    if (mods == Qt::ControlModifier && key->key() == Qt::Key_V) {
        Paste();
        return true;
    }
    if (mods == Qt::AltModifier && (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)) {
        ShowSelectionProperties();
        return true;
    }
    if (mods == Qt::NoModifier && key->key() == Qt::Key_F4) {
        OpenTerminal();
        return true;
    }
    // Shift+F6 moves the selection, Shift+F5 copies it.
    if (mods == Qt::ShiftModifier && (key->key() == Qt::Key_F5 || key->key() == Qt::Key_F6)) {
        SendSelection(key->key() == Qt::Key_F6);
        return true;
    }
    const bool itemKey =
        key->key() == Qt::Key_Delete ||
        (mods == Qt::ControlModifier && (key->key() == Qt::Key_C || key->key() == Qt::Key_X));
    if (!itemKey)
        return false;
    const TItemMenuContext context = MenuContext();
    if (!context.Paths.isEmpty())
        HandleItemKey(context, key);
    // Taken even without items: the view's own Ctrl+C would put an item's text on the clipboard.
    return true;
}

// A plain press on an item of a multi-item selection is swallowed so the selection survives for a
// drag. The release then narrows the selection to that item unless a drag began in between.
bool TPaneFileActions::OnMouse(QAbstractItemView* view, QMouseEvent* event) {
    const QPoint pos = event->position().toPoint();
    QItemSelectionModel* selection = Views->Selection();
    switch (event->type()) {
        case QEvent::MouseButtonPress: {
            Pressed = false;
            PendingSelect = QPersistentModelIndex();
            const QModelIndex index = view->indexAt(pos);
            if (event->button() != Qt::LeftButton || !index.isValid())
                return false;
            Pressed = true;
            PressPos = pos;
            if (event->modifiers() == Qt::NoModifier && selection->isSelected(index) &&
                selection->selectedRows(0).size() > 1) {
                selection->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
                PendingSelect = index;
                view->setFocus(Qt::MouseFocusReason);
                return true;
            }
            return false;
        }
        case QEvent::MouseMove:
            // A drag starts once the pointer travels the platform's start distance, in Manhattan
            // length, with the left button held.
            if (!Pressed || !(event->buttons() & Qt::LeftButton) ||
                (pos - PressPos).manhattanLength() < QApplication::startDragDistance())
                return false;
            Pressed = false;
            PendingSelect = QPersistentModelIndex();
            StartDrag(view);
            return true;
        case QEvent::MouseButtonRelease:
            Pressed = false;
            if (PendingSelect.isValid()) {
                selection->setCurrentIndex(
                    PendingSelect, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
                PendingSelect = QPersistentModelIndex();
                return true;
            }
            return false;
        default:
            return false;
    }
}

// Archive items go as copy-only mime data; others allow copy, move and link, with copy as the
// default when QDrag::exec runs it. The pointer picture is the current item's icon, and is left
// out when it has none.
void TPaneFileActions::StartDrag(QAbstractItemView* view) {
    const QList<QByteArray> paths = SelectedPaths();
    if (paths.isEmpty())
        return;
    // Items inside an archive can only be copied out: the drag offers nothing else.
    const bool inArchive = Model->InArchive();
    auto* drag = new QDrag(view);
    drag->setMimeData(inArchive ? MakeArchiveItemsMimeData(paths) : MakeDragMimeData(paths));
    const QModelIndex current = Views->Selection()->currentIndex();
    const QIcon icon = current.siblingAtColumn(0).data(Qt::DecorationRole).value<QIcon>();
    if (!icon.isNull())
        drag->setPixmap(icon.pixmap(DragIconSize, DragIconSize));
    const Qt::DropActions allowed =
        inArchive ? Qt::CopyAction : Qt::CopyAction | Qt::MoveAction | Qt::LinkAction;
    if (ExecDrag) {
        ExecDrag(drag, allowed);
        drag->deleteLater();  // exec's drag manager does this itself
    } else {
        drag->exec(allowed, Qt::CopyAction);
    }
    // The drag took the release: the view still thinks the button is down.
    QMouseEvent release(QEvent::MouseButtonRelease, view->viewport()->mapFromGlobal(QCursor::pos()),
                        QCursor::pos(), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    // Sent so the view drops its pressed state; it reports no button held and no modifiers.
    QCoreApplication::sendEvent(view->viewport(), &release);
}

// item is set only for a real folder under the pointer. A folder item with no location refuses the
// drop outright, rather than falling back to the pane's folder.
QByteArray TPaneFileActions::DropFolderAt(QAbstractItemView* view, QPoint pos,
                                          QModelIndex* item) const {
    *item = QModelIndex();
    const QModelIndex index = view->indexAt(pos).siblingAtColumn(0);
    const TVirtualNode* node = index.isValid() ? Model->NodeOf(index) : nullptr;
    if (node && Model->IsFolder(node)) {
        const QByteArray path = Model->Location(node);
        if (path.isEmpty())
            return QByteArray();  // a virtual folder takes nothing
        *item = index;
        return path;
    }
    // The empty area and plain files: into the pane's own folder.
    return TargetFolder();
}

// When the source forbids the chosen action, copy is used if allowed, else the drop is refused.
// Example: chosen Move, source allows Copy only → Copy.
Qt::DropAction TPaneFileActions::ChooseAction(QAbstractItemView* view, QDropEvent* event,
                                              QByteArray* folder, QModelIndex* item) const {
    *folder = DropFolderAt(view, event->position().toPoint(), item);
    const TClipboardFiles dropped = ReadFileMimeData(event->mimeData());
    if (folder->isEmpty() || dropped.Paths.isEmpty())
        return Qt::IgnoreAction;
    Qt::DropAction action = dropped.InArchive
                                ? ChooseArchiveDropAction(*folder, event->modifiers())
                                : ChooseDropAction(dropped.Paths, *folder, event->modifiers());
    // The dragging program may allow less than we would do.
    if (action != Qt::IgnoreAction && !(event->possibleActions() & action))
        action = event->possibleActions() & Qt::CopyAction ? Qt::CopyAction : Qt::IgnoreAction;
    return action;
}

// The highlight is cleared first, so it goes whether the drop succeeds or not. A failed
// PerformDrop ignores the event.
Qt::DropAction TPaneFileActions::HandleDrop(QAbstractItemView* view, QDropEvent* event) {
    SetHighlight(QModelIndex());
    QByteArray folder;
    QModelIndex item;
    const Qt::DropAction action = ChooseAction(view, event, &folder, &item);
    if (action == Qt::IgnoreAction || !PerformDrop(event->mimeData(), folder, action, Pane)) {
        event->ignore();
        return Qt::IgnoreAction;
    }
    event->setDropAction(action);
    event->accept();
    return action;
}

void TPaneFileActions::SetHighlight(const QModelIndex& index) {
    // The persistent index is compared as a plain index, so repeated drag moves over one item
    // repaint nothing.
    if (QModelIndex(Highlighted) == index)
        return;
    Highlighted = index;
    // Every delegate gets the same target, so either view draws it when shown.
    for (TPaneDelegate* delegate : Views->Delegates()) delegate->DropTarget = Highlighted;
    RepaintViews();
}

void TPaneFileActions::RepaintViews() {
    Views->ListView()->viewport()->update();
    Views->DetailsView()->viewport()->update();
}
