#pragma once
// The pane: a shell list view that shows one folder in one of five view styles, with a header of
// the folder's columns, selection, focus, inline rename and execute. This is its public face and
// its node interface; its parts lie beside it: the columns (PaneColumns), moving between folders
// (PaneMoves.cpp), the position put back after a listing (PaneRestore), executing an item
// (PaneExecute.cpp), the views, keys, file actions, renames, status strip and thumbnails.
#include <QPixmap>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "shell/items/ItemIdList.h"
#include "shell/items/ShellTypes.h"
#include "shell/listing/ChangeNotifier.h"
#include "shell/listing/FolderProbe.h"
#include "shell/pane/PaneColumns.h"
#include "shell/pane/PaneHistory.h"
#include "shell/pane/PaneRestore.h"

class QAbstractItemView;
class QItemSelectionModel;
class QModelIndex;
class TNamespace;
class TPaneRemote;
class TPaneFind;
class TPaneStatus;
class TPopupMenu;
class TVirtualExplorerCombobox;
class TVirtualExplorerListviewEx;

// A node is one listed item of a pane; valid until the pane re-reads or leaves its folder.
struct TVirtualNode;
using PVirtualNode = TVirtualNode*;

struct TThumbsCacheOptions {
    QString DefaultFilename;
};
struct TThumbsOptions {
    TThumbnailHighlight Highlight = thSingle;
    TThumbsCacheOptions CacheOptions;
};

// Where a pane was asked to be while it does not show it yet: a move that has not landed, or a
// position that waits for the folder's listing. A save keeps this, not what the pane shows.
struct TAskedPlace {
    // A move on its way: Folder is where it goes, or, when absent, the folder Kind stands for.
    bool Moving = false;
    std::optional<TItemIdList> Folder;
    TRootFolder Kind = rfCustomPIDL;
    std::optional<TPanePosition> Position;
};

using TVETOnRootChanging = std::function<void(
    TVirtualExplorerListviewEx* Sender, TRootFolder NewValue, const TNamespace* CurrentNamespace,
    const TNamespace* Namespace, bool& Allow)>;
using TVTIncrementalSearchEvent = std::function<void(
    TVirtualExplorerListviewEx* Sender, PVirtualNode Node, const QString& SearchText, int& Result)>;

class TVirtualExplorerListviewEx : public QWidget, public IChangeReceiver {
    Q_OBJECT
public:
    TVirtualExplorerListviewEx(QWidget* parent, const QString& name);
    ~TVirtualExplorerListviewEx() override;

    // Inactive: no items, the folder is kept. Active: the folder is read anew, and OnRootChanging
    // is raised for it first, as for any folder the pane moves to.
    bool Active() const;
    void SetActive(bool value);

    TRootFolder RootFolder() const;
    void SetRootFolder(TRootFolder value);
    QString RootFolderCustomPath() const;
    void SetRootFolderCustomPath(const QString& path);
    TItemIdList RootFolderCustomPIDL() const;
    bool HasRootFolderCustomPIDL() const;
    void SetRootFolderCustomPIDL(const TItemIdList& pidl);
    // The folder the pane shows (never null once created).
    const TNamespace* RootFolderNamespace() const;
    // Moves the pane to a folder given by parsing name, as BrowseTo of its item identifier list
    // does; false when the name names no item.
    bool BrowseTo(const QString& parsingName);
    // Moves the pane to the folder an item identifier list names. A worker looks at it first, so
    // that the GUI thread never waits on the disk: a folder, an archive file or a folder inside
    // one is entered when the answer comes, unless the pane has been sent elsewhere meanwhile;
    // then answered runs with the worker's answer (also when it names no folder, and the pane
    // stays). With confirmArchive an archive is read before the pane moves into it (see
    // ProbeFolder).
    using TBrowseAnswer = std::function<void(const TFolderProbe&)>;
    void BrowseTo(const TItemIdList& folder, TBrowseAnswer answered = {},
                  bool confirmArchive = false);
    // A folder to move to is being looked at, or the folder shown is being read.
    bool Busy() const;
    // A move is waiting for the worker's look at the folder: the pane still shows the folder
    // it is leaving.
    bool MovePending() const;
    // The place the pane was asked to show while it shows another (a move on its way) or while
    // the position asked for waits for the listing; nothing when the pane shows what it was asked.
    std::optional<TAskedPlace> AskedPlace() const;
    // Puts back a browsing position once the folder the pane is asked to show is listed: the
    // folder of the move on its way when there is one, else the folder shown (at once when its
    // listing is complete).
    void RestorePosition(const TPanePosition& position);
    // Moves asked while this is off leave no history entry when they land (a start's restores).
    void SetRecordsHistory(bool records);
    // A sort by column caption that waits for a move to settle, so that the caption is matched
    // against the columns of the folder the pane lands on (or stays on). Set while a move is
    // pending; replaced by the sort the user chooses meanwhile; taken when the move settles.
    void SetSortCaptionWhenSettled(const QString& caption);
    std::optional<QString> SortCaptionWhenSettled() const;
    std::optional<QString> TakeSortCaptionWhenSettled();
    // The direction that goes with the waiting caption, when one was given.
    void SetSortDirectionWhenSettled(TSortDirection direction);
    std::optional<TSortDirection> SortDirectionWhenSettled() const;
    std::optional<TSortDirection> TakeSortDirectionWhenSettled();
    // The folders the pane showed before (back) and after (forward) the one it shows.
    const TPaneHistory& History() const;
    void ClearHistory();
    // One step back or forward in the history, past folders that are gone (looked at on a
    // worker; the pane moves when the answer comes); false when there is none. Going back to a
    // folder that holds the one left focuses and selects that one.
    bool BrowseBack();
    bool BrowseForward();

