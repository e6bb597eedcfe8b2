#include "ExplorerListview.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHeaderView>
#include <QLineEdit>
#include <QPointer>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>
#include <map>
#include <optional>
#include <unordered_set>
#include <utility>

#include "shell/fileops/RawPaths.h"
#include "shell/fileops/RemoteOperation.h"
#include "shell/items/Launcher.h"
#include "shell/items/MimeTable.h"
#include "shell/items/Namespace.h"
#include "shell/model/FolderModel.h"
#include "shell/pane/ExplorerCombobox.h"
#include "shell/pane/PaneArrivals.h"
#include "shell/pane/PaneDelegate.h"
#include "shell/pane/PaneFileActions.h"
#include "shell/pane/PaneFind.h"
#include "shell/pane/PaneKeys.h"
#include "shell/pane/PaneRemote.h"
#include "shell/pane/PaneRename.h"
#include "shell/pane/PaneStatus.h"
#include "shell/pane/PaneThumbnails.h"
#include "shell/pane/PaneViews.h"
#include "shell/ui/ArchiveEntryOpen.h"
#include "shell/ui/FindBar.h"
#include "shell/ui/NewMenu.h"
#include "toolkit/Menus.h"
#include "toolkit/base/BackgroundWork.h"
#include "toolkit/base/FileNameCodec.h"

namespace {
// A folder that lists within this time never flashes the busy text.
constexpr int BusyMessageDelayMs = 250;
// Selection-order bookkeeping keeps at most this many ranges before it folds them into the
// current selection (only the order among the folded ones is lost).
constexpr std::size_t MaxSelectionOrderRanges = 4096;
// Default widths of the details columns: the name wide, the others to fit their usual texts.
constexpr int NameColumnWidth = 240;
constexpr int OtherColumnWidth = 120;
// A folder made from the keyboard is put into rename when the pane lists it; a folder on a slow
// mount may take a while to report it, but after this long the user has moved on.
constexpr int NewFolderRenameWaitMs = 5000;
// The keyboard's empty-space menu opens this far inside the view's corner.
constexpr int KeyboardMenuInset = 16;
// A column fitted to its texts takes at most this share of the pane's width; the name column
// takes what the others leave. In a narrow pane the name gives up room first, down to a dozen
// characters beside its icon (enough to tell most names apart); then the dates drop their time
// of day; only then do the widest of the others give way, so that no column is pushed out of
// the pane.
constexpr double FittedColumnShare = 0.4;
constexpr int MinNameColumnChars = 12;
// The name column's icon and the room around it, as the details rows draw them.
constexpr int NameColumnDecoration = 16 + 12;
}  // namespace

