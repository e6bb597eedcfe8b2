#pragma once
// The pane's own state, shared by the files that make it up: its public face and node interface
// (ExplorerListview.cpp), moving between folders (PaneMoves.cpp) and executing an item
// (PaneExecute.cpp). The columns (PaneColumns) and the position put back after a listing
// (PaneRestore) are parts of their own. Nothing outside the pane includes it.
#include <QElapsedTimer>
#include <QItemSelectionRange>
#include <QPointer>
#include <QTimer>
#include <memory>
#include <optional>
#include <vector>

#include "shell/items/Namespace.h"
#include "shell/model/FolderModel.h"
#include "shell/pane/ExplorerListview.h"
#include "shell/pane/PaneColumns.h"
#include "shell/pane/PaneHistory.h"
#include "shell/pane/PaneRestore.h"
#include "toolkit/base/BackgroundWork.h"

class TPaneArrivals;
class TPaneFileActions;
class TPaneFind;
class TPaneKeys;
class TPaneRemote;
class TPaneRename;
class TPaneThumbnails;
class TPaneViews;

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
    std::unique_ptr<TPaneColumns> Columns;
    // What a re-read, a move or a saved view puts back once the folder is listed.
    std::unique_ptr<TPaneRestore> Restore;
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
    QByteArray NameAt(const QModelIndex& index) const {
        const TVirtualNode* node = NodeFor(index);
        return node ? node->Name() : QByteArray();
    }
    void DropNodes() { SelectionOrder.clear(); }
    void RebuildColumns() { Columns->Rebuild(SortColumn); }

    // ExplorerListview.cpp
    void UpdateMessage();
    void Search(const QString& typed);
    void NoteBusy();
    // Selects the folder made from the keyboard and opens its name, once the pane lists it.
    void CheckPendingRename();
    // After the model's signal is through: an editor is not opened in the middle of one.
    void QueuePendingRenameCheck();
    // The folder just made (a name in the folder shown) is selected and renamed once listed.
    void RenameWhenListed(const QByteArray& name);
    void OpenFolder();

    // PaneMoves.cpp
    // Every folder change goes through here: the handler may refuse it before anything moves.
    // position: what to put back once the new folder is listed. A folder the pane has not
    // examined (one it did not list itself) is looked at on a worker first, and the change goes
    // on when the answer comes: the handler's test of the folder then asks the disk nothing.
    bool ChangeFolder(std::unique_ptr<TNamespace> folder, TRootFolder kind,
                      std::optional<TPanePosition> position = std::nullopt);
    // A move asked now, as the history and a save will see it.
    TAsked Asking(std::optional<TItemIdList> folder, TRootFolder kind) const;
    // A move's answer lands: the pane changes folder as it was asked.
    bool Land(std::unique_ptr<TNamespace> folder, TRootFolder kind, TAsked& asked);
    // Runs work on a worker to look at a folder to move to, then land with its answer, unless a
    // newer move came first. The pane is busy meanwhile, and a save keeps the place asked for.
    using TProbeWork = std::function<TFolderProbe(const TWorkJob&)>;
    using TProbeLanding = std::function<void(TFolderProbe&, TAsked&)>;
    void Probe(TProbeWork work, TProbeLanding land, TAsked asked);
    // The worker's look, again after a place on another machine was mounted (mounted: a place
    // still not mounted then is a failure, not another mount).
    void LookAgain(quint64 serial, TProbeWork work, TProbeLanding land, bool mounted = false);
    // The look's answer lands, unless a newer move came first.
    void Answered(quint64 serial, const TProbeLanding& land, TFolderProbe& probe);
    void SetChecking(bool checking);
    // Tells whoever waits for the move to settle, once the event in hand is through: the folder
    // it landed on has its columns by then.
    void QueueSettled();
    void SetPlaceError(const QString& text, const QString& asked);
};
