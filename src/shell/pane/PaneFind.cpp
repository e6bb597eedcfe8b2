/*
 * Runs a file search for a pane and shows what it finds as a results listing in that pane. Start
 * builds a query from the find bar and the pane's hidden-items choice, starts the search, opens a
 * listing under a fresh results location and browses the pane there. A timer then calls Pump,
 * which moves finished batches into the listing and, once the search stops running, finishes the
 * listing and emits SearchEnded. ShowProgress writes the status only while the pane shows this
 * search's results. RootChanged keeps the target, status line and sort in step with what the pane
 * shows, and file-arrival signals drop or rename results whose files went away.
 */
#include "PaneFind.h"

#include <QApplication>
#include <QLocale>
#include <QPointer>

#include "shell/fileops/FileArrivals.h"
#include "shell/items/Namespace.h"
#include "shell/items/RawPaths.h"
#include "shell/listing/FolderListing.h"
#include "shell/listing/FolderNodes.h"
#include "shell/pane/ExplorerListview.h"
#include "shell/pane/PaneStatus.h"
#include "shell/ui/FindBar.h"
#include "toolkit/base/FileNameCodec.h"

namespace {
// The status line moves at least four times a second while a search runs.
constexpr int ProgressIntervalMs = 200;

// Always formats with US English, so 12345 reads "12,345" whatever the user's locale.
QString Figure(std::uint64_t n) {
    static const QLocale english(QLocale::English, QLocale::UnitedStates);
    return english.toString(qulonglong(n));
}

// The singular is used only for exactly one: 1 gives "1 folder", 0 gives "0 folders".
QString Plural(std::uint64_t n, const char* one, const char* many) {
    return QStringLiteral("%1 %2").arg(Figure(n), QLatin1String(n == 1 ? one : many));
}

// What the names of a search's results lie in, kept with its listing.
struct TResultsStore {
    // The shared pointers keep the search's name arena and folder table alive for as long as this
    // store holds them, even after the search is stopped or replaced.
    std::shared_ptr<TNameArena> Arena;
    std::shared_ptr<const TSearchFolders> Folders;
};
}  // namespace

TPaneFind::TPaneFind(TVirtualExplorerListviewEx* pane, TFindBar* bar, TPaneStatus* status)
    : QObject(pane), Pane(pane), FindBar(bar), Status(status) {
    FindBar->hide();
    ProgressTimer.setInterval(ProgressIntervalMs);
    connect(&ProgressTimer, &QTimer::timeout, this, [this] {
        Pump();
        ShowProgress();
    });
    connect(FindBar, &TFindBar::StartRequested, this, &TPaneFind::Start);
    connect(FindBar, &TFindBar::StopRequested, this, &TPaneFind::Stop);
    // Escape first stops a running search; only when none runs does it close the bar and, if
    // results are shown, browse back to the folder they came from.
    connect(FindBar, &TFindBar::EscapePressed, this, [this] {
        if (Running()) {
            Stop();
            return;
        }
        const std::optional<TItemIdList> back = FolderSearched();
        Close();
        if (back)
            Pane->BrowseTo(*back);
    });
    connect(Pane, &TVirtualExplorerListviewEx::RootChanged, this, &TPaneFind::RootChanged);
    connect(TFileArrivals::Instance(), &TFileArrivals::Left, this, &TPaneFind::ItemsLeft);
    connect(TFileArrivals::Instance(), &TFileArrivals::Renamed, this, &TPaneFind::ItemRenamed);
    // Hidden items follow the pane's choice: results found without them are found again.
    connect(Pane, &TVirtualExplorerListviewEx::ShowHiddenItemsChanged, this, [this](bool shown) {
        // Reruns only for this search's own results, and only when hidden items were turned on
        // after a search that left them out; turning them off does not rerun.
        if (ShowingResults() && Place && Pane->RootFolderNamespace()->AbsolutePIDL() == *Place &&
            shown && !Query.ShowHidden)
            Rerun();
    });
}

TPaneFind::~TPaneFind() {
    // The search was started with a callback that captures this, so it is stopped before the
    // object goes.
    Search.Stop();
}

// The target is the given folder, else the folder whose results are shown, else the folder the
// pane shows.
void TPaneFind::Open(std::optional<TItemIdList> folder) {
    if (folder)
        Target = *folder;
    else if (const std::optional<TItemIdList> searched = FolderSearched())
        Target = *searched;
    else
        Target = Pane->RootFolderNamespace()->AbsolutePIDL();
    FindBar->show();
    FindBar->FocusName();
}

void TPaneFind::Close() {
    // Focus goes back to the pane only when it was inside the bar, so closing never takes focus
    // from another widget.
    const bool hadFocus = FindBar->isAncestorOf(QApplication::focusWidget());
    FindBar->hide();
    if (hadFocus)
        Pane->setFocus(Qt::OtherFocusReason);
}

bool TPaneFind::BarShown() const {
    return !FindBar->isHidden();
}