void TVTHeader::SetSortColumn(int index) {
    if (index < -1 || index >= ColumnList.Count())
        index = -1;
    SortColumnIndex = index;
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
    bool HasCustomPIDL = false;
    std::unique_ptr<TNamespace> Folder = TNamespace::Desktop();
    TFileSort Sort = fsFileType;
    // The view style and text size as set, kept even when they name nothing drawable: a style
    // outside the five shows the list, a size of 0 or less keeps the font; both read back as set.
    std::optional<TViewStyleEx> StyleSet;
    std::optional<int> FontSizeSet;
    TVirtualExplorerTreeOptions Options;
    TThumbsOptions Thumbs;
    TVTHeader Header;
    QPointer<TPopupMenu> Popup;
    QPointer<TVirtualExplorerCombobox> Combo;

    TPaneViews* Views = nullptr;
    TFolderModel* Model = nullptr;
    TPaneFileActions* Actions = nullptr;
    TPaneThumbnails* Thumbnails = nullptr;
    TPaneKeys* Keys = nullptr;
    TPaneArrivals* Arrivals = nullptr;
    TPaneRename* Renames = nullptr;
    TPaneHistory History;
    // How the folder change under way relates to the history (Silent: not at all).
    enum class THistoryStep { Visit, Back, Forward, Silent } HistoryStep = THistoryStep::Visit;
    bool RecordsHistory = true;
    // The move on its way: where it was asked to go, the position to put back there and how
    // it enters the history. A save keeps it until the move lands or fails.
    struct TAsked {
        std::optional<TItemIdList> Folder;  // none: the folder Kind stands for
        TRootFolder Kind = rfCustomPIDL;
        std::optional<TPanePosition> Position;
        THistoryStep Step = THistoryStep::Visit;
    };
    std::optional<TAsked> Asked;
    // A sort by caption waiting for the move to settle.
    std::optional<QString> SortCaptionWhenSettled;
    std::optional<TSortDirection> SortDirectionWhenSettled;
    bool SettleQueued = false;
    // A folder made from the keyboard, waiting to be listed and renamed (empty: none).
    QByteArray PendingRename;
    quint64 PendingRenameGeneration = 0;
    QTimer PendingRenameTimer;
    bool PendingRenameCheckQueued = false;
    TPaneStatus* Status = nullptr;
    // Finding files: the bar above the view and the results shown in Details.
    TPaneFind* Find = nullptr;
    bool ResultsStyle = false;
    TPaneRemote* Remote = nullptr;
    // The sort in force, applied to every listing of this pane.
    int SortColumn = 0;
    TSortDirection SortDirection = sdAscending;
    // Counts folder changes: work started for an older folder drops its result.
    quint64 Generation = 0;
    // The look at an item to execute (a link's or desktop entry's target); a folder change or
    // the next execute drops it.
    TWorkSlot ExecuteCheck;
    // The look at a folder to move to, before the move: the next move drops it. Checking while
    // it runs (the pane says it is busy).
    TWorkSlot FolderCheck;
    quint64 ProbeSerial = 0;
    bool Checking = false;
    // Activated while a move waited: the folder is read when the move lands, or, refused, the
    // folder the pane stays on once the waiting ends.
    bool OpenDeferred = false;
    // The look at the folder an activated pane starts on, for the handler; a move drops it.
    TWorkSlot ActivationCheck;
    bool WasBusy = false;

    std::vector<QItemSelectionRange> SelectionOrder;
    // The top item when hidden items were switched, scrolled back to the top once the rows
    // hold the choice.
    QByteArray HiddenChoiceTop;
    // A place the pane was asked to show and could not open, and why: the status line says so
    // and the path box shows the place until the next move asked, Escape or a re-read.
    QString PlaceError;
    QString PlaceAsked;
    // A move's landing: the place message stays (the move was asked before it).
    bool Landing = false;

    // What a re-read, a move or a saved view puts back once the folder is listed.
    struct TRestore {
        bool Pending = false;
        TPanePosition Position;
    } Restore;

    // The details columns take the width of their texts when a folder is first shown and when
    // the text size changes; the name column takes the rest of the pane. A width the user set
    // by dragging stays until the pane changes folder.
    bool FitColumnsPending = false;
    bool Fitting = false;  // widths set here are not the user's
    std::unordered_set<int> UserSized;
    // The width each column's texts and caption want, as last measured (uncapped); by logical
    // column. Compact: the texts alone (the caption may be cut), the dates as the day alone.
    std::map<int, int> Wanted;
    std::map<int, int> WantedCompact;
    void FitColumns() {
        // Measured on the shown details view only: a hidden one measures no rows.
        if (!FitColumnsPending || Model->rowCount() == 0 || Views->Style() != vsxReport ||
            !Views->DetailsView()->isVisible())
            return;
        FitColumnsPending = false;
        TPaneDetailsView* view = Views->DetailsView();
        QHeaderView* header = view->header();
        Wanted.clear();
        WantedCompact.clear();
        TPaneDelegate* delegate = Views->Delegates()[1];
        const QList<int> dayOnly = delegate->DayOnlyColumns;
        const QList<int> dates = DateColumns();
        for (int c = 1; c < Header.Columns().Count(); ++c) {
            if (UserSized.count(c) || header->isSectionHidden(c))
                continue;
            const QAbstractItemView* items = view;
            delegate->DayOnlyColumns.clear();
            const int texts = items->sizeHintForColumn(c);
            Wanted[c] = std::max(texts, header->sectionSizeHint(c));
            WantedCompact[c] = texts;
            if (dates.contains(c)) {
                delegate->DayOnlyColumns = {c};
                WantedCompact[c] = items->sizeHintForColumn(c);
            }
        }
        delegate->DayOnlyColumns = dayOnly;
        ArrangeColumns();
    }
    QList<int> DateColumns() const {
        QList<int> out;
        for (int c = 0; c < Header.Columns().Count(); ++c)
            if (Header.Columns().GetItem(c)->Text().startsWith(QLatin1String("Date ")))
                out << c;
        return out;
    }
    int MinNameWidth() const {
        const QFontMetrics fm(Views->DetailsView()->font());
        return NameColumnDecoration + MinNameColumnChars * fm.averageCharWidth();
    }
    // Widths from the measured wants and the pane's width: every fitted column its texts' width
    // up to its share of the pane, the name the rest; where the rest is less than the name's
    // least, the widest fitted columns give way first.
    void ArrangeColumns() {
        if (Header.Columns().Count() == 0)
            return;
        TPaneDetailsView* view = Views->DetailsView();
        QHeaderView* header = view->header();
        const int width = view->viewport()->width();
        const int cap = std::max(int(width * FittedColumnShare), header->minimumSectionSize());
        std::map<int, int> widths;
        int fixed = 0;  // columns the user sized
        for (int c = 1; c < header->count(); ++c) {
            if (header->isSectionHidden(c))
                continue;
            const auto want = Wanted.find(c);
            if (UserSized.count(c) || want == Wanted.end())
                fixed += header->sectionSize(c);
            else
                widths[c] = std::min(want->second, cap);
        }
        const int nameLeast = UserSized.count(0) ? header->sectionSize(0) : MinNameWidth();
        auto sum = [&] {
            int total = 0;
            for (const auto& [c, w] : widths) total += w;
            return total;
        };
        int fitted = sum();
        const int room = width - fixed - nameLeast;
        QList<int> dayOnly;
        if (fitted > room) {
            const QList<int> dates = DateColumns();
            for (auto& [c, w] : widths) {
                const auto compact = WantedCompact.find(c);
                if (compact == WantedCompact.end())
                    continue;
                w = std::min(std::max(compact->second, header->minimumSectionSize()), cap);
                if (dates.contains(c))
                    dayOnly << c;
            }
        }
        fitted = sum();
        TPaneDelegate* delegate = Views->Delegates()[1];
        if (delegate->DayOnlyColumns != dayOnly) {
            delegate->DayOnlyColumns = dayOnly;
            view->viewport()->update();
        }
        if (fitted > room && !widths.empty()) {
            // The least ceiling that brings the fitted columns within the room; none is made
            // narrower than its header's least.
            int low = header->minimumSectionSize(), high = cap;
            auto total = [&](int ceiling) {
                int sum = 0;
                for (const auto& [c, w] : widths) sum += std::min(w, ceiling);
                return sum;
            };
            while (low < high) {
                const int mid = (low + high + 1) / 2;
                if (total(mid) <= room)
                    low = mid;
                else
                    high = mid - 1;
            }
            for (auto& [c, w] : widths) w = std::min(w, low);
        }
        Fitting = true;
        for (const auto& [c, w] : widths)
            if (header->sectionSize(c) != w)
                header->resizeSection(c, w);
        Fitting = false;
        FitNameColumn();
    }
    void FitNameColumn() {
        if (UserSized.count(0) || Header.Columns().Count() == 0)
            return;
        TPaneDetailsView* view = Views->DetailsView();
        QHeaderView* header = view->header();
        int others = 0;
        for (int c = 1; c < header->count(); ++c)
            if (!header->isSectionHidden(c))
                others += header->sectionSize(c);
        const int name = std::max(MinNameWidth(), view->viewport()->width() - others);
        if (header->sectionSize(0) == name)
            return;
        Fitting = true;
        header->resizeSection(0, name);
        Fitting = false;
    }
    QTimer BusyTimer;
    QString SearchText;
    QElapsedTimer SearchClock;

    QModelIndex IndexOfRow(int row) const {
        return row >= 0 && row < Model->rowCount() ? Model->index(row, 0) : QModelIndex();
    }
    QModelIndex IndexOfName(const QByteArray& name) const {
        if (name.isEmpty())
            return QModelIndex();
        const TVirtualNode* node = Model->FindByName(name);
        return node ? Model->IndexOf(node) : QModelIndex();
    }
    PVirtualNode NodeFor(const QModelIndex& index) const {
        return index.isValid() ? Model->NodeOf(index.siblingAtColumn(0)) : nullptr;
    }
    QModelIndex IndexOf(PVirtualNode node) const {
        return node ? Model->IndexOf(node) : QModelIndex();
    }
    QModelIndex IndexOfPIDL(const TItemIdList& absolute) const {
        TVirtualNode* node = Model->FindByPIDL(absolute);
        return node && Model->RowOf(node) >= 0 ? Model->IndexOf(node) : QModelIndex();
    }
    // The node's item identifier relative to the folder shown.
    TItemIdList RelativeOf(const QModelIndex& index) const {
        const TVirtualNode* node = NodeFor(index);
        return node ? Model->AbsolutePIDL(node).Last() : TItemIdList();
    }
    // Selects these items of the folder once it is listed, the first one focused.
    static TPanePosition Selecting(const TItemIdList& folder, const QList<QByteArray>& items) {
        TPanePosition position;
        if (items.isEmpty())
            return position;
        position.SelectionParent = folder;
        for (const QByteArray& item : items)
            position.Selected.push_back(TItemIdList().Appended(item));
        position.Focused = folder.Appended(items.front());
        return position;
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
    void CaptureRestore() {
        Restore = TRestore();
        Restore.Pending = true;
        TPanePosition& p = Restore.Position;
        const TItemIdList folder = Folder->AbsolutePIDL();
        p.SelectionParent = folder;
        for (const QModelIndex& index : Views->Selection()->selectedRows(0))
            p.Selected.push_back(RelativeOf(index));
        if (const QModelIndex current = Views->Selection()->currentIndex(); current.isValid())
            p.Focused = folder.Appended(RelativeOf(current));
        if (const QModelIndex top = TopIndex(); top.isValid())
            p.Top = folder.Appended(RelativeOf(top));
        p.HScroll = Views->Current()->horizontalScrollBar()->value();
    }
    void ApplyRestore() {
        if (!Restore.Pending)
            return;
        Restore.Pending = false;
        const TPanePosition& p = Restore.Position;
        QItemSelectionModel* selection = Views->Selection();
        QItemSelection wanted;
        QModelIndex firstSelected;
        if (p.SelectionParent) {
            for (const TItemIdList& relative : p.Selected) {
                const QModelIndex index = IndexOfPIDL(p.SelectionParent->Appended(relative));
                if (!index.isValid())
                    continue;
                wanted.select(index, index);
                if (!firstSelected.isValid())
                    firstSelected = index;
            }
        } else if (p.SelectFirst && Model->rowCount() > 0) {
            firstSelected = IndexOfRow(0);
            wanted.select(firstSelected, firstSelected);
        }
        selection->select(wanted, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        QModelIndex focused = p.Focused ? IndexOfPIDL(*p.Focused) : QModelIndex();
        if (p.AsSaved) {
            // The focused item decides focus and scrolling; without it, nothing is focused.
            selection->setCurrentIndex(focused.isValid() ? focused : QModelIndex(),
                                       QItemSelectionModel::NoUpdate);
            if (focused.isValid())
                ScrollTo(focused, QAbstractItemView::PositionAtTop);
        } else {
            if (!focused.isValid())
                focused = firstSelected;
            if (focused.isValid())
                selection->setCurrentIndex(focused, QItemSelectionModel::NoUpdate);
            const QModelIndex top = p.Top ? IndexOfPIDL(*p.Top) : QModelIndex();
            if (top.isValid())
                ScrollTo(top, QAbstractItemView::PositionAtTop);
            else if (focused.isValid())
                ScrollTo(focused);
        }
        Views->Current()->horizontalScrollBar()->setValue(p.HScroll);
    }
    void ScrollTo(const QModelIndex& index,
                  QAbstractItemView::ScrollHint hint = QAbstractItemView::EnsureVisible) {
        Views->LayoutNow();
        Views->Current()->scrollTo(index, hint);
    }
    QModelIndex TopIndex() const {
        Views->LayoutNow();
        QAbstractItemView* view = Views->Current();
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
        if (same)
            return;
        columns.Clear();
        QHeaderView* header = Views->DetailsView()->header();
        Fitting = true;
        for (int c = 0; c < captions.size(); ++c) {
            TVirtualTreeColumn* column = columns.Add(captions[c]);
            column->Position = c;
            column->Width = c == 0 ? NameColumnWidth : OtherColumnWidth;
            header->resizeSection(c, column->Width);
        }
        Fitting = false;
        FitColumnsPending = true;
        if (Header.SortColumn() >= columns.Count() || Header.SortColumn() < 0)
            Header.SetSortColumn(columns.Count() > 0 ? std::min(SortColumn, columns.Count() - 1)
                                                     : -1);
        if (SortColumn >= columns.Count())
            SortColumn = Header.SortColumn();
    }
    void UpdateMessage() {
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
        if (!SearchClock.isValid() || SearchClock.elapsed() > QApplication::keyboardInputInterval())
            SearchText.clear();
        SearchClock.restart();
        SearchText += typed;
        const int rows = Model->rowCount();
        if (rows == 0)
            return;
        QItemSelectionModel* selection = Views->Selection();
        const int current = std::max(0, selection->currentIndex().row());
        // A fresh search starts after the focused item, a growing one stays on it if it matches.
        const int start = SearchText.size() == typed.size() ? current + 1 : current;
        for (int i = 0; i < rows; ++i) {
            const QModelIndex index = IndexOfRow((start + i) % rows);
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
                ScrollTo(index);
                return;
            }
        }
    }
    // Every folder change goes through here: the handler may refuse it before anything moves.
    // position: what to put back once the new folder is listed.
    // A folder the pane has not examined (one it did not list itself) is looked at on a worker
    // first, and the change goes on when the answer comes: the handler's test of the folder
    // then asks the disk nothing.
    bool ChangeFolder(std::unique_ptr<TNamespace> folder, TRootFolder kind,
                      std::optional<TPanePosition> position = std::nullopt) {
        if (!folder)
            return false;
        if (!folder->Examined()) {
            TAsked asked = Asking(folder->AbsolutePIDL(), kind);
            asked.Position = std::move(position);
            if (HistoryStep != THistoryStep::Visit)
                asked.Step = HistoryStep;
            std::shared_ptr<const TNamespace> held(std::move(folder));
            Probe([held](const TWorkJob&) { return ProbeKnownFolder(*held); },
                  [this, kind](TFolderProbe& probe, TAsked& asked) {
                      Land(std::move(probe.Folder), kind, asked);
                  },
                  std::move(asked));
            return true;
        }
        if (!Landing)
            SetPlaceError(QString(), QString());
        FolderCheck.Stop();
        ActivationCheck.Stop();
        if (Remote)
            Remote->Drop();
        Asked.reset();
        const bool deferred = std::exchange(OpenDeferred, false);
        SetChecking(false);
        folder->RememberFolderAnswer();
        bool allow = true;
        if (Q->OnRootChanging)
            Q->OnRootChanging(Q, kind, Folder.get(), folder.get(), allow);
        if (!allow) {
            if (deferred && Active)
                OpenFolder();
            return false;
        }
        const TItemIdList left = Folder->AbsolutePIDL();
        switch (HistoryStep) {
            case THistoryStep::Back:
                History.CommitBack(left);
                break;
            case THistoryStep::Forward:
                History.CommitForward(left);
                break;
            case THistoryStep::Visit:
                // An inactive pane shows nothing: where it was set is no place the user saw.
                if (Active)
                    History.Visited(left, folder->AbsolutePIDL());
                break;
            case THistoryStep::Silent:
                break;
        }
        PendingRename.clear();
        ExecuteCheck.Stop();
        Root = kind;
        Folder = std::move(folder);
        ++Generation;
        UserSized.clear();
        FitColumnsPending = true;
        Restore = TRestore();
        HiddenChoiceTop.clear();
        if (position) {
            Restore.Pending = true;
            Restore.Position = std::move(*position);
        }
        if (Active) {
            OpenFolder();
        } else {
            // Not read while inactive, but its columns are the folder's from now on, so that a
            // sort by caption finds them.
            Model->SetFolderUnread(Folder->AbsolutePIDL());
            RebuildColumns();
        }
        Q_EMIT Q->RootChanged();
        return true;
    }
    // A move asked now, as the history and a save will see it.
    TAsked Asking(std::optional<TItemIdList> folder, TRootFolder kind) const {
        TAsked asked;
        asked.Folder = std::move(folder);
        asked.Kind = kind;
        asked.Step = RecordsHistory ? THistoryStep::Visit : THistoryStep::Silent;
        return asked;
    }
    // A move's answer lands: the pane changes folder as it was asked.
    bool Land(std::unique_ptr<TNamespace> folder, TRootFolder kind, TAsked& asked) {
        HistoryStep = asked.Step;
        Landing = true;
        const bool moved = ChangeFolder(std::move(folder), kind, std::move(asked.Position));
        Landing = false;
        HistoryStep = THistoryStep::Visit;
        return moved;
    }
    // Runs work on a worker to look at a folder to move to, then land with its answer, unless a
    // newer move came first. The pane is busy meanwhile, and a save keeps the place asked for.
    using TProbeWork = std::function<TFolderProbe(const TWorkJob&)>;
    using TProbeLanding = std::function<void(TFolderProbe&, TAsked&)>;
    void Probe(TProbeWork work, TProbeLanding land, TAsked asked) {
        SetPlaceError(QString(), QString());
        SetChecking(true);
        ExecuteCheck.Stop();
        if (Remote)
            Remote->Drop();
        Asked = std::move(asked);
        LookAgain(++ProbeSerial, std::move(work), std::move(land));
        if (Remote)
            Remote->Recheck();
    }
    void LookAgain(quint64 serial, TProbeWork work, TProbeLanding land, bool mounted = false) {
        FolderCheck.Start(
            Q, work,
            [this, serial, work, land, mounted](TFolderProbe probe) {
                if (probe.Answer == TFolderProbe::fpNotMounted && mounted) {
                    probe.Answer = TFolderProbe::fpRemoteError;
                    probe.RemoteError = QStringLiteral("The place was mounted, then was not.");
                } else if (probe.Answer == TFolderProbe::fpNotMounted && probe.Folder) {
                    // A place on another machine is mounted first; then the move looks again.
                    Remote->Mount(probe.Folder->AbsolutePIDL(),
                                  [this, serial, work, land](std::optional<TFolderProbe> failed) {
                                      if (serial != ProbeSerial)
                                          return;
                                      if (failed)
                                          Answered(serial, land, *failed);
                                      else
                                          LookAgain(serial, work, land, true);
                                  });
                    return;
                }
                Answered(serial, land, probe);
            },
            TWorkPriority::Normal);
    }
    void Answered(quint64 serial, const TProbeLanding& land, TFolderProbe& probe) {
        TAsked landing = Asked.value_or(TAsked());
        Asked.reset();
        land(probe, landing);
        // Unless the landing asked for another move.
        if (serial == ProbeSerial)
            SetChecking(false);
    }
    void SetChecking(bool checking) {
        if (Checking == checking)
            return;
        Checking = checking;
        if (!checking) {
            Asked.reset();
            QueueSettled();
        }
        if (!checking && std::exchange(OpenDeferred, false) && Active)
            OpenFolder();
        // The old folder stays in view until the answer comes: the cursor says the pane waits.
        if (checking)
            Views->setCursor(Qt::BusyCursor);
        else
            Views->unsetCursor();
        UpdateMessage();
        NoteBusy();
    }
    // Tells whoever waits for the move to settle, once the event in hand is through: the folder
    // it landed on has its columns by then.
    void QueueSettled() {
        if (SettleQueued)
            return;
        SettleQueued = true;
        QMetaObject::invokeMethod(
            Q,
            [this] {
                SettleQueued = false;
                if (!Checking)
                    Q_EMIT Q->MoveSettled();
            },
            Qt::QueuedConnection);
    }
    void NoteBusy() {
        const bool busy = Q->Busy();
        if (busy == WasBusy)
            return;
        WasBusy = busy;
        Q_EMIT Q->BusyChanged(busy);
    }
    // Selects the folder made from the keyboard and opens its name, once the pane lists it.
    void CheckPendingRename() {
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
    // The folder just made (a name in the folder shown) is selected and renamed once listed.
    void RenameWhenListed(const QByteArray& name);
    // After the model's signal is through: an editor is not opened in the middle of one.
    void QueuePendingRenameCheck() {
        if (PendingRename.isEmpty() || PendingRenameCheckQueued)
            return;
        PendingRenameCheckQueued = true;
        QTimer::singleShot(0, Q, [this] { CheckPendingRename(); });
    }
    void SetPlaceError(const QString& text, const QString& asked) {
        if (text == PlaceError && asked == PlaceAsked)
            return;
        PlaceError = text;
        PlaceAsked = text.isEmpty() ? QString() : asked;
        if (Status)
            Status->SetMessage(PlaceError);
        Q_EMIT Q->PlaceMessageChanged();
    }
    void OpenFolder() {
        FitColumnsPending = true;
        Views->HideNotice();
        DropNodes();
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
    layout->setSpacing(0);
    layout->addWidget(D->Views, 1);
    auto* statusBar = new TPaneStatusBar(this);
    layout->addWidget(statusBar);
    setFocusProxy(D->Views->DetailsView());

    D->Model = new TFolderModel(this);
    // Before the views take the model: an open editor is committed before they close it.
    D->Renames = new TPaneRename(this, D->Views, D->Model);
    D->Views->SetModel(D->Model);
    TFolderModel* model = D->Model;
    connect(model, &TFolderModel::BusyChanged, this, [this] {
        D->UpdateMessage();
        D->NoteBusy();
    });
    connect(model, &TFolderModel::ListingError, this, [this] { D->UpdateMessage(); });
    connect(model, &TFolderModel::ListingFinished, this, [this] {
        D->RebuildColumns();
        D->FitColumns();
        D->ApplyRestore();
        D->UpdateMessage();
        Q_EMIT ListingFinished();
    });
    connect(model, &QAbstractItemModel::rowsInserted, this, [this] { D->UpdateMessage(); });
    connect(model, &TFolderModel::ShowHiddenApplied, this, [this] {
        const QModelIndex top = D->IndexOfName(D->HiddenChoiceTop);
        D->HiddenChoiceTop.clear();
        if (top.isValid())
            D->ScrollTo(top, QAbstractItemView::PositionAtTop);
        D->UpdateMessage();
    });
    // The last items deleted from outside leave an existing folder empty, which must say so.
    connect(model, &QAbstractItemModel::rowsRemoved, this, [this] {
        if (D->Model->rowCount() == 0)
            D->UpdateMessage();
    });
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
        if (D->Active && (D->Model->Busy() || D->Checking) && D->Model->rowCount() == 0)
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

    D->PendingRenameTimer.setSingleShot(true);
    D->PendingRenameTimer.setInterval(NewFolderRenameWaitMs);
    connect(&D->PendingRenameTimer, &QTimer::timeout, this, [this] { D->PendingRename.clear(); });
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
    connect(views, &TPaneViews::HeaderClicked, this, [this](int column) {
        if (column < 0 || column >= D->Header.Columns().Count())
            return;
        const TSortDirection direction =
            column == D->SortColumn && D->SortDirection == sdAscending ? sdDescending : sdAscending;
        // The user's choice replaces a sort that waits for a move to land.
        if (D->SortCaptionWhenSettled) {
            D->SortCaptionWhenSettled = D->Header.Columns().GetItem(column)->Text();
            D->SortDirectionWhenSettled = direction;
        }
        D->Header.SetSortColumn(column);
        D->Header.SetSortDirection(direction);
        SortTree(column, direction, false);
    });
    connect(views->DetailsView()->header(), &QHeaderView::sectionMoved, this, [this] {
        QHeaderView* header = D->Views->DetailsView()->header();
        for (int c = 0; c < D->Header.Columns().Count(); ++c)
            D->Header.Columns().GetItem(c)->Position = header->visualIndex(c);
    });
    connect(views, &TPaneViews::HeaderResized, this, [this](int column, int width) {
        if (column >= 0 && column < D->Header.Columns().Count())
            D->Header.Columns().GetItem(column)->Width = width;
        if (!D->Fitting && column >= 0) {
            D->UserSized.insert(column);
            // The name column still takes what the others leave, unless it was the one dragged.
            if (column != 0)
                D->FitNameColumn();
        }
    });
    connect(views, &TPaneViews::DetailsWidthChanged, this, [this] { D->ArrangeColumns(); });
    connect(views, &TPaneViews::FontChanged, this, [this] {
        // The views measure in the new font once it has reached all of them.
        QTimer::singleShot(0, this, [this] {
            D->FitColumnsPending = true;
            D->FitColumns();
        });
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
    D->Header.OnChanged = nullptr;
    for (TPaneDelegate* delegate : D->Views->Delegates()) {
        delegate->OnRename = nullptr;
        delegate->IsHiddenItem = nullptr;
    }
}

bool TVirtualExplorerListviewEx::Active() const {
    return D->Active;
}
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
            std::shared_ptr<const TNamespace> held = std::make_shared<TNamespace>(*D->Folder);
            D->ActivationCheck.Start(
                this, [held](const TWorkJob&) { return ProbeKnownFolder(*held); },
                [this, generation, raise](TFolderProbe probe) {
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
void TVirtualExplorerListviewEx::SetRootFolder(TRootFolder value) {
    if (value == rfCustom) {
        SetRootFolderCustomPath(D->CustomPath);
        return;
    }
    if (value == rfCustomPIDL) {
        SetRootFolderCustomPIDL(D->CustomPIDL);
        return;
    }
    // Where a kind of folder lies is looked up on the disk: on a worker.
    D->Probe(
        [value](const TWorkJob&) {
            const std::unique_ptr<TNamespace> folder = TNamespace::FromRootFolder(value);
            return ProbeKnownFolder(*folder);
        },
        [this, value](TFolderProbe& probe, TPrivate::TAsked& asked) {
            D->Land(std::move(probe.Folder), value, asked);
        },
        D->Asking(std::nullopt, value));
}
QString TVirtualExplorerListviewEx::RootFolderCustomPath() const {
    return D->CustomPath;
}
void TVirtualExplorerListviewEx::SetRootFolderCustomPath(const QString& path) {
    D->CustomPath = path;
    std::shared_ptr<const TNamespace> ns = TNamespace::FromParsingName(path);
    if (!ns)
        return;
    D->Probe([ns](const TWorkJob&) { return ProbeKnownFolder(*ns); },
             [this](TFolderProbe& probe, TPrivate::TAsked& asked) {
                 if (probe.Answer == TFolderProbe::fpFolder)
                     D->Land(std::move(probe.Folder), rfCustom, asked);
             },
             D->Asking(ns->AbsolutePIDL(), rfCustom));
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
    const auto ns = TNamespace::FromParsingName(parsingName);
    if (!ns)
        return false;
    BrowseTo(ns->AbsolutePIDL());
    return true;
}

void TVirtualExplorerListviewEx::BrowseTo(const TItemIdList& folder, TBrowseAnswer answered,
                                          bool confirmArchive) {
    // An archive is browsed as a folder, and so is a folder inside one.
    D->Probe(
        [folder, confirmArchive](const TWorkJob& job) {
            return ProbeFolder(folder, confirmArchive, &job.StopFlag());
        },
        [this, answered = std::move(answered)](TFolderProbe& probe, TPrivate::TAsked& asked) {
            if (probe.Answer == TFolderProbe::fpFolder)
                D->Land(std::make_unique<TNamespace>(*probe.Folder), rfCustomPIDL, asked);
            if (answered)
                answered(probe);
        },
        D->Asking(folder, rfCustomPIDL));
}

bool TVirtualExplorerListviewEx::Busy() const {
    return D->Checking || (D->Active && D->Model->Busy());
}

bool TVirtualExplorerListviewEx::MovePending() const {
    return D->Checking;
}

std::optional<TAskedPlace> TVirtualExplorerListviewEx::AskedPlace() const {
    if (D->Asked) {
        TAskedPlace place;
        place.Moving = true;
        place.Folder = D->Asked->Folder;
        place.Kind = D->Asked->Kind;
        place.Position = D->Asked->Position;
        return place;
    }
    if (D->Restore.Pending) {
        TAskedPlace place;
        place.Folder = D->Folder->AbsolutePIDL();
        place.Kind = D->Root;
        place.Position = D->Restore.Position;
        return place;
    }
    return std::nullopt;
}

void TVirtualExplorerListviewEx::RestorePosition(const TPanePosition& position) {
    if (D->Asked) {
        D->Asked->Position = position;
        return;
    }
    D->Restore.Pending = true;
    D->Restore.Position = position;
    // A folder already listed takes it at once; one being read, when it is.
    if (D->Active && !D->Checking && !D->Model->Busy())
        D->ApplyRestore();
}

void TVirtualExplorerListviewEx::SetRecordsHistory(bool records) {
    D->RecordsHistory = records;
}

void TVirtualExplorerListviewEx::SetSortCaptionWhenSettled(const QString& caption) {
    D->SortCaptionWhenSettled = caption;
}
std::optional<QString> TVirtualExplorerListviewEx::SortCaptionWhenSettled() const {
    return D->SortCaptionWhenSettled;
}
std::optional<QString> TVirtualExplorerListviewEx::TakeSortCaptionWhenSettled() {
    return std::exchange(D->SortCaptionWhenSettled, std::nullopt);
}
void TVirtualExplorerListviewEx::SetSortDirectionWhenSettled(TSortDirection direction) {
    D->SortDirectionWhenSettled = direction;
}
std::optional<TSortDirection> TVirtualExplorerListviewEx::SortDirectionWhenSettled() const {
    return D->SortDirectionWhenSettled;
}
std::optional<TSortDirection> TVirtualExplorerListviewEx::TakeSortDirectionWhenSettled() {
    return std::exchange(D->SortDirectionWhenSettled, std::nullopt);
}

namespace {
// The place a pane goes to, as a namespace: a move's folder, or the folder its kind stands for.
std::unique_ptr<TNamespace> AskedNamespace(const TAskedPlace& asked) {
    return asked.Folder ? std::make_unique<TNamespace>(*asked.Folder)
                        : TNamespace::FromRootFolder(asked.Kind);
}
}  // namespace

QByteArray TVirtualExplorerListviewEx::FolderForFiles() const {
    if (const std::optional<TAskedPlace> asked = AskedPlace(); asked && asked->Moving) {
        const auto ns = AskedNamespace(*asked);
        return ns && ns->FileSystem() && !ns->InArchive() ? ns->FileSystemPath() : QByteArray();
    }
    return D->Actions ? D->Actions->TargetFolder() : QByteArray();
}

QString TVirtualExplorerListviewEx::PlaceCaption() const {
    if (const std::optional<TAskedPlace> asked = AskedPlace(); asked && asked->Moving)
        if (const auto ns = AskedNamespace(*asked))
            return ns->GetNameInFolder();
    return D->Folder->GetNameInFolder();
}

const TPaneHistory& TVirtualExplorerListviewEx::History() const {
    return D->History;
}
void TVirtualExplorerListviewEx::ClearHistory() {
    D->History.Clear();
}

namespace {
// The first folder of a history list that is still there, examined; on a worker.
TFolderProbe FirstExistingFolder(const std::deque<TItemIdList>& list, const TWorkJob& job) {
    for (const TItemIdList& candidate : list) {
        if (job.StopRequested())
            break;
        if (!HistoryFolderExists(candidate))
            continue;
        TItemAttributes folder;
        folder.Folder = true;
        folder.Mime = MimeTable::Directory;
        return ProbeKnownFolder(TNamespace(candidate, folder));
    }
    return TFolderProbe();
}
}  // namespace

bool TVirtualExplorerListviewEx::BrowseBack() {
    if (!D->History.CanGoBack())
        return false;
    TPrivate::TAsked asked = D->Asking(D->History.BackList().front(), rfCustomPIDL);
    asked.Step = TPrivate::THistoryStep::Back;
    D->Probe([list = D->History.BackList()](
                 const TWorkJob& job) { return FirstExistingFolder(list, job); },
             [this](TFolderProbe& probe, TPrivate::TAsked& asked) {
                 // The entries before the one found are gone: dropped on the way.
                 const TItemIdList found =
                     probe.Folder ? probe.Folder->AbsolutePIDL() : TItemIdList();
                 const std::optional<TItemIdList> target = D->History.PeekBack(
                     [&](const TItemIdList& f) { return probe.Folder && f == found; });
                 if (!target)
                     return;
                 // Back into a folder that holds the one left: that one is focused, as Up does.
                 const TItemIdList current = D->Folder->AbsolutePIDL();
                 if (!asked.Position && target->Count() < current.Count() &&
                     target->IsAncestorOf(current))
                     asked.Position = TPrivate::Selecting(*target, {current.Item(target->Count())});
                 D->Land(std::move(probe.Folder), rfCustomPIDL, asked);
             },
             std::move(asked));
    return true;
}

bool TVirtualExplorerListviewEx::BrowseForward() {
    if (!D->History.CanGoForward())
        return false;
    TPrivate::TAsked asked = D->Asking(D->History.ForwardList().front(), rfCustomPIDL);
    asked.Step = TPrivate::THistoryStep::Forward;
    D->Probe([list = D->History.ForwardList()](
                 const TWorkJob& job) { return FirstExistingFolder(list, job); },
             [this](TFolderProbe& probe, TPrivate::TAsked& asked) {
                 const TItemIdList found =
                     probe.Folder ? probe.Folder->AbsolutePIDL() : TItemIdList();
                 const std::optional<TItemIdList> target = D->History.PeekForward(
                     [&](const TItemIdList& f) { return probe.Folder && f == found; });
                 if (!target)
                     return;
                 D->Land(std::move(probe.Folder), rfCustomPIDL, asked);
             },
             std::move(asked));
    return true;
}

bool TVirtualExplorerListviewEx::ShowHiddenItems() const {
    return D->Model->ShowHidden();
}

void TVirtualExplorerListviewEx::SetShowHiddenItems(bool show) {
    if (show == D->Model->ShowHidden())
        return;
    if (show)
        FileObjects.Include(foHidden);
    else
        FileObjects.Exclude(foHidden);
    // Selection and focus follow their items through the model's layout change; the scroll
    // position stays on the top item when it remains.
    const bool keep = D->Active && !D->Restore.Pending && D->Model->rowCount() > 0;
    D->HiddenChoiceTop = keep ? D->NameAt(D->TopIndex()) : QByteArray();
    D->Model->SetShowHidden(show);
    D->UpdateMessage();
    Q_EMIT ShowHiddenItemsChanged(show);
}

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

void TVirtualExplorerListviewEx::TPrivate::RenameWhenListed(const QByteArray& name) {
    Model->RevealName(name);
    PendingRename = name;
    PendingRenameGeneration = Generation;
    PendingRenameTimer.start();
    QueuePendingRenameCheck();
}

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
        D->ScrollTo(at);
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

bool TVirtualExplorerListviewEx::BrowseToSelecting(const QByteArray& folderPath,
                                                   const QList<QByteArray>& names) {
    auto ns = TNamespace::FromPath(folderPath);
    if (!ns)
        return false;
    QList<QByteArray> items;
    for (const QByteArray& name : names) items.append(TItemIdList::NameItem(name));
    const TItemIdList folder = ns->AbsolutePIDL();
    return D->ChangeFolder(std::move(ns), rfCustomPIDL, TPrivate::Selecting(folder, items));
}

void TVirtualExplorerListviewEx::ShowPlaceError(const QString& text, const QString& asked) {
    D->SetPlaceError(text, asked);
}
QString TVirtualExplorerListviewEx::PlaceMessage() const {
    return D->PlaceError;
}
QString TVirtualExplorerListviewEx::PlaceAsked() const {
    return D->PlaceAsked;
}
void TVirtualExplorerListviewEx::DismissPlaceMessage() {
    D->SetPlaceError(QString(), QString());
}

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
    if (style > vsxThumbs)
        style = vsxList;
    D->Views->SetStyle(style);
    D->Thumbnails->StyleChanged();
    D->FitColumns();
    setFocusProxy(D->Views->Current());
}
TPaneFind* TVirtualExplorerListviewEx::Find() const {
    return D->Find;
}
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

void TVirtualExplorerListviewEx::SortTree(int column, TSortDirection direction, bool) {
    if (column >= D->Header.Columns().Count())
        return;
    D->SortColumn = column;
    D->SortDirection = direction;
    const QModelIndex current = D->Views->Selection()->currentIndex();
    D->Model->Sort(column, direction, D->Sort);
    D->Views->SetSortIndicator(column, direction);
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
    D->SetPlaceError(QString(), QString());
    // A position still waiting for the listing is what the re-read puts back.
    if (!D->Restore.Pending)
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
    const TItemIdList folder = parent->AbsolutePIDL();
    D->ChangeFolder(std::move(parent), rfCustomPIDL,
                    child.IsEmpty() ? std::optional<TPanePosition>()
                                    : TPrivate::Selecting(folder, {child.Item(child.Count() - 1)}));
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
    return D->NodeFor(D->IndexOfRow(index.row() + 1));
}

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
    D->Views->Selection()->setCurrentIndex(name, QItemSelectionModel::NoUpdate);
    D->ScrollTo(name);
    view->setFocus(Qt::OtherFocusReason);
    view->edit(name);
}

bool TVirtualExplorerListviewEx::IsEditing() const {
    return D->Views->Editing();
}

void TVirtualExplorerListviewEx::MarkNewItem(PVirtualNode node) {
    if (node)
        D->Renames->MarkNewItem(D->Model->Location(node));
}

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
void TVirtualExplorerListviewEx::SetThumbnailProvider(
    std::function<QPixmap(const QModelIndex&, const QSize&)> provider) {
    for (TPaneDelegate* delegate : D->Views->Delegates()) delegate->ThumbnailProvider = provider;
    D->Views->Current()->viewport()->update();
}

void TVirtualExplorerListviewEx::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    D->FitColumns();
}
