/*
 * Shows one folder's items as a file pane. TPaneViews provides the presentations that share one
 * selection model, TFolderModel supplies the rows of the current TNamespace, and helper objects
 * handle file actions and thumbnails. Every folder change goes through ChangeFolder: the handler
 * may veto it, it raises Generation, and it opens the folder when the pane is active. Deferred
 * work such as renames, launches and worker results compares Generation and drops results meant
 * for an older folder. Model signals drive the column rebuild, the status message and the
 * restoring of selection and scroll positions once a listing ends. Activating a pane lists its
 * folder, and deactivating it clears the model.
 */
#include "ExplorerListview.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFutureWatcher>
#include <QHeaderView>
#include <QLineEdit>
#include <QPointer>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>
#include <map>
#include <unordered_set>

#include "shell/ArchiveOpen.h"
#include "shell/ExplorerCombobox.h"
#include "shell/FolderModel.h"
#include "shell/MimeTable.h"
#include "shell/Namespace.h"
#include "shell/PaneDelegate.h"
#include "shell/PaneExecute.h"
#include "shell/PaneFileActions.h"
#include "shell/PaneThumbnails.h"
#include "shell/PaneViews.h"
#include "toolkit/Menus.h"

namespace {
// A folder that lists within this time never flashes the busy text.
constexpr int BusyMessageDelayMs = 250;
// Selection-order bookkeeping keeps at most this many ranges before it folds them into the
// current selection (only the order among the folded ones is lost).
constexpr std::size_t MaxSelectionOrderRanges = 4096;
// Default widths of the details columns: the name wide, the others to fit their usual texts.
constexpr int NameColumnWidth = 240;
constexpr int OtherColumnWidth = 120;
}  // namespace

// An outside hook. With toBrowseExecuteZipFolder set, ExecuteNode offers it each opened path, and
// a true return stops the default launch.
std::function<bool(TVirtualExplorerListviewEx*, const QByteArray&)>
    TVirtualExplorerListviewEx::ArchiveBrowser;

void TVTHeader::SetSortColumn(int index) {
    // Out-of-range values mean no sort column. With four columns, 5 or -2 both become -1.
    if (index < -1 || index >= ColumnList.Count())
        index = -1;
    SortColumnIndex = index;
    // OnChanged runs even when the value did not change, so the indicator is always set again.
    if (OnChanged)
        OnChanged();
}

void TVTHeader::SetSortDirection(TSortDirection direction) {
    Direction = direction;
    if (OnChanged)
        OnChanged();
}

struct TVirtualExplorerListviewEx::TPrivate {
    TVirtualExplorerListviewEx* Q = nullptr;
    bool Active = false;
    TRootFolder Root = rfDesktop;
    QString CustomPath;
    TItemIdList CustomPIDL;
    // Set once a PIDL is given and never cleared here. RootFolderCustomPIDL alone cannot tell an
    // empty PIDL from none.
    bool HasCustomPIDL = false;
    // Starts as the desktop. ChangeFolder refuses a null folder, so Folder is never null
    // afterwards.
    std::unique_ptr<TNamespace> Folder = TNamespace::Desktop();
    TFileSort Sort = fsFileType;
    TVirtualExplorerTreeOptions Options;
    TThumbsOptions Thumbs;
    TVTHeader Header;
    QPointer<TPopupMenu> Popup;
    QPointer<TVirtualExplorerCombobox> Combo;

    TPaneViews* Views = nullptr;
    TFolderModel* Model = nullptr;
    TPaneFileActions* Actions = nullptr;
    TPaneThumbnails* Thumbnails = nullptr;
    // The sort in force, applied to every listing of this pane.
    int SortColumn = 0;
    TSortDirection SortDirection = sdAscending;
    // Counts folder changes: work started for an older folder drops its result.
    quint64 Generation = 0;

    // Ranges in the order the user selected them, so SelectedNodes can report the selection in
    // that order.
    std::vector<QItemSelectionRange> SelectionOrder;

    // What a re-read or a move up puts back once the folder is listed again.
    struct TRestore {
        bool Pending = false;
        QList<QByteArray> Selected;
        QByteArray Focused;
        QByteArray Top;
        int HScroll = 0;
    } Restore;