void TPaneFind::Start() {
    const TNamespace folder(Target);
    const QByteArray root = folder.FileSystemPath();
    if (root.isEmpty() || folder.InArchive() || folder.IsRemote()) {
        Status->SetMessage(QStringLiteral("Only folders on this computer can be searched"));
        MessageShown = true;
        return;
    }
    // Read before the pane browses away, since it tells whether old results are being replaced.
    const bool replace = ShowingResults();
    // Extras maps folder numbers of the old search's table, so it is cleared along with stopping
    // that search.
    Search.Stop();
    Extras.clear();
    Query = TSearchQuery();
    Query.Root = root;
    Query.Name = FindBar->NameText();
    Query.Containing = FindBar->ContainingText();
    Query.ShowHidden = Pane->ShowHiddenItems();
    Query.StayOnFileSystem = FindBar->StayOnFileSystem();
    Searched = Target;
    // The serial gives each search its own results location, even for the same folder;
    // ShowProgress and RootChanged compare against Place to tell this search's results from older
    // ones.
    Place = SearchResultsPIDL(Target, ++Serial);
    Search.Start(Query, this, [this] { Pump(); });
    Folders = Search.Folders();
    auto store = std::make_shared<TResultsStore>();
    store->Arena = Search.Arena();
    store->Folders = Folders;
    // The results of the search before, if any, go with the last pane that shows them.
    Listing = TFolderListing::OpenResults(*Place, std::move(store));
    // After the re-read's own work: a new search drops the listing that asks.
    Listing->OnRereadResults = [self = QPointer<TPaneFind>(this)] {
        // The QPointer guards against a listing that outlives this object; the rerun is queued so
        // it runs after the listing's own work.
        if (self)
            QTimer::singleShot(0, self, &TPaneFind::Rerun);
    };
    // Cleared before ShowProgress so the first text reads "Searching…".
    Ended = false;
    FindBar->SetRunning(true);
    Text.clear();
    ShowProgress();
    ProgressTimer.start();
    // A search from the results shown takes their place in the history.
    if (replace)
        Pane->SetRecordsHistory(false);
    Pane->BrowseTo(*Place);
    if (replace)
        Pane->SetRecordsHistory(true);
}

void TPaneFind::Rerun() {
    // Does nothing unless a search ran and the pane still shows results.
    if (!Searched || !ShowingResults())
        return;
    Target = *Searched;
    Start();
}

void TPaneFind::Stop() {
    // Pump then takes the batches left and, once the search reports it no longer runs, does the
    // ending work.
    if (Ended)
        return;
    Search.Stop();
    Pump();
}

bool TPaneFind::Running() const {
    return !Ended;
}

bool TPaneFind::ShowingResults() const {
    const TNamespace* shown = Pane->RootFolderNamespace();
    return shown && shown->IsSearchResults();
}

std::optional<TItemIdList> TPaneFind::FolderSearched() const {
    if (!ShowingResults())
        return std::nullopt;
    // The searched folder is taken as the parent of the shown results location.
    return Pane->RootFolderNamespace()->AbsolutePIDL().Parent();
}

QString TPaneFind::StatusText() const {
    return Text;
}

// One extra per result folder, cached in Extras by folder number: ten results in folder 7 share
// one. New extras are owned by fresh until the batch hands them to the listing; Extras keeps only
// raw pointers.
TNodeExtra* TPaneFind::ExtraOf(std::uint32_t folder,
                               std::vector<std::unique_ptr<TNodeExtra>>& fresh) {
    auto it = Extras.find(folder);
    if (it != Extras.end())
        return it->second;
    auto extra = std::make_unique<TNodeExtra>();
    extra->Path = Folders->Path(folder);
    extra->OriginalLocation = DisplayFileName(Folders->RelativePath(folder));
    TNodeExtra* made = extra.get();
    fresh.push_back(std::move(extra));
    Extras.emplace(folder, made);
    return made;
}

void TPaneFind::Pump() {
    if (Ended || !Listing)
        return;
    for (TSearchBatch& batch : Search.Take()) {
        std::vector<std::unique_ptr<TNodeExtra>> fresh;
        for (std::size_t i = 0; i < batch.Nodes.size(); ++i)
            batch.Nodes[i].Extra = ExtraOf(batch.Folders[i], fresh);
        Listing->AddResults(std::move(batch.Nodes), fresh);
    }
    // While the search runs Pump returns here; the ending steps below run once, since Ended then
    // blocks later calls.
    if (Search.IsRunning())
        return;
    Ended = true;
    ProgressTimer.stop();
    FindBar->SetRunning(false);
    Listing->FinishResults();
    ShowProgress();
    Q_EMIT SearchEnded();
}