    // The folder on disk that takes items sent to this pane: the one a move on its way goes
    // to, else the one shown; empty for Computer, the Trash and an archive.
    QByteArray FolderForFiles() const;
    // The name of that place as the pane's list would show it ("Documents", "Trash").
    QString PlaceCaption() const;

    // Hidden items (dot files and the names a folder's ".hidden" lists): shown, drawn dimmed,
    // unless switched off for this pane.
    bool ShowHiddenItems() const;
    void SetShowHiddenItems(bool show);
    // The item at this path shows even while hidden items are left out (an item just made, to be
    // renamed); for the folder shown only.
    void RevealItem(const QString& path);
    // Focuses the path box above the pane with its text selected.
    void FocusPathBox();
    // Makes a new folder here, named as New > Folder names it, and opens its name for editing
    // as soon as the pane lists it. A refusal shows beside the view.
    void NewFolderAndRename();
    // The menu the keyboard asks for: the item menu for the selection, else the pane's context
    // menu, opened inside the pane's view.
    void KeyboardMenu();
    // Moves the pane to a folder (raw path) and, once it is listed, selects the named items,
    // focuses the first and scrolls it into view; false when the pane refused the move.
    bool BrowseToSelecting(const QByteArray& folderPath, const QList<QByteArray>& names);
    // A place the pane was asked to show but cannot open (asked: the place as the path box
    // shows it): the pane keeps the folder it shows (and a save keeps it), its status line says
    // why instead of its figures, and its path box shows the place asked for, selected, until
    // the next move asked, Escape or a re-read (F5).
    void ShowPlaceError(const QString& text, const QString& asked);
    // The message and the place while they show; empty otherwise.
    QString PlaceMessage() const;
    QString PlaceAsked() const;
    void DismissPlaceMessage();

    // The style as last set, any of the 256 numbers; one outside the five is shown as the list.
    TViewStyleEx ViewStyle() const;
    // The style the pane draws in: always one of the five.
    TViewStyleEx ShownViewStyle() const;
    void SetViewStyle(TViewStyleEx style);
    TFileSort FileSort() const;
    void SetFileSort(TFileSort value);
    TVirtualExplorerTreeOptions& TreeOptions();
    TThumbsOptions& ThumbsOptions();
    TVTHeader& Header();
    // The size as last set; a size of 0 or less keeps the font as it is, and reads back as set.
    int FontSize() const;
    void SetFontSize(int points);
    TPopupMenu* PopupMenu() const;
    void SetPopupMenu(TPopupMenu* menu);
    TVirtualExplorerCombobox* ExplorerComboBox() const;
    void SetExplorerComboBox(TVirtualExplorerCombobox* box);

    // Settings the pane keeps from its creation.
    TFileObjects FileObjects{foFolders, foNonFolders, foHidden};
    TFileSizeFormat FileSizeFormat = fsfExplorer;
    TColumnDetails ColumnDetails = cdShellColumns;
    int ColumnMenuItemCount = 8;
    int DefaultNodeHeight = 17;
    int DragHeight = 250;
    int DragWidth = 150;
    int Indent = 0;
    TIncrementalSearch IncrementalSearch = isNone;

