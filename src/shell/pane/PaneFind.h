#pragma once
// Finding files from a pane: the find bar above its view, the search of the folder it shows
// (TFileSearch, on workers), and the results as a place of their own that the pane moves to:
// the results' items stream into a listing (TFolderListing::OpenResults) the pane's model shows
// like any folder's, in Details whatever the pane's own style. The status line tells the
// search's progress while it runs and its outcome when it ends.
#include <QObject>
#include <QStringList>
#include <QTimer>
#include <memory>
#include <optional>
#include <unordered_map>

#include "shell/items/ItemIdList.h"
#include "shell/items/ShellTypes.h"
#include "shell/search/FileSearch.h"

class TFindBar;
class TFolderListing;
class TPaneStatus;
class TVirtualExplorerListviewEx;
struct TNodeExtra;

class TPaneFind : public QObject {
    Q_OBJECT
public:
    TPaneFind(TVirtualExplorerListviewEx* pane, TFindBar* bar, TPaneStatus* status);
    ~TPaneFind() override;

    // Shows the bar with the caret in its name field, for the folder given, else for the folder
    // the pane shows (the folder searched while the pane shows results).
    void Open(std::optional<TItemIdList> folder = std::nullopt);
    // Hides the bar (a search running goes on).
    void Close();
    bool BarShown() const;
    // Searches the bar's folder with the bar's fields; a search running is dropped first. The
    // pane moves to the results (the same history entry when it shows results already).
    void Start();
    // Runs the search of the results shown again (F5).
    void Rerun();
    void Stop();
    bool Running() const;
    // The pane shows search results.
    bool ShowingResults() const;
    // The folder the results the pane shows were found in; nothing when it shows none.
    std::optional<TItemIdList> FolderSearched() const;
    // The status line's text for the search (empty before the first).
    QString StatusText() const;
    TFindBar* Bar() const { return FindBar; }
    // While results show: the sort the pane had in the folder it left for them (caption and
    // direction), which it takes back when it leaves them, and which a save keeps.
    std::optional<QString> OwnSortCaption() const;
    std::optional<TSortDirection> OwnSortDirection() const;

Q_SIGNALS:
    // The search ended, by itself or stopped, and its results are all in the place.
    void SearchEnded();

private:
    void Pump();
    void ShowProgress();
    void RootChanged();
    QStringList HeaderCaptions() const;
    void SortByCaption(const QStringList& captions, const QString& caption,
                       TSortDirection direction);
    // Items moved away, trashed or deleted anywhere in the program leave the results.
    void ItemsLeft(const QList<QByteArray>& paths);
    // A result renamed in its folder by a file operation (an undo among them) takes the name.
    void ItemRenamed(const QByteArray& from, const QByteArray& to);
    TNodeExtra* ExtraOf(std::uint32_t folder, std::vector<std::unique_ptr<TNodeExtra>>& fresh);

    TVirtualExplorerListviewEx* Pane;
    TFindBar* FindBar;
    TPaneStatus* Status;
    TFileSearch Search;
    TSearchQuery Query;
    TItemIdList Target;                       // the folder the bar searches
    std::optional<TItemIdList> Searched;      // the folder of the last search
    std::optional<TItemIdList> Place;         // the last search's results
    std::shared_ptr<TFolderListing> Listing;  // its items, kept for Forward
    std::shared_ptr<const TSearchFolders> Folders;
    std::unordered_map<std::uint32_t, TNodeExtra*> Extras;
    quint64 Serial = 0;
    bool Ended = true;
    bool MessageShown = false;
    QString Text;
    QTimer ProgressTimer;
    // The header's captions when the pane last changed folder, to name the sort column by.
    QStringList LastCaptions;
    bool InResults = false;
    std::optional<QString> OwnCaption;
    TSortDirection OwnDirection = sdAscending;
};
