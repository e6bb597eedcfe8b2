// Up buttons, the watch that follows a pane's folder, and the first pane's incremental-search
// comparison.
#include <QToolButton>

#include "app/MainImpl.h"
#include "navigation/IncrementalSearch.h"
#include "shell/items/Namespace.h"
#include "shell/listing/ChangeNotifier.h"

void TMain::PrevFolderClick(QObject* Sender) {
    auto* button = qobject_cast<TSpeedButton*>(Sender);
    if (!button || UpButtonPanes.find(button) == UpButtonPanes.end())
        return;
    UpButtonPanes[button]->BrowseToPrevLevel();
}

void TMain::ListviewRootChanging(TCustomVirtualExplorerTree* Sender, TRootFolder, const TNamespace*,
                                 const TNamespace* Namespace, bool&) {
    if (!Namespace)
        return;
    if (DirExistsW(Namespace->GetNameForParsing()))
        ChangeNotifier()->NotifyWatchFolder(Sender, Namespace->GetNameForParsing());
    else
        ChangeNotifier()->NotifyWatchFolder(Sender, QString());
}

int IncrementalSearchResult(const QString& searchText, QString name) {
    // The name is cut to the typed length in UTF-16 code units; a shorter name is compared whole.
    const qsizetype n = searchText.size();
    if (name.size() > n)
        name.truncate(n);
    return QString::compare(searchText, name, Qt::CaseInsensitive);
}

void TMain::ListviewIncrementalSearch(TBaseVirtualTree* Sender, PVirtualNode Node,
                                      const QString& SearchText, int& Result) {
    const TNamespace* ns = nullptr;
    if (!Sender->ValidateNamespace(Node, ns))
        return;
    Result = IncrementalSearchResult(SearchText, ns->GetNameInFolder());
}