    // New columns take the width of their texts once the first items are listed.
    bool FitColumnsPending = false;
    void FitColumns() {
        // Measured on the shown details view only: a hidden one measures no rows.
        if (!FitColumnsPending || Model->rowCount() == 0 || Views->Style() != vsxReport ||
            !Views->DetailsView()->isVisible())
            return;
        FitColumnsPending = false;
        for (int c = 1; c < Header.Columns().Count(); ++c)
            Views->DetailsView()->resizeColumnToContents(c);
    }
    QTimer BusyTimer;
    QString SearchText;
    QElapsedTimer SearchClock;

    QModelIndex IndexOfRow(int row) const {
        return row >= 0 && row < Model->rowCount() ? Model->index(row, 0) : QModelIndex();
    }
    // An empty name, or one the model no longer lists, yields an invalid index.
    QModelIndex IndexOfName(const QByteArray& name) const {
        if (name.isEmpty())
            return QModelIndex();
        const TVirtualNode* node = Model->FindByName(name);
        return node ? Model->IndexOf(node) : QModelIndex();
    }
    PVirtualNode NodeFor(const QModelIndex& index) const {
        // Any column of a row maps to the row's node, because the lookup uses column 0.
        return index.isValid() ? Model->NodeOf(index.siblingAtColumn(0)) : nullptr;
    }
    QModelIndex IndexOf(PVirtualNode node) const {
        return node ? Model->IndexOf(node) : QModelIndex();
    }
    QByteArray NameAt(const QModelIndex& index) const {
        const TVirtualNode* node = NodeFor(index);
        return node ? node->Name() : QByteArray();
    }
    void DropNodes() { SelectionOrder.clear(); }
    QList<QByteArray> SelectedNames() const {
        QList<QByteArray> names;
        for (const QModelIndex& index : Views->Selection()->selectedRows(0))
            names.append(NameAt(index));
        return names;
    }
    // Selection, focus and top row are kept by name, not by row. A refresh may reorder or replace
    // rows, so names are what can be found again.
    void CaptureRestore() {
        Restore = TRestore();
        Restore.Pending = true;
        Restore.Selected = SelectedNames();
        const QModelIndex current = Views->Selection()->currentIndex();
        Restore.Focused = NameAt(current);
        Restore.Top = NameAt(TopIndex());
        Restore.HScroll = Views->Current()->horizontalScrollBar()->value();
    }
    void ApplyRestore() {
        // Runs once per capture: Pending is cleared first, so later listing ends do not move the
        // view again.
        if (!Restore.Pending)
            return;
        Restore.Pending = false;
        QItemSelectionModel* selection = Views->Selection();
        QItemSelection wanted;
        for (const QByteArray& name : Restore.Selected) {
            const QModelIndex index = IndexOfName(name);
            if (index.isValid())
                wanted.select(index, index);
        }
        // ClearAndSelect runs even when no name was found, so the stale selection is cleared.
        selection->select(wanted, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        const QModelIndex focused = IndexOfName(Restore.Focused);
        if (focused.isValid())
            selection->setCurrentIndex(focused, QItemSelectionModel::NoUpdate);
        const QModelIndex top = IndexOfName(Restore.Top);
        // The recorded top row takes precedence. The focused item is only scrolled into view when
        // the top row is gone.
        if (top.isValid())
            ScrollTo(top, QAbstractItemView::PositionAtTop);
        else if (focused.isValid())
            ScrollTo(focused);
        Views->Current()->horizontalScrollBar()->setValue(Restore.HScroll);
    }
    void ScrollTo(const QModelIndex& index,
                  QAbstractItemView::ScrollHint hint = QAbstractItemView::EnsureVisible) {
        // Forces any pending layout, so item positions are known before scrolling.
        Views->LayoutNow();
        Views->Current()->scrollTo(index, hint);
    }
    QModelIndex TopIndex() const {
        Views->LayoutNow();
        QAbstractItemView* view = Views->Current();
        // Points near the corner hit the first visible row in the details view. In icon views that
        // point may fall in the gap between cells, so the centre of the first grid cell is tried
        // next. For a 96×80 grid that point is (48, 40).
        QModelIndex index = view->indexAt(QPoint(2, 2));
        if (!index.isValid() && Views->Style() != vsxReport) {
            const QSize grid = Views->ListView()->gridSize();
            index = view->indexAt(QPoint(grid.width() / 2, grid.height() / 2));
        }
        return index.isValid() ? index.siblingAtColumn(0) : QModelIndex();
    }
    void RebuildColumns() {
        TVirtualTreeColumns& columns = Header.Columns();
        const QStringList captions = Model->ColumnCaptions();
        bool same = columns.Count() == captions.size();
        for (int c = 0; same && c < columns.Count(); ++c)
            same = columns.GetItem(c)->Text() == captions[c];
        // Unchanged captions leave the columns alone, so widths the user set survive a refresh.
        if (same)
            return;
        columns.Clear();
        QHeaderView* header = Views->DetailsView()->header();
        for (int c = 0; c < captions.size(); ++c) {
            TVirtualTreeColumn* column = columns.Add(captions[c]);
            column->Position = c;
            column->Width = c == 0 ? NameColumnWidth : OtherColumnWidth;
            header->resizeSection(c, column->Width);
        }
        FitColumnsPending = true;
        // A sort column beyond the new columns is clamped. For example, SortColumn 5 with three
        // columns makes column 2 the header's sort column, and SortColumn then takes that value
        // too.
        if (Header.SortColumn() >= columns.Count() || Header.SortColumn() < 0)
            Header.SetSortColumn(columns.Count() > 0 ? std::min(SortColumn, columns.Count() - 1)
                                                     : -1);
        if (SortColumn >= columns.Count())
            SortColumn = Header.SortColumn();
    }
    void UpdateMessage() {
        // Order of precedence: inactive shows nothing; then an error; then rows (no message); then
        // a busy listing (delayed "Loading…"); otherwise the empty-folder text.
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
        } else if (Model->Busy()) {
            // The timer is started only if nothing is shown yet, so an existing message is not
            // replaced by "Loading…".
            if (!BusyTimer.isActive() && Views->Message().isEmpty())
                BusyTimer.start();
        } else {
            BusyTimer.stop();
            Views->ShowMessage(QStringLiteral("This folder is empty."));
        }
    }
    void Search(const QString& typed) {
        if (Q->IncrementalSearch == isNone || typed.isEmpty())
            return;
        // Keystrokes closer together than the platform's keyboard interval build one search text.
        // A longer pause starts over. Typing "d" and then "o" quickly searches for "do".
        if (!SearchClock.isValid() || SearchClock.elapsed() > QApplication::keyboardInputInterval())
            SearchText.clear();
        SearchClock.restart();
        SearchText += typed;
        const int rows = Model->rowCount();
        if (rows == 0)
            return;
        QItemSelectionModel* selection = Views->Selection();
        // With no focused item the search starts from row 0.
        const int current = std::max(0, selection->currentIndex().row());
        // A fresh search starts after the focused item, a growing one stays on it if it matches.
        const int start = SearchText.size() == typed.size() ? current + 1 : current;
        // Rows are scanned once, wrapping around. With 10 rows and a start of 8, the order is 8,
        // 9, 0, …, 7.
        for (int i = 0; i < rows; ++i) {
            const QModelIndex index = IndexOfRow((start + i) % rows);
            int result = 1;
            if (Q->OnIncrementalSearch) {
                // A handler result of 0 means a match. The preset 1 means no match unless the
                // handler changes it.
                Q->OnIncrementalSearch(Q, NodeFor(index), SearchText, result);
            } else {
                const QString name = index.data(Qt::DisplayRole).toString();
                result = name.startsWith(SearchText, Qt::CaseInsensitive) ? 0 : 1;
            }
            if (result == 0) {
                // A match becomes the single selected, focused row.
                selection->setCurrentIndex(
                    index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
                ScrollTo(index);
                return;
            }
        }
    }
    // Every folder change goes through here: the handler may refuse it before anything moves.
    // focus: the name to focus and select once the new folder is listed.
    bool ChangeFolder(std::unique_ptr<TNamespace> folder, TRootFolder kind,
                      const QByteArray& focus = QByteArray()) {
        if (!folder)
            return false;
        bool allow = true;
        // The handler sees the old and the new folder, and clearing allow cancels the move.
        if (Q->OnRootChanging)
            Q->OnRootChanging(Q, kind, Folder.get(), folder.get(), allow);
        if (!allow)
            return false;
        Root = kind;
        Folder = std::move(folder);
        ++Generation;
        // Selections captured for the old folder are dropped, so they are never applied to the new
        // one.
        Restore = TRestore();
        if (!focus.isEmpty()) {
            Restore.Pending = true;
            Restore.Focused = focus;
            Restore.Selected = {focus};
        }
        // An inactive pane only records the folder. It is listed when SetActive(true) calls
        // OpenFolder. RootChanged fires in both cases.
        if (Active)
            OpenFolder();
        Q_EMIT Q->RootChanged();
        return true;
    }
    void OpenFolder() {
        Views->HideNotice();
        DropNodes();
        // The sort is set before the folder, so the new listing uses the pane's sort from its
        // first rows on.
        Model->Sort(SortColumn, SortDirection, Sort);
        Model->SetFolder(*Folder);
        RebuildColumns();
        Views->SetSortIndicator(SortColumn, SortDirection);
        UpdateMessage();
    }
};

TVirtualExplorerListviewEx::TVirtualExplorerListviewEx(QWidget* parent, const QString& name)
    : QWidget(parent), D(std::make_unique<TPrivate>()) {
    setObjectName(name);
    D->Q = this;
    D->Thumbs.CacheOptions.DefaultFilename = QStringLiteral("Thumbnails.Cache");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    D->Views = new TPaneViews(this);
    layout->addWidget(D->Views);
    setFocusProxy(D->Views->DetailsView());

    D->Model = new TFolderModel(this);
    D->Views->SetModel(D->Model);
    TFolderModel* model = D->Model;
    connect(model, &TFolderModel::BusyChanged, this, [this] { D->UpdateMessage(); });
    connect(model, &TFolderModel::ListingError, this, [this] { D->UpdateMessage(); });
    // Columns are rebuilt before they are fitted, and both happen before the restore, so scrolling
    // uses the final layout. The outside signal comes last.
    connect(model, &TFolderModel::ListingFinished, this, [this] {
        D->RebuildColumns();
        D->FitColumns();
        D->ApplyRestore();
        D->UpdateMessage();
        Q_EMIT ListingFinished();
    });
    connect(model, &QAbstractItemModel::rowsInserted, this, [this] { D->UpdateMessage(); });
    // The last items deleted from outside leave an existing folder empty, which must say so.
    connect(model, &QAbstractItemModel::rowsRemoved, this, [this] {
        if (D->Model->rowCount() == 0)
            D->UpdateMessage();
    });
    // A reset replaces every row, so the recorded selection ranges no longer mean anything.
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
    connect(&D->BusyTimer, &QTimer::timeout, this, [this] {
        // The state is checked again on timeout, because the listing may have produced rows or
        // ended since the timer started.
        if (D->Active && D->Model->Busy() && D->Model->rowCount() == 0)
            D->Views->ShowMessage(QStringLiteral("Loading…"));
    });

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
            const TVirtualNode* node = D->NodeFor(index);
            // Committing the same display name does nothing.
            if (!node || text == D->Model->DisplayName(node))
                return;
            // The rename runs once the editor has closed: the model may change its rows under it.
            const QByteArray name = node->Name();
            // The item is found again by name when the timer fires. A pane that has since changed
            // folder skips the rename.
            const quint64 generation = D->Generation;
            QTimer::singleShot(0, this, [this, name, text, generation] {
                TVirtualNode* renamed = D->Model->FindByName(name);
                if (generation != D->Generation || !renamed)
                    return;
                const QString reason = D->Model->Rename(renamed, text);
                // A refusal reason is shown as a notice next to the item, if it is still listed.
                if (!reason.isEmpty())
                    D->Views->ShowNotice(reason, D->IndexOfName(name));
            });
        };
    }

    D->Actions = new TPaneFileActions(this, D->Views, D->Model);
    D->Thumbnails = new TPaneThumbnails(this, D->Views, D->Model);

    QItemSelectionModel* selection = D->Views->Selection();
    connect(selection, &QItemSelectionModel::selectionChanged, this,
            [this](const QItemSelection& selected, const QItemSelection&) {
                QItemSelectionModel* sel = D->Views->Selection();
                // An empty selection resets the order list entirely. Otherwise the newly selected
                // ranges are appended in arrival order.
                if (!sel->hasSelection()) {
                    D->SelectionOrder.clear();
                    return;
                }
                for (const QItemSelectionRange& range : selected)
                    D->SelectionOrder.push_back(range);
                // Past the cap, the list is replaced with the ranges of the current selection.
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
    connect(views, &TPaneViews::HeaderClicked, this, [this](int column) {
        if (column < 0 || column >= D->Header.Columns().Count())
            return;
        // Clicking the current sort column while it sorts ascending switches to descending. Any
        // other click sorts ascending. For example, clicking column 2 while sorting 2 ascending
        // gives descending; clicking column 1 then gives ascending.
        const TSortDirection direction =
            column == D->SortColumn && D->SortDirection == sdAscending ? sdDescending : sdAscending;
        D->Header.SetSortColumn(column);
        D->Header.SetSortDirection(direction);
        SortTree(column, direction, false);
    });
    connect(views->DetailsView()->header(), &QHeaderView::sectionMoved, this, [this] {
        QHeaderView* header = D->Views->DetailsView()->header();
        // Each column records the visual place it now has after the user dragged a header section.
        for (int c = 0; c < D->Header.Columns().Count(); ++c)
            D->Header.Columns().GetItem(c)->Position = header->visualIndex(c);
    });
    connect(views, &TPaneViews::HeaderResized, this, [this](int column, int width) {
        if (column >= 0 && column < D->Header.Columns().Count())
            D->Header.Columns().GetItem(column)->Width = width;
    });
    connect(views, &TPaneViews::SearchTyped, this,
            [this](const QString& typed) { D->Search(typed); });
    D->Header.OnChanged = [this] {
        D->Views->SetSortIndicator(D->Header.SortColumn(), D->Header.SortDirection());
    };
}

TVirtualExplorerListviewEx::~TVirtualExplorerListviewEx() {
    // The helpers filter the views' events: they go first, or the views' teardown would reach
    // them while the views are half destroyed.
    delete D->Actions;
    D->Actions = nullptr;
    delete D->Thumbnails;
    D->Thumbnails = nullptr;
    // The header and delegates keep callbacks that capture this. Clearing them means nothing that
    // fires later in teardown reaches the pane.
    D->Header.OnChanged = nullptr;
    for (TPaneDelegate* delegate : D->Views->Delegates()) delegate->OnRename = nullptr;
}

bool TVirtualExplorerListviewEx::Active() const {
    return D->Active;
}
void TVirtualExplorerListviewEx::SetActive(bool value) {
    // Repeating the current state is a no-op. Any real switch raises Generation, so results still
    // pending for the old state are dropped.
    if (value == D->Active)
        return;
    D->Active = value;
    ++D->Generation;
    if (value) {
        D->OpenFolder();
    } else {
        D->Views->HideNotice();
        D->DropNodes();
        // An inactive pane keeps its folder but lists no rows.
        D->Model->Clear();
        D->UpdateMessage();
    }
}

TRootFolder TVirtualExplorerListviewEx::RootFolder() const {
    return D->Root;
}
void TVirtualExplorerListviewEx::SetRootFolder(TRootFolder value) {
    // The custom kinds reuse the stored path or PIDL instead of a preset root.
    if (value == rfCustom) {
        SetRootFolderCustomPath(D->CustomPath);
        return;
    }
    if (value == rfCustomPIDL) {
        SetRootFolderCustomPIDL(D->CustomPIDL);
        return;
    }
    D->ChangeFolder(TNamespace::FromRootFolder(value), value);
}
QString TVirtualExplorerListviewEx::RootFolderCustomPath() const {
    return D->CustomPath;
}
void TVirtualExplorerListviewEx::SetRootFolderCustomPath(const QString& path) {
    // The path is stored even when it names no folder. The pane only moves when it does.
    D->CustomPath = path;
    auto ns = TNamespace::FromParsingName(path);
    if (ns && ns->Folder())
        D->ChangeFolder(std::move(ns), rfCustom);
}
TItemIdList TVirtualExplorerListviewEx::RootFolderCustomPIDL() const {
    return D->CustomPIDL;
}
bool TVirtualExplorerListviewEx::HasRootFolderCustomPIDL() const {
    return D->HasCustomPIDL;
}
void TVirtualExplorerListviewEx::SetRootFolderCustomPIDL(const TItemIdList& pidl) {
    D->CustomPIDL = pidl;
    D->HasCustomPIDL = true;
    D->ChangeFolder(std::make_unique<TNamespace>(pidl), rfCustomPIDL);
}
const TNamespace* TVirtualExplorerListviewEx::RootFolderNamespace() const {
    return D->Folder.get();
}
bool TVirtualExplorerListviewEx::BrowseTo(const QString& parsingName) {
    auto ns = TNamespace::FromParsingName(parsingName);
    // A file that is an archive, or a path through one, becomes an archive namespace. For example,
    // "/x/a.zip/dir" opens dir inside a.zip.
    if (ns && ns->FileSystem() && !ns->Folder()) {
        // An archive is browsed as a folder, and so is a folder inside one.
        if (const auto archive = ResolveArchivePath(ns->FileSystemPath()))
            ns = TNamespace::FromArchivePath(*archive);
    }
    if (!ns || !ns->Folder())
        return false;
    // False when the target is no folder or the handler vetoes the move.
    return D->ChangeFolder(std::move(ns), rfCustomPIDL);
}

TViewStyleEx TVirtualExplorerListviewEx::ViewStyle() const {
    return D->Views->Style();
}
void TVirtualExplorerListviewEx::SetViewStyle(TViewStyleEx style) {
    // Styles past vsxThumbs are ignored.
    if (style > vsxThumbs)
        return;
    D->Views->SetStyle(style);
    D->Thumbnails->StyleChanged();
    // A switch to details may make columns measurable, so pending fitting is tried again.
    D->FitColumns();
    // Focus requests now go to whichever presentation is shown.
    setFocusProxy(D->Views->Current());
}
TFileSort TVirtualExplorerListviewEx::FileSort() const {
    return D->Sort;
}
void TVirtualExplorerListviewEx::SetFileSort(TFileSort value) {
    // Only stored here. It takes effect at the next OpenFolder or SortTree.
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
int TVirtualExplorerListviewEx::FontSize() const {
    return font().pointSize();
}
void TVirtualExplorerListviewEx::SetFontSize(int points) {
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

void TVirtualExplorerListviewEx::SortTree(int column, TSortDirection direction, bool) {
    // A column past the last one is ignored. Negative columns are passed on to the model.
    if (column >= D->Header.Columns().Count())
        return;
    D->SortColumn = column;
    D->SortDirection = direction;
    const QModelIndex current = D->Views->Selection()->currentIndex();
    D->Model->Sort(column, direction, D->Sort);
    D->Views->SetSortIndicator(column, direction);
    // After the rows move, the focused item is scrolled back into view.
    if (current.isValid())
        D->ScrollTo(D->Views->Selection()->currentIndex());
}

void TVirtualExplorerListviewEx::SyncSelectedItems(bool updateFocus) {
    // Both presentations share one selection model; only the focused item's visibility lags.
    const QModelIndex current = D->Views->Selection()->currentIndex();
    if (updateFocus && current.isValid())
        D->ScrollTo(current);
}
void TVirtualExplorerListviewEx::SyncInvalidate() {
    D->Views->Current()->viewport()->update();
}

bool TVirtualExplorerListviewEx::PasteFromClipboard() {
    return D->Actions->Paste();
}
bool TVirtualExplorerListviewEx::PasteShortcutFromClipboard() {
    return D->Actions->PasteShortcut();
}

void TVirtualExplorerListviewEx::RefreshTree(bool) {
    if (!D->Active)
        return;
    // Selection, focus and scroll positions are recorded before the re-read. ListingFinished puts
    // them back.
    D->CaptureRestore();
    D->DropNodes();
    D->Views->HideNotice();
    D->Model->Refresh();
    D->UpdateMessage();
}

void TVirtualExplorerListviewEx::BrowseToPrevLevel() {
    std::unique_ptr<TNamespace> parent = D->Folder->Parent();
    if (!parent)
        return;
    // Coming up, the folder just left is the focused item, as file managers do it.
    const TItemIdList child = D->Folder->AbsolutePIDL();
    D->ChangeFolder(
        std::move(parent), rfCustomPIDL,
        child.IsEmpty() ? QByteArray() : TItemIdList::PayloadOf(child.Item(child.Count() - 1)));
}

int TVirtualExplorerListviewEx::NodeCount() const {
    return D->Model->rowCount();
}
PVirtualNode TVirtualExplorerListviewEx::GetFirst() const {
    return D->NodeFor(D->IndexOfRow(0));
}
PVirtualNode TVirtualExplorerListviewEx::GetNext(PVirtualNode node) const {
    const QModelIndex index = D->IndexOf(node);
    if (!index.isValid())
        return nullptr;
    // Returns null after the last row, or for a node that is not listed.
    return D->NodeFor(D->IndexOfRow(index.row() + 1));
}

PVirtualNode TVirtualExplorerListviewEx::FindNode(const QString& path) const {
    if (!D->Active || path.isEmpty())
        return nullptr;
    TVirtualNode* node = D->Model->FindByPath(path);
    // A node the model knows but does not list as a row counts as not found.
    return node && D->Model->RowOf(node) >= 0 ? node : nullptr;
}

PVirtualNode TVirtualExplorerListviewEx::FindNodeByPIDL(const TItemIdList& absolute) const {
    if (!D->Active)
        return nullptr;
    TVirtualNode* node = D->Model->FindByPIDL(absolute);
    return node && D->Model->RowOf(node) >= 0 ? node : nullptr;
}

bool TVirtualExplorerListviewEx::ValidateNamespace(PVirtualNode node, const TNamespace*& ns) const {
    // Cleared first, so every false result leaves ns null.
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

// Nodes are returned in the order they were selected. For example, clicking row 5 and then
// Ctrl-clicking row 2 gives [5, 2]. Deselected rows and rows already listed are skipped.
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
void TVirtualExplorerListviewEx::SetFocusedNode(PVirtualNode node) {
    const QModelIndex index = D->IndexOf(node);
    if (!index.isValid())
        return;
    // Focus moves without changing the selection.
    D->Views->Selection()->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
    D->ScrollTo(index);
}
PVirtualNode TVirtualExplorerListviewEx::TopNode() const {
    return D->NodeFor(D->TopIndex());
}
void TVirtualExplorerListviewEx::SetTopNode(PVirtualNode node) {
    const QModelIndex index = D->IndexOf(node);
    if (index.isValid())
        D->ScrollTo(index, QAbstractItemView::PositionAtTop);
}
void TVirtualExplorerListviewEx::ScrollIntoView(PVirtualNode node, bool toTop) {
    const QModelIndex index = D->IndexOf(node);
    if (!index.isValid())
        return;
    D->ScrollTo(index, toTop ? QAbstractItemView::PositionAtTop : QAbstractItemView::EnsureVisible);
}

void TVirtualExplorerListviewEx::EditNode(PVirtualNode node, int) {
    const QModelIndex index = D->IndexOf(node);
    // An unknown node opens no editor.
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
            Q_EMIT view->itemDelegate()->commitData(editor);
            Q_EMIT view->itemDelegate()->closeEditor(editor, QAbstractItemDelegate::NoHint);
        }
    }
    D->Views->HideNotice();
    // The edited item becomes current and visible, and its view gets focus before the editor
    // opens.
    D->Views->Selection()->setCurrentIndex(name, QItemSelectionModel::NoUpdate);
    D->ScrollTo(name);
    view->setFocus(Qt::OtherFocusReason);
    view->edit(name);
}

bool TVirtualExplorerListviewEx::IsEditing() const {
    return D->Views->Editing();
}

void TVirtualExplorerListviewEx::ApplyChanges(const QByteArray& folder,
                                              const QList<QByteArray>& names, bool overflow) {
    if (!D->Active)
        return;
    // A change queued for the folder the pane has just left is not this folder's.
    QByteArray shown = D->Folder->FileSystemPath();
    // Trailing slashes are dropped, but a lone "/" is kept. For example, "/home/u/" compares as
    // "/home/u". An empty folder applies to whatever is shown.
    QByteArray changed = folder;
    while (changed.size() > 1 && changed.endsWith('/')) changed.chop(1);
    if (!changed.isEmpty() && changed != shown)
        return;
    QAbstractItemView* view = D->Views->Current();
    // A persistent index follows its row through the model's inserts and removals. The view
    // scrolls back to that row afterwards, and the horizontal scroll is restored.
    const QPersistentModelIndex top = D->TopIndex();
    const int hScroll = view->horizontalScrollBar()->value();
    D->Model->ApplyChanges(names, overflow);
    if (top.isValid())
        D->ScrollTo(top, QAbstractItemView::PositionAtTop);
    view->horizontalScrollBar()->setValue(hScroll);
    D->UpdateMessage();
}

void TVirtualExplorerListviewEx::ExecuteNode(PVirtualNode node) {
    const QModelIndex index = D->IndexOf(node);
    if (!index.isValid())
        return;
    // An empty path marks an item without a file of its own. Those are browsed into or extracted
    // below.
    const QByteArray path = D->Model->FileSystemPath(node);
    if (path.isEmpty()) {
        // A virtual item (Home, Computer, Trash, a volume) or an archive's entry has no path of
        // its own here.
        if (D->Model->IsFolder(node)) {
            D->ChangeFolder(std::make_unique<TNamespace>(D->Model->AbsolutePIDL(node)),
                            rfCustomPIDL);
        } else if (const auto entry = D->Model->ArchiveEntryOf(node)) {
            // Generation and a persistent index are captured, so a failure notice appears only
            // while the pane still shows this folder, and near the item.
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
    // A real folder with the browse option is entered directly. Links and everything else go to
    // the worker below.
    if (D->Model->IsFolder(node) && !D->Model->IsLink(node) &&
        options.Contains(toBrowseExecuteFolder)) {
        D->ChangeFolder(std::make_unique<TNamespace>(D->Model->AbsolutePIDL(node)), rfCustomPIDL);
        return;
    }
    // Links and desktop entries are looked at on a worker: their targets may sit on a slow mount.
    const quint64 generation = D->Generation;
    // The name, not the node, is kept, because the node may be gone by the time the worker ends.
    const QByteArray name = node->Name();
    auto* watcher = new QFutureWatcher<TExecuteTarget>(this);
    connect(watcher, &QFutureWatcher<TExecuteTarget>::finished, this,
            [this, watcher, generation, name] {
                watcher->deleteLater();
                // The pane moved on meanwhile: the old folder's item is no longer the user's
                // intent.
                if (generation != D->Generation)
                    return;
                const TExecuteTarget target = watcher->result();
                const QPersistentModelIndex near = D->IndexOfName(name);
                switch (target.Kind) {
                    case TExecuteTarget::ekBrowse:
                        // Without the option, a folder target is handled like a file: it goes
                        // through the hook and the launch below.
                        if (D->Options.VETMiscOptions.Contains(toBrowseExecuteFolderShortcut)) {
                            auto ns = TNamespace::FromParsingName(QFile::decodeName(target.Path));
                            if (ns)
                                D->ChangeFolder(std::move(ns), rfCustomPIDL);
                            return;
                        }
                        break;
                    case TExecuteTarget::ekFailed:
                        D->Views->ShowNotice(target.Error, near);
                        return;
                    case TExecuteTarget::ekOpen:
                        break;
                }
                // An archive named by its extension is entered as a folder: its name item is
                // appended to the current folder's PIDL, with folder attributes.
                if (target.Kind == TExecuteTarget::ekOpen &&
                    D->Options.VETMiscOptions.Contains(toBrowseExecuteZipFolder) &&
                    HasArchiveExtension(name)) {
                    // The archive is browsed as a folder: its items come from its listing.
                    TItemAttributes folder;
                    folder.Folder = true;
                    folder.Mime = MimeTable::Directory;
                    D->ChangeFolder(std::make_unique<TNamespace>(
                                        D->Folder->AbsolutePIDL().Appended(TItemIdList::NameItem(name)),
                                        folder),
                                    rfCustomPIDL);
                    return;
                }
                if (ArchiveBrowser &&
                    D->Options.VETMiscOptions.Contains(toBrowseExecuteZipFolder) &&
                    ArchiveBrowser(this, target.Path))
                    return;
                // OpenRequested is emitted before the launch. A launch error shows as a notice
                // only while the pane still shows this folder.
                Q_EMIT OpenRequested(target.Path);
                LaunchDefaultApplication(target.Path, this,
                                         [this, generation, near](const QString& error) {
                                             if (!error.isEmpty() && generation == D->Generation)
                                                 D->Views->ShowNotice(error, near);
                                         });
            });
    watcher->setFuture(QtConcurrent::run([path] { return ClassifyExecuteTarget(path); }));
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
void TVirtualExplorerListviewEx::SetThumbnailProvider(
    std::function<QPixmap(const QModelIndex&, const QSize&)> provider) {
    // Every delegate gets the same provider, and the shown view repaints to use it.
    for (TPaneDelegate* delegate : D->Views->Delegates()) delegate->ThumbnailProvider = provider;
    D->Views->Current()->viewport()->update();
}

void TVirtualExplorerListviewEx::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // A pane that becomes visible may now have a details view with rows to measure.
    D->FitColumns();
}