    TVETOnRootChanging OnRootChanging;
    TVTIncrementalSearchEvent OnIncrementalSearch;

    // Sorting and the icon presentations.
    void SortTree(int column, TSortDirection direction, bool initialize);
    void SyncSelectedItems(bool updateFocus);
    void SyncInvalidate();

    bool PasteFromClipboard();
    // Pastes the clipboard's items as symbolic links in the pane's folder.
    bool PasteShortcutFromClipboard();
    void RefreshTree(bool restoreTopNode);
    void BrowseToPrevLevel();

    // Nodes.
    int NodeCount() const;
    PVirtualNode GetFirst() const;
    PVirtualNode GetNext(PVirtualNode node) const;
    PVirtualNode FindNode(const QString& path) const;
    PVirtualNode FindNodeByPIDL(const TItemIdList& absolute) const;
    bool ValidateNamespace(PVirtualNode node, const TNamespace*& ns) const;
    void ClearSelection();
    void SetSelected(PVirtualNode node, bool selected);
    bool Selected(PVirtualNode node) const;
    std::vector<PVirtualNode> SelectedNodes() const;
    PVirtualNode FocusedNode() const;
    void SetFocusedNode(PVirtualNode node);
    PVirtualNode TopNode() const;
    void SetTopNode(PVirtualNode node);
    void ScrollIntoView(PVirtualNode node, bool toTop);
    // Opens the inline editor on the node's name in whatever style the pane shows.
    void EditNode(PVirtualNode node, int column);
    bool IsEditing() const;
    // The node was just made (New): the name typed into the editor opened on it next is part of
    // its making, one step for undo.
    void MarkNewItem(PVirtualNode node);

    // For the change notifier: names changed in the folder shown (empty list with overflow true:
    // read it anew).
    void ApplyChanges(const QByteArray& folder, const QList<QByteArray>& names,
                      bool overflow) override;

    // Opens the node as a double-click would: browse into folders, open files with their
    // default application.
    void ExecuteNode(PVirtualNode node);
    // The folder message over the view ("Permission denied", …) and the last refusal note; empty
    // when none shows.
    QString MessageText() const;
    QString NoticeText() const;
    // The item view of the current style (a list view, or the details tree) and the shared
    // selection model, for code that draws or drives the pane's items.
    QAbstractItemView* CurrentView() const;
    QItemSelectionModel* SelectionModel() const;
    // Finding files: the find bar and the search whose results the pane shows.
    TPaneFind* Find() const;
    // While the pane shows search results they are drawn in Details; the pane's own style (as
    // ViewStyle answers and Ctrl+1…5 set it) comes back when it leaves them.
    void ShowResultsStyle(bool results);
    // The strip below the views: counts, selection and free space.
    TPaneStatus* Status() const;
    // Places on other machines: mounting, "Not responding", the place kept for the settings.
    TPaneRemote* Remote() const;
    // Marks the pane as the one keys and commands act on (an accent line, the selection in the
    // highlight colour) or not (the selection muted).
    void SetActiveCue(bool active);
    bool ActiveCue() const;
    // Thumbnails for the thumbnail style; without a provider the style shows the item's icon.
    void SetThumbnailProvider(std::function<QPixmap(const QModelIndex&, const QSize&)> provider);

Q_SIGNALS:
    void RootChanged();
    // Busy() changed.
    void BusyChanged(bool busy);
    void ListingFinished();
    // No move waits any more: it landed, failed or was dropped (after the event in hand).
    void MoveSettled();
    // A place message came or went.
    void PlaceMessageChanged();
    // Hidden items were switched on or off.
    void ShowHiddenItemsChanged(bool shown);
    // A right-click on an item (after selecting it): the item menu's turn.
    void ItemMenuRequested(QPoint globalPos);
    // A launch through GIO was asked for (for tests and status displays).
    void OpenRequested(const QByteArray& path);
    // Ctrl++ (step 1), Ctrl+- (-1), Ctrl+0 (0: the size at start): the text size of every pane
    // is the window's to change.
    void TextSizeStepRequested(int step);

protected:
    void showEvent(QShowEvent* event) override;

private:
    struct TPrivate;
    std::unique_ptr<TPrivate> D;
};

using TCustomVirtualExplorerTree = TVirtualExplorerListviewEx;
using TBaseVirtualTree = TVirtualExplorerListviewEx;