void TPaneFind::ShowProgress() {
    const TSearchProgress progress = Search.Progress();
    // Running: "Searching… 1,204 found, 37 folders". Ended: "1,204 found in 3.50 s · 2 folders
    // could not be read".
    if (!Ended) {
        Text = QStringLiteral("Searching… %1 found, %2")
                   .arg(Figure(progress.Found), Plural(progress.FoldersRead, "folder", "folders"));
    } else {
        Text = QStringLiteral("%1 found in %2 s")
                   .arg(Figure(progress.Found), QString::number(progress.Seconds, 'f', 2));
        if (progress.FoldersUnreadable > 0)
            Text += QStringLiteral(" · %1 could not be read")
                        .arg(Plural(progress.FoldersUnreadable, "folder", "folders"));
        if (progress.FilesTooLarge > 0)
            Text += QStringLiteral(" · %1 over 1 GB not searched")
                        .arg(Plural(progress.FilesTooLarge, "file", "files"));
    }
    const TNamespace* shown = Pane->RootFolderNamespace();
    // When the pane shows something else the text is only kept, for RootChanged to show on return.
    if (Place && shown && shown->AbsolutePIDL() == *Place) {
        Status->SetMessage(Text);
        MessageShown = true;
    }
}

void TPaneFind::RootChanged() {
    const bool results = ShowingResults();
    // The bar searches the folder the pane shows.
    if (!results)
        Target = Pane->RootFolderNamespace()->AbsolutePIDL();
    Pane->ShowResultsStyle(results);
    // A search's text is shown only on its own results; otherwise just a message this class set is
    // cleared.
    if (results && Place && Pane->RootFolderNamespace()->AbsolutePIDL() == *Place) {
        Status->SetMessage(Text);
        MessageShown = true;
    } else if (MessageShown) {
        Status->SetMessage(QString());
        MessageShown = false;
    }
    // The sort goes by caption: the results' columns are not the folder's.
    const int column = Pane->Header().SortColumn();
    const TSortDirection direction = Pane->Header().SortDirection();
    // LastCaptions still holds the captions from before the change, so the old sort column is
    // turned into a caption and found again among the new columns.
    const QString sortedBy =
        column >= 0 && column < LastCaptions.size() ? LastCaptions.at(column) : QString();
    const QStringList captions = HeaderCaptions();
    // Entering results saves the folder's own sort, then sorts the results by the same caption;
    // leaving them restores that saved sort.
    if (results && !InResults) {
        if (!sortedBy.isEmpty()) {
            OwnCaption = sortedBy;
            OwnDirection = direction;
        }
        SortByCaption(captions, sortedBy, direction);
    } else if (results) {
        SortByCaption(captions, sortedBy, direction);
    } else if (InResults) {
        if (OwnCaption)
            SortByCaption(captions, *OwnCaption, OwnDirection);
        OwnCaption.reset();
    }
    LastCaptions = captions;
    InResults = results;
}

QStringList TPaneFind::HeaderCaptions() const {
    QStringList captions;
    const TVirtualTreeColumns& columns = Pane->Header().Columns();
    for (int i = 0; i < columns.Count(); ++i) captions << columns.GetItem(i)->Text();
    return captions;
}

void TPaneFind::SortByCaption(const QStringList& captions, const QString& caption,
                              TSortDirection direction) {
    if (caption.isEmpty())
        return;
    // A caption the new columns lack falls back to column 0.
    const int column = std::max<int>(0, int(captions.indexOf(caption)));
    // Skips the resort when the header already sorts that way.
    if (column == Pane->Header().SortColumn() && direction == Pane->Header().SortDirection())
        return;
    Pane->Header().SetSortColumn(column);
    Pane->Header().SetSortDirection(direction);
    Pane->SortTree(column, direction, false);
}

std::optional<QString> TPaneFind::OwnSortCaption() const {
    // The saved folder sort is reported only while results are shown.
    return InResults ? OwnCaption : std::nullopt;
}
std::optional<TSortDirection> TPaneFind::OwnSortDirection() const {
    if (!InResults || !OwnCaption)
        return std::nullopt;
    return OwnDirection;
}

void TPaneFind::ItemsLeft(const QList<QByteArray>& paths) {
    if (!Listing)
        return;
    std::vector<TVirtualNode*> gone;
    for (TVirtualNode* node : Listing->Nodes()) {
        if (!node->Extra)
            continue;
        QByteArray path = node->Extra->Path;
        // Folder paths may or may not end in '/', so one is added before the name.
        if (!path.endsWith('/'))
            path += '/';
        path += node->NameView();
        for (const QByteArray& left : paths)
            if (path == left || (path.startsWith(left) && path.at(left.size()) == '/')) {
                gone.push_back(node);
                break;
            }
    }
    Listing->RemoveResults(gone);
}

void TPaneFind::ItemRenamed(const QByteArray& from, const QByteArray& to) {
    if (!Listing)
        return;
    for (TVirtualNode* node : Listing->Nodes()) {
        if (!node->Extra)
            continue;
        QByteArray path = node->Extra->Path;
        if (!path.endsWith('/'))
            path += '/';
        path += node->NameView();
        // Only the first match is renamed; the node keeps its folder and takes the new base name.
        if (path == from) {
            Listing->RenameNode(node, BaseName(to));
            return;
        }
    }
}
