/*
 * The pane's file list: a widget that stacks a find bar, the views and a status bar, and ties a
 * folder model to them along with helpers for keys, renames, file actions, thumbnails, arrivals,
 * remote work and status. Activating the pane reads its folder into the model through OpenFolder;
 * deactivating clears the model. Each change of activation bumps Generation, so worker answers and
 * pending renames from an earlier activation are dropped. The model's signals drive UpdateMessage,
 * which picks the one message the views show. SelectionOrder records the ranges as they are
 * selected, so SelectedNodes can return items in the order the user picked them.
 */
#include "ExplorerListview.h"

#include <QApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QScrollBar>
#include <QVBoxLayout>
#include <unordered_set>

#include "shell/fileops/RemoteOperation.h"
#include "shell/items/RawPaths.h"
#include "shell/pane/ExplorerCombobox.h"
#include "shell/pane/PaneArrivals.h"
#include "shell/pane/PaneDelegate.h"
#include "shell/pane/PaneFileActions.h"
#include "shell/pane/PaneFind.h"
#include "shell/pane/PaneKeys.h"
#include "shell/pane/PanePrivate.h"
#include "shell/pane/PaneRemote.h"
#include "shell/pane/PaneRename.h"
#include "shell/pane/PaneStatus.h"
#include "shell/pane/PaneThumbnails.h"
#include "shell/pane/PaneViews.h"
#include "shell/ui/FindBar.h"
#include "shell/ui/NewMenu.h"
#include "toolkit/Menus.h"
#include "toolkit/base/FileNameCodec.h"

namespace {
// A folder that lists within this time never flashes the busy text.
constexpr int BusyMessageDelayMs = 250;
// Selection-order bookkeeping keeps at most this many ranges before it folds them into the
// current selection (only the order among the folded ones is lost).
constexpr std::size_t MaxSelectionOrderRanges = 4096;
// A folder made from the keyboard is put into rename when the pane lists it; a folder on a slow
// mount may take a while to report it, but after this long the user has moved on.
constexpr int NewFolderRenameWaitMs = 5000;
// The keyboard's empty-space menu opens this far inside the view's corner.
constexpr int KeyboardMenuInset = 16;
}  // namespace

// Picks the one message, in priority order: none while inactive; the model's error; none once any
// row is listed; a delayed busy text while reading or Checking with no rows; otherwise the
// empty-folder text. The busy text is shown only by BusyTimer's timeout, which checks the same
// conditions again.
void TVirtualExplorerListviewEx::TPrivate::UpdateMessage() {
    if (!Active) {
        BusyTimer.stop();
        Views->ShowMessage(QString());
        return;
    }
    const QString error = Model->ErrorText();
    const int rows = Model->rowCount();
    if (!error.isEmpty()) {
        BusyTimer.stop();
        Views->ShowMessage(error);
    } else if (rows > 0) {
        BusyTimer.stop();
        Views->ShowMessage(QString());
    } else if (Model->Busy() || Checking) {
        // A running timer is not restarted, so the delay counts from the first busy report. A
        // message already shown, such as the loading text, is left in place.
        if (!BusyTimer.isActive() && Views->Message().isEmpty())
            BusyTimer.start();
    } else {
        BusyTimer.stop();
        Views->ShowMessage(QStringLiteral("This folder is empty."));
    }
}

// Type-ahead search. Keys typed within the platform's keyboard input interval extend SearchText; a
// longer pause starts a new string. Rows are scanned circularly from a start row, and the first
// match becomes the current, sole selected item and is scrolled into view.
void TVirtualExplorerListviewEx::TPrivate::Search(const QString& typed) {
    if (Q->IncrementalSearch == isNone || typed.isEmpty())
        return;
    // An invalid clock means no search has run yet, so the string starts fresh.
    if (!SearchClock.isValid() || SearchClock.elapsed() > QApplication::keyboardInputInterval())
        SearchText.clear();
    SearchClock.restart();
    SearchText += typed;
    const int rows = Model->rowCount();
    if (rows == 0)
        return;
    QItemSelectionModel* selection = Views->Selection();
    // With no current index the row is -1, which is clamped to 0.
    const int current = std::max(0, selection->currentIndex().row());
    // A fresh search starts after the focused item, a growing one stays on it if it matches.
    const int start = SearchText.size() == typed.size() ? current + 1 : current;
    for (int i = 0; i < rows; ++i) {
        const QModelIndex index = IndexOfRow((start + i) % rows);
        // 0 means a match. A handler that leaves the value alone reports no match.
        int result = 1;
        if (Q->OnIncrementalSearch) {
            Q->OnIncrementalSearch(Q, NodeFor(index), SearchText, result);
        } else {
            const QString name = index.data(Qt::DisplayRole).toString();
            result = name.startsWith(SearchText, Qt::CaseInsensitive) ? 0 : 1;
        }
        if (result == 0) {
            selection->setCurrentIndex(
                index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
            Views->ScrollTo(index);
            return;
        }
    }
}

// Emits BusyChanged only on a transition of the pane's Busy(). WasBusy holds the last state
// reported, so repeated busy reports from the model do not emit again.
void TVirtualExplorerListviewEx::TPrivate::NoteBusy() {
    const bool busy = Q->Busy();
    if (busy == WasBusy)
        return;
    WasBusy = busy;
    Q_EMIT Q->BusyChanged(busy);
}

// Runs after a zero-delay timer once rows arrive. If the name recorded by RenameWhenListed is now
// listed, it selects that item alone, opens its rename editor and marks it new. A name from an
// earlier activation, or one checked while the pane is inactive, is forgotten. A name not listed
// yet stays pending for the next check or until PendingRenameTimer clears it.
void TVirtualExplorerListviewEx::TPrivate::CheckPendingRename() {
    // The flag is cleared first, so a signal that arrives during this check can queue another.
    PendingRenameCheckQueued = false;
    if (PendingRename.isEmpty())
        return;
    if (PendingRenameGeneration != Generation || !Active) {
        PendingRename.clear();
        return;
    }
    TVirtualNode* node = Model->FindByName(PendingRename);
    if (!node)
        return;
    PendingRename.clear();
    PendingRenameTimer.stop();
    Q->ClearSelection();
    Q->SetSelected(node, true);
    Q->EditNode(node, -1);
    Q->MarkNewItem(node);
}

// Collapses many row, reset and listing signals into one check. The check runs from the event
// loop, after the model has finished the change in progress.
void TVirtualExplorerListviewEx::TPrivate::QueuePendingRenameCheck() {
    if (PendingRename.isEmpty() || PendingRenameCheckQueued)
        return;
    PendingRenameCheckQueued = true;
    QTimer::singleShot(0, Q, [this] { CheckPendingRename(); });
}

// Reads D->Folder into the model. Old nodes are dropped and the sort is set before SetFolder, so
// the listing arrives in the chosen order. Columns are then rebuilt for this folder and the sort
// indicator is shown.
void TVirtualExplorerListviewEx::TPrivate::OpenFolder() {
    Columns->AskFit();
    Views->HideNotice();
    DropNodes();
    Model->Sort(SortColumn, SortDirection, Sort);
    Model->SetFolder(*Folder);
    RebuildColumns();
    Views->SetSortIndicator(SortColumn, SortDirection);
    UpdateMessage();
}

// Builds the layout, model and helpers, in an order that matters for renames. It then connects the
// model's signals to the message, column, position and pending-rename logic, and the views'
// requests to the pane's methods.
TVirtualExplorerListviewEx::TVirtualExplorerListviewEx(QWidget* parent, const QString& name)
    : QWidget(parent), D(std::make_unique<TPrivate>()) {
    setObjectName(name);
    D->Q = this;
    D->Thumbs.CacheOptions.DefaultFilename = QStringLiteral("Thumbnails.Cache");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    D->Views = new TPaneViews(this);
    layout->setSpacing(0);
    layout->addWidget(D->Views, 1);
    auto* statusBar = new TPaneStatusBar(this);
    layout->addWidget(statusBar);
    setFocusProxy(D->Views->DetailsView());

    D->Model = new TFolderModel(this);
    // Before the views take the model: an open editor is committed before they close it.
    D->Renames = new TPaneRename(this, D->Views, D->Model);
    D->Views->SetModel(D->Model);
    D->Columns = std::make_unique<TPaneColumns>(this, D->Views, D->Model, D->Header);
    D->Restore = std::make_unique<TPaneRestore>(D->Views, D->Model);
    TFolderModel* model = D->Model;
    connect(model, &TFolderModel::BusyChanged, this, [this] {
        D->UpdateMessage();
        D->NoteBusy();
    });
    connect(model, &TFolderModel::ListingError, this, [this] { D->UpdateMessage(); });
    // When a listing ends, columns are rebuilt and fitted before the saved position is applied, so
    // that position lands on the final layout.
    connect(model, &TFolderModel::ListingFinished, this, [this] {
        D->RebuildColumns();
        D->Columns->Fit();
        D->Restore->Apply();
        D->UpdateMessage();
        Q_EMIT ListingFinished();
    });
    connect(model, &QAbstractItemModel::rowsInserted, this, [this] { D->UpdateMessage(); });
    // Scrolls back to the top item recorded by SetShowHiddenItems, if it is still listed. The
    // recorded name is cleared so a later apply does not reuse it.
    connect(model, &TFolderModel::ShowHiddenApplied, this, [this] {
        const QModelIndex top = D->IndexOfName(D->HiddenChoiceTop);
        D->HiddenChoiceTop.clear();
        if (top.isValid())
            D->Views->ScrollTo(top, QAbstractItemView::PositionAtTop);
        D->UpdateMessage();
    });
    // The last items deleted from outside leave an existing folder empty, which must say so.
    connect(model, &QAbstractItemModel::rowsRemoved, this, [this] {
        if (D->Model->rowCount() == 0)
            D->UpdateMessage();
    });
    // A reset invalidates the recorded row ranges, so the selection order starts over.
    connect(model, &QAbstractItemModel::modelReset, this, [this] {
        D->SelectionOrder.clear();
        D->RebuildColumns();
        D->UpdateMessage();
    });
    connect(model, &QAbstractItemModel::headerDataChanged, this, [this] { D->RebuildColumns(); });
    connect(model, &QAbstractItemModel::columnsInserted, this, [this] { D->RebuildColumns(); });
    connect(model, &QAbstractItemModel::columnsRemoved, this, [this] { D->RebuildColumns(); });

    D->BusyTimer.setSingleShot(true);
    D->BusyTimer.setInterval(BusyMessageDelayMs);
    // Conditions are checked again on timeout: a listing that finished or filled within the delay
    // shows no busy text.
    connect(&D->BusyTimer, &QTimer::timeout, this, [this] {
        if (D->Active && (D->Model->Busy() || D->Checking) && D->Model->rowCount() == 0)
            D->Views->ShowMessage(QStringLiteral("Loading…"));
    });

    // Each delegate asks the pane about an index through these callbacks. An index with no node
    // answers false.
    for (TPaneDelegate* delegate : D->Views->Delegates()) {
        delegate->IsLink = [this](const QModelIndex& index) {
            const TVirtualNode* node = D->NodeFor(index);
            return node && D->Model->IsLink(node);
        };
        delegate->IsFolder = [this](const QModelIndex& index) {
            const TVirtualNode* node = D->NodeFor(index);
            return node && D->Model->IsFolder(node);
        };
        delegate->OnRename = [this](const QModelIndex& index, const QString& text) {
            D->Renames->Commit(index, text);
        };
    }

    D->Actions = new TPaneFileActions(this, D->Views, D->Model);
    D->Thumbnails = new TPaneThumbnails(this, D->Views, D->Model);
    D->Keys = new TPaneKeys(this, D->Views);
    D->Arrivals = new TPaneArrivals(this, D->Views, D->Model);
    for (TPaneDelegate* delegate : D->Views->Delegates())
        delegate->IsHiddenItem = [this](const QModelIndex& index) {
            const TVirtualNode* node = D->NodeFor(index);
            return node && D->Model->IsHidden(node);
        };

    // A name from NewFolderAndRename that is still not listed after NewFolderRenameWaitMs is
    // forgotten, so no rename editor opens later.
    D->PendingRenameTimer.setSingleShot(true);
    D->PendingRenameTimer.setInterval(NewFolderRenameWaitMs);
    connect(&D->PendingRenameTimer, &QTimer::timeout, this, [this] { D->PendingRename.clear(); });
    // Rows arriving, a reset and a finished listing each give the pending rename a chance to find
    // its folder.
    connect(model, &QAbstractItemModel::rowsInserted, this,
            [this] { D->QueuePendingRenameCheck(); });
    connect(model, &QAbstractItemModel::modelReset, this, [this] { D->QueuePendingRenameCheck(); });
    connect(model, &TFolderModel::ListingFinished, this, [this] { D->QueuePendingRenameCheck(); });
    D->Status = new TPaneStatus(this, D->Views, D->Model, statusBar);
    D->Remote = new TPaneRemote(this, D->Model, D->Status);
    // The find bar sits above the view, inside the pane.
    auto* findBar = new TFindBar(this);
    layout->insertWidget(0, findBar);
    D->Find = new TPaneFind(this, findBar, D->Status);

    QItemSelectionModel* selection = D->Views->Selection();
    // Appends each newly selected range in the order it arrives, and clears the list when nothing
    // is selected. Deselected ranges stay in the list; SelectedNodes skips their rows. Past
    // MaxSelectionOrderRanges the list is replaced by the current selection's ranges.
    connect(selection, &QItemSelectionModel::selectionChanged, this,
            [this](const QItemSelection& selected, const QItemSelection&) {
                QItemSelectionModel* sel = D->Views->Selection();
                if (!sel->hasSelection()) {
                    D->SelectionOrder.clear();
                    return;
                }
                for (const QItemSelectionRange& range : selected)
                    D->SelectionOrder.push_back(range);
                if (D->SelectionOrder.size() > MaxSelectionOrderRanges) {
                    const QItemSelection now = sel->selection();
                    D->SelectionOrder.assign(now.begin(), now.end());
                }
            });

    TPaneViews* views = D->Views;
    connect(views, &TPaneViews::ExecuteRequested, this,
            [this](const QModelIndex& index) { ExecuteNode(D->NodeFor(index)); });
    connect(views, &TPaneViews::UpRequested, this, [this] { BrowseToPrevLevel(); });
    connect(views, &TPaneViews::RenameRequested, this, [this] {
        const QModelIndex current = D->Views->Selection()->currentIndex();
        if (current.isValid())
            EditNode(D->NodeFor(current), 0);
    });
    connect(views, &TPaneViews::RefreshRequested, this, [this] { RefreshTree(true); });
    connect(views, &TPaneViews::ItemContextRequested, this,
            [this](const QPoint& global) { Q_EMIT ItemMenuRequested(global); });
    connect(views, &TPaneViews::EmptyContextRequested, this, [this](const QPoint& global) {
        if (D->Popup)
            D->Popup->Popup(global.x(), global.y());
    });
    // Clicking the column already sorted ascending sorts it descending; any other click sorts
    // ascending. Example: column 2 ascending, clicked, becomes descending; clicked again,
    // ascending. Columns outside the header's count are ignored.
    connect(views, &TPaneViews::HeaderClicked, this, [this](int column) {
        if (column < 0 || column >= D->Header.Columns().Count())
            return;
        const TSortDirection direction =
            column == D->SortColumn && D->SortDirection == sdAscending ? sdDescending : sdAscending;
        // The user's choice replaces a sort that waits for a move to land.
        if (D->SortCaptionWhenSettled) {
            // Only while a deferred sort is waiting: the clicked column's caption and direction
            // replace it.
            D->SortCaptionWhenSettled = D->Header.Columns().GetItem(column)->Text();
            D->SortDirectionWhenSettled = direction;
        }
        D->Header.SetSortColumn(column);
        D->Header.SetSortDirection(direction);
        SortTree(column, direction, false);
    });
    connect(views, &TPaneViews::SearchTyped, this,
            [this](const QString& typed) { D->Search(typed); });
    // Keeps the views' sort indicator in step with any change to the header's sort column or
    // direction.
    D->Header.OnChanged = [this] {
        D->Views->SetSortIndicator(D->Header.SortColumn(), D->Header.SortDirection());
    };
}

TVirtualExplorerListviewEx::~TVirtualExplorerListviewEx() {
    // The helpers filter the views' events: they go first, or the views' teardown would reach
    // them while the views are half destroyed.
    delete D->Keys;
    D->Keys = nullptr;
    delete D->Arrivals;
    D->Arrivals = nullptr;
    delete D->Actions;
    D->Actions = nullptr;
    delete D->Thumbnails;
    D->Thumbnails = nullptr;
    delete D->Remote;
    D->Remote = nullptr;
    // Clears the rename and hidden-item callbacks on the delegates, which capture this pane, along
    // with the header's change callback.
    D->Header.OnChanged = nullptr;
    for (TPaneDelegate* delegate : D->Views->Delegates()) {
        delegate->OnRename = nullptr;
        delegate->IsHiddenItem = nullptr;
    }
}

bool TVirtualExplorerListviewEx::Active() const {
    return D->Active;
}
// Does nothing when the state does not change. Activating tells OnRootChanging about the current
// folder as both old and new: at once when the folder has been examined, otherwise after a worker
// probe. The folder is read at once, or, while a move is being checked, when that move lands.
// Deactivating stops the probe, drops the nodes and empties the model.
void TVirtualExplorerListviewEx::SetActive(bool value) {
    if (value == D->Active)
        return;
    D->Active = value;
    ++D->Generation;
    if (value) {
        // The folder the pane starts on is a folder change like any other for whoever follows
        // the pane (its watch among them). The change has happened already: Allow is moot. A
        // folder not examined yet is looked at on a worker first; the reading starts at once.
        auto raise = [this] {
            D->Folder->RememberFolderAnswer();
            bool allow = true;
            if (OnRootChanging)
                OnRootChanging(this, D->Root, D->Folder.get(), D->Folder.get(), allow);
        };
        if (D->Folder->Examined()) {
            raise();
        } else {
            const quint64 generation = D->Generation;
            // The worker reads its own copy of the folder, not D->Folder, which may be replaced
            // while the probe runs.
            std::shared_ptr<const TNamespace> held = std::make_shared<TNamespace>(*D->Folder);
            D->ActivationCheck.Start(
                this, [held](const TWorkJob&) { return ProbeKnownFolder(*held); },
                [this, generation, raise](TFolderProbe probe) {
                    // The answer is ignored if the pane was deactivated or reactivated since then,
                    // if the probe found no folder, or if the pane now shows a different folder.
                    if (generation != D->Generation || !probe.Folder ||
                        probe.Folder->AbsolutePIDL() != D->Folder->AbsolutePIDL())
                        return;
                    D->Folder = std::move(probe.Folder);
                    raise();
                },
                TWorkPriority::Normal);
        }
        // A move on its way reads its own folder when it lands: the one it leaves is not read.
        if (D->Checking)
            D->OpenDeferred = true;
        else
            D->OpenFolder();
    } else {
        // A deferred open is cancelled along with the probe.
        D->OpenDeferred = false;
        D->ActivationCheck.Stop();
        D->Views->HideNotice();
        D->DropNodes();
        D->Model->Clear();
        D->UpdateMessage();
    }
}

TRootFolder TVirtualExplorerListviewEx::RootFolder() const {
    return D->Root;
}
QString TVirtualExplorerListviewEx::RootFolderCustomPath() const {
    return D->CustomPath;
}
TItemIdList TVirtualExplorerListviewEx::RootFolderCustomPIDL() const {
    return D->CustomPIDL;
}
bool TVirtualExplorerListviewEx::HasRootFolderCustomPIDL() const {
    return D->HasCustomPIDL;
}
const TNamespace* TVirtualExplorerListviewEx::RootFolderNamespace() const {
    return D->Folder.get();
}

// While D->Asked is set, the position is stored on it. Otherwise the position is handed to Restore
// and applied now if the folder is fully listed; if not, it is applied when the listing finishes.
void TVirtualExplorerListviewEx::RestorePosition(const TPanePosition& position) {
    if (D->Asked) {
        D->Asked->Position = position;
        return;
    }
    D->Restore->Set(position);
    // A folder already listed takes it at once; one being read, when it is.
    if (D->Active && !D->Checking && !D->Model->Busy())
        D->Restore->Apply();
}

bool TVirtualExplorerListviewEx::ShowHiddenItems() const {
    return D->Model->ShowHidden();
}

// Updates FileObjects and the model's filter. The model's ShowHiddenApplied later scrolls back to
// the item that was at the top, recorded here only for an active pane with rows and no position
// waiting to be restored.
void TVirtualExplorerListviewEx::SetShowHiddenItems(bool show) {
    if (show == D->Model->ShowHidden())
        return;
    if (show)
        FileObjects.Include(foHidden);
    else
        FileObjects.Exclude(foHidden);
    // Selection and focus follow their items through the model's layout change; the scroll
    // position stays on the top item when it remains.
    const bool keep = D->Active && !D->Restore->Pending() && D->Model->rowCount() > 0;
    D->HiddenChoiceTop = keep ? D->NameAt(D->Views->TopIndex()) : QByteArray();
    D->Model->SetShowHidden(show);
    D->UpdateMessage();
    Q_EMIT ShowHiddenItemsChanged(show);
}

// Reveals the named item only when its parent folder is the pane's folder. Example:
// "/home/u/docs/a.txt" with folder "/home/u/docs/" gives parent "/home/u/docs", which matches the
// trimmed folder, so "a.txt" is revealed. For "/a.txt" the parent becomes "/".
void TVirtualExplorerListviewEx::RevealItem(const QString& path) {
    const QByteArray raw = EncodeFileName(path);
    const qsizetype slash = raw.lastIndexOf('/');
    const QByteArray folder = D->Folder->FileSystemPath();
    if (slash < 0 || folder.isEmpty())
        return;
    QByteArray parent = raw.left(slash);
    if (parent.isEmpty())
        parent = "/";
    QByteArray shown = folder;
    while (shown.size() > 1 && shown.endsWith('/')) shown.chop(1);
    if (parent == shown)
        D->Model->RevealName(raw.mid(slash + 1));
}

void TVirtualExplorerListviewEx::FocusPathBox() {
    if (D->Combo)
        D->Combo->FocusPathText();
}

// Makes a folder in the actions' target folder and opens its rename editor once the pane lists it.
// A remote folder is made on a worker and renamed when that work succeeds. A local folder is made
// at once. A failure, or an inactive pane, shows a notice instead.
void TVirtualExplorerListviewEx::NewFolderAndRename() {
    const QByteArray folder = D->Actions->TargetFolder();
    if (!D->Active || folder.isEmpty()) {
        D->Views->ShowNotice(QStringLiteral("A folder cannot be made here"), QModelIndex());
        return;
    }
    if (IsRemoteLocation(folder)) {
        // On another machine the folder is made on a worker; it is renamed once listed.
        D->Remote->MakeFolder(
            folder, [this](const QByteArray& name) { D->RenameWhenListed(name); },
            [this](const QString& error) { D->Views->ShowNotice(error, QModelIndex()); });
        return;
    }
    QString error;
    const QByteArray name = MakeNewFolder(folder, &error);
    if (name.isEmpty()) {
        D->Views->ShowNotice(error, QModelIndex());
        return;
    }
    D->RenameWhenListed(name);
}

// Records the new name with the current Generation and starts the wait timer. It checks at once in
// case the name is already listed.
void TVirtualExplorerListviewEx::TPrivate::RenameWhenListed(const QByteArray& name) {
    Model->RevealName(name);
    PendingRename = name;
    PendingRenameGeneration = Generation;
    PendingRenameTimer.start();
    QueuePendingRenameCheck();
}

// With a selection, asks for the item menu at the centre of the visible part of the focused item
// if it is selected, otherwise of the first selected one. If that item's rectangle misses the
// viewport, the menu opens near the corner instead. Without a selection, the empty-space menu
// opens near the corner. Example: a 20×600 viewport gives the point (10, 16).
void TVirtualExplorerListviewEx::KeyboardMenu() {
    QAbstractItemView* view = D->Views->Current();
    QWidget* viewport = view->viewport();
    QItemSelectionModel* selection = D->Views->Selection();
    const QModelIndexList selected = selection->selectedRows(0);
    if (!selected.isEmpty()) {
        // At the focused item when it is selected, else at the first selected one.
        QModelIndex at = selection->currentIndex().siblingAtColumn(0);
        if (!at.isValid() || !selection->isRowSelected(at.row(), at.parent()))
            at = selected.first();
        D->Views->ScrollTo(at);
        const QRect item = view->visualRect(at).intersected(viewport->rect());
        const QPoint point = item.isValid()
                                 ? item.center()
                                 : QPoint(std::min(KeyboardMenuInset, viewport->width() / 2),
                                          std::min(KeyboardMenuInset, viewport->height() / 2));
        Q_EMIT ItemMenuRequested(viewport->mapToGlobal(point));
        return;
    }
    // The point lies inside the pane, so the menu's hit test finds this pane.
    if (D->Popup) {
        const QPoint global =
            viewport->mapToGlobal(QPoint(std::min(KeyboardMenuInset, viewport->width() / 2),
                                         std::min(KeyboardMenuInset, viewport->height() / 2)));
        D->Popup->Popup(global.x(), global.y());
    }
}

// Returns the style the pane chose, even while Details shows for search results. ShownViewStyle
// returns what is on screen.
TViewStyleEx TVirtualExplorerListviewEx::ViewStyle() const {
    return D->StyleSet.value_or(D->Views->Style());
}
TViewStyleEx TVirtualExplorerListviewEx::ShownViewStyle() const {
    return D->Views->Style();
}
void TVirtualExplorerListviewEx::SetViewStyle(TViewStyleEx style) {
    D->StyleSet = style;
    // Search results show in Details; the style chosen meanwhile is the pane's for later.
    if (D->ResultsStyle)
        return;
    // Styles beyond thumbnails are shown as List.
    if (style > vsxThumbs)
        style = vsxList;
    D->Views->SetStyle(style);
    D->Thumbnails->StyleChanged();
    D->Columns->Fit();
    // The focus proxy follows the presentation now shown.
    setFocusProxy(D->Views->Current());
}
TPaneFind* TVirtualExplorerListviewEx::Find() const {
    return D->Find;
}
// Entering results remembers the pane's own style. ResultsStyle is lowered so SetViewStyle applies
// Details; StyleSet is then put back to the pane's own style so Details is not kept as the pane's
// choice. Leaving applies the pane's own style again.
void TVirtualExplorerListviewEx::ShowResultsStyle(bool results) {
    if (results == D->ResultsStyle)
        return;
    if (results && !D->StyleSet)
        D->StyleSet = D->Views->Style();
    const TViewStyleEx own = ViewStyle();
    D->ResultsStyle = false;
    SetViewStyle(results ? vsxReport : own);
    D->StyleSet = own;
    D->ResultsStyle = results;
}
TFileSort TVirtualExplorerListviewEx::FileSort() const {
    return D->Sort;
}
void TVirtualExplorerListviewEx::SetFileSort(TFileSort value) {
    D->Sort = value;
}
TVirtualExplorerTreeOptions& TVirtualExplorerListviewEx::TreeOptions() {
    return D->Options;
}
TThumbsOptions& TVirtualExplorerListviewEx::ThumbsOptions() {
    return D->Thumbs;
}
TVTHeader& TVirtualExplorerListviewEx::Header() {
    return D->Header;
}
// The size last set wins, even a nonpositive one, which SetFontSize records but never applies to
// the font.
int TVirtualExplorerListviewEx::FontSize() const {
    return D->FontSizeSet.value_or(font().pointSize());
}
void TVirtualExplorerListviewEx::SetFontSize(int points) {
    D->FontSizeSet = points;
    if (points <= 0)
        return;
    QFont f = font();
    f.setPointSize(points);
    setFont(f);
}
TPopupMenu* TVirtualExplorerListviewEx::PopupMenu() const {
    return D->Popup;
}
void TVirtualExplorerListviewEx::SetPopupMenu(TPopupMenu* menu) {
    D->Popup = menu;
}
TVirtualExplorerCombobox* TVirtualExplorerListviewEx::ExplorerComboBox() const {
    return D->Combo;
}
void TVirtualExplorerListviewEx::SetExplorerComboBox(TVirtualExplorerCombobox* box) {
    D->Combo = box;
}

// Ignores columns past the header's count. The third argument is unused. After sorting, the
// focused item is scrolled back into view.
void TVirtualExplorerListviewEx::SortTree(int column, TSortDirection direction, bool) {
    if (column >= D->Header.Columns().Count())
        return;
    D->SortColumn = column;
    D->SortDirection = direction;
    const QModelIndex current = D->Views->Selection()->currentIndex();
    D->Model->Sort(column, direction, D->Sort);
    D->Views->SetSortIndicator(column, direction);
    if (current.isValid())
        D->Views->ScrollTo(D->Views->Selection()->currentIndex());
}

void TVirtualExplorerListviewEx::SyncSelectedItems(bool updateFocus) {
    // Both presentations share one selection model; only the focused item's visibility lags.
    const QModelIndex current = D->Views->Selection()->currentIndex();
    if (updateFocus && current.isValid())
        D->Views->ScrollTo(current);
}
// Repaints the presentation now shown.
void TVirtualExplorerListviewEx::SyncInvalidate() {
    D->Views->Current()->viewport()->update();
}

bool TVirtualExplorerListviewEx::PasteFromClipboard() {
    return D->Actions->Paste();
}
bool TVirtualExplorerListviewEx::PasteShortcutFromClipboard() {
    return D->Actions->PasteShortcut();
}

// Re-reads an active folder. It clears the place error and captures the current position, unless
// one is already waiting. It then drops the nodes and asks the model to refresh.
void TVirtualExplorerListviewEx::RefreshTree(bool) {
    if (!D->Active)
        return;
    D->SetPlaceError(QString(), QString());
    // A position still waiting for the listing is what the re-read puts back.
    if (!D->Restore->Pending())
        D->Restore->Capture(D->Folder->AbsolutePIDL());
    D->DropNodes();
    D->Views->HideNotice();
    D->Model->Refresh();
    D->UpdateMessage();
}

int TVirtualExplorerListviewEx::NodeCount() const {
    return D->Model->rowCount();
}
// GetFirst and GetNext walk the nodes in the model's row order, as the views show them.
PVirtualNode TVirtualExplorerListviewEx::GetFirst() const {
    return D->NodeFor(D->IndexOfRow(0));
}
// A node with no row gives a null result, not the first node.
PVirtualNode TVirtualExplorerListviewEx::GetNext(PVirtualNode node) const {
    const QModelIndex index = D->IndexOf(node);
    if (!index.isValid())
        return nullptr;
    return D->NodeFor(D->IndexOfRow(index.row() + 1));
}

// A node the model finds but that has no row (RowOf below 0) is not returned.
PVirtualNode TVirtualExplorerListviewEx::FindNode(const QString& path) const {
    if (!D->Active || path.isEmpty())
        return nullptr;
    TVirtualNode* node = D->Model->FindByPath(path);
    return node && D->Model->RowOf(node) >= 0 ? node : nullptr;
}

PVirtualNode TVirtualExplorerListviewEx::FindNodeByPIDL(const TItemIdList& absolute) const {
    if (!D->Active)
        return nullptr;
    TVirtualNode* node = D->Model->FindByPIDL(absolute);
    return node && D->Model->RowOf(node) >= 0 ? node : nullptr;
}

// ns is reset first, so on failure the caller always sees null.
bool TVirtualExplorerListviewEx::ValidateNamespace(PVirtualNode node, const TNamespace*& ns) const {
    ns = nullptr;
    if (!node)
        return false;
    ns = D->Model->Namespace(node);
    return ns != nullptr;
}

void TVirtualExplorerListviewEx::ClearSelection() {
    D->Views->Selection()->clearSelection();
}
void TVirtualExplorerListviewEx::SetSelected(PVirtualNode node, bool selected) {
    const QModelIndex index = D->IndexOf(node);
    if (!index.isValid())
        return;
    D->Views->Selection()->select(
        index, (selected ? QItemSelectionModel::Select : QItemSelectionModel::Deselect) |
                   QItemSelectionModel::Rows);
}
bool TVirtualExplorerListviewEx::Selected(PVirtualNode node) const {
    const QModelIndex index = D->IndexOf(node);
    return index.isValid() && D->Views->Selection()->isRowSelected(index.row(), index.parent());
}

// Returns the selected nodes in selection order. The recorded ranges are walked in turn, each row
// taken once and only while still selected. Example: picking row 5 then row 2 gives [5, 2].
// Selected rows the ranges miss follow in row order.
std::vector<PVirtualNode> TVirtualExplorerListviewEx::SelectedNodes() const {
    QItemSelectionModel* selection = D->Views->Selection();
    std::vector<PVirtualNode> nodes;
    std::unordered_set<int> seen;
    for (const QItemSelectionRange& range : D->SelectionOrder) {
        if (!range.isValid())
            continue;
        for (int row = range.top(); row <= range.bottom(); ++row) {
            if (seen.count(row) || !selection->isRowSelected(row, QModelIndex()))
                continue;
            seen.insert(row);
            nodes.push_back(D->NodeFor(D->IndexOfRow(row)));
        }
    }
    // Sorting moves rows under the recorded ranges: whatever they miss follows in row order.
    const QModelIndexList rows = selection->selectedRows(0);
    // The second pass runs only when the recorded ranges did not account for every selected row.
    if (std::size_t(rows.size()) != nodes.size()) {
        for (const QModelIndex& index : rows) {
            if (seen.count(index.row()))
                continue;
            seen.insert(index.row());
            nodes.push_back(D->NodeFor(index));
        }
    }
    return nodes;
}

PVirtualNode TVirtualExplorerListviewEx::FocusedNode() const {
    return D->NodeFor(D->Views->Selection()->currentIndex());
}
// Moves focus without touching the selection, then scrolls the item into view.
void TVirtualExplorerListviewEx::SetFocusedNode(PVirtualNode node) {
    const QModelIndex index = D->IndexOf(node);
    if (!index.isValid())
        return;
    D->Views->Selection()->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
    D->Views->ScrollTo(index);
}
PVirtualNode TVirtualExplorerListviewEx::TopNode() const {
    return D->NodeFor(D->Views->TopIndex());
}
void TVirtualExplorerListviewEx::SetTopNode(PVirtualNode node) {
    const QModelIndex index = D->IndexOf(node);
    if (index.isValid())
        D->Views->ScrollTo(index, QAbstractItemView::PositionAtTop);
}
void TVirtualExplorerListviewEx::ScrollIntoView(PVirtualNode node, bool toTop) {
    const QModelIndex index = D->IndexOf(node);
    if (!index.isValid())
        return;
    D->Views->ScrollTo(index,
                       toTop ? QAbstractItemView::PositionAtTop : QAbstractItemView::EnsureVisible);
}

// Opens the rename editor on the node's name column; the column argument is ignored.
void TVirtualExplorerListviewEx::EditNode(PVirtualNode node, int) {
    const QModelIndex index = D->IndexOf(node);
    if (!index.isValid())
        return;
    QAbstractItemView* view = D->Views->Current();
    const QModelIndex name = index.siblingAtColumn(0);
    // Items inside an archive are read-only: no editor opens.
    if (!(name.flags() & Qt::ItemIsEditable))
        return;
    if (D->Views->Editing()) {
        // Already renaming this item: the open editor stays the one editor.
        if (view->currentIndex().siblingAtColumn(0) == name &&
            qobject_cast<QLineEdit*>(QApplication::focusWidget())) {
            QApplication::focusWidget()->setFocus();
            return;
        }
        // Renaming another item: the edit in progress is committed first, as a click away would.
        if (QWidget* editor = QApplication::focusWidget(); editor && view->isAncestorOf(editor)) {
            // Commits, then closes through the delegate, as a focus change away from the editor
            // would.
            Q_EMIT view->itemDelegate()->commitData(editor);
            Q_EMIT view->itemDelegate()->closeEditor(editor, QAbstractItemDelegate::NoHint);
        }
    }
    D->Views->HideNotice();
    D->Views->Selection()->setCurrentIndex(name, QItemSelectionModel::NoUpdate);
    D->Views->ScrollTo(name);
    // The view takes focus before edit, so the editor opens in the view the user sees.
    view->setFocus(Qt::OtherFocusReason);
    view->edit(name);
}

bool TVirtualExplorerListviewEx::IsEditing() const {
    return D->Views->Editing();
}

// Passes the node's location to the rename helper; a null node is ignored.
void TVirtualExplorerListviewEx::MarkNewItem(PVirtualNode node) {
    if (node)
        D->Renames->MarkNewItem(D->Model->Location(node));
}

// Applies change notices for the folder shown; an empty folder name also counts as this one. The
// top item and the horizontal scroll are kept across the model's update, and overflow is passed
// through to the model.
void TVirtualExplorerListviewEx::ApplyChanges(const QByteArray& folder,
                                              const QList<QByteArray>& names, bool overflow) {
    if (!D->Active)
        return;
    // A change queued for the folder the pane has just left is not this folder's.
    QByteArray shown = D->Folder->FileSystemPath();
    QByteArray changed = folder;
    while (changed.size() > 1 && changed.endsWith('/')) changed.chop(1);
    if (!changed.isEmpty() && changed != shown)
        return;
    QAbstractItemView* view = D->Views->Current();
    const QPersistentModelIndex top = D->Views->TopIndex();
    const int hScroll = view->horizontalScrollBar()->value();
    D->Model->ApplyChanges(names, overflow);
    if (top.isValid())
        D->Views->ScrollTo(top, QAbstractItemView::PositionAtTop);
    view->horizontalScrollBar()->setValue(hScroll);
    D->UpdateMessage();
}

QString TVirtualExplorerListviewEx::MessageText() const {
    return D->Views->Message();
}
QString TVirtualExplorerListviewEx::NoticeText() const {
    return D->Views->Notice();
}
QAbstractItemView* TVirtualExplorerListviewEx::CurrentView() const {
    return D->Views->Current();
}
QItemSelectionModel* TVirtualExplorerListviewEx::SelectionModel() const {
    return D->Views->Selection();
}
TPaneStatus* TVirtualExplorerListviewEx::Status() const {
    return D->Status;
}
TPaneRemote* TVirtualExplorerListviewEx::Remote() const {
    return D->Remote;
}
void TVirtualExplorerListviewEx::SetActiveCue(bool active) {
    D->Views->SetActiveCue(active);
}
bool TVirtualExplorerListviewEx::ActiveCue() const {
    return D->Views->ActiveCue();
}
// Every delegate gets the same provider, and the current view repaints to use it.
void TVirtualExplorerListviewEx::SetThumbnailProvider(
    std::function<QPixmap(const QModelIndex&, const QSize&)> provider) {
    for (TPaneDelegate* delegate : D->Views->Delegates()) delegate->ThumbnailProvider = provider;
    D->Views->Current()->viewport()->update();
}

// Column widths are fitted again once the pane is shown.
void TVirtualExplorerListviewEx::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    D->Columns->Fit();
}
