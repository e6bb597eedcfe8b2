// Up buttons, the watch that follows a pane's folder, and the first pane's incremental-search
// comparison.
#include <QToolButton>

#include "app/MainImpl.h"
#include "shell/ChangeNotifier.h"
#include "shell/Namespace.h"

void TMain::PrevFolderClick(QObject* Sender) {
    auto* button = qobject_cast<TSpeedButton*>(Sender);
    if (!button || UpButtonPanes.find(button) == UpButtonPanes.end()) return;
    UpButtonPanes[button]->BrowseToPrevLevel();
}

void TMain::ListviewRootChanging(TCustomVirtualExplorerTree* Sender, TRootFolder,
                                 const TNamespace*, const TNamespace* Namespace, bool&) {
    if (!Namespace) return;
    if (DirExistsW(Namespace->GetNameForParsing()))
        ChangeNotifier()->NotifyWatchFolder(Sender, Namespace->GetNameForParsing());
    else
        ChangeNotifier()->NotifyWatchFolder(Sender, QString());
}

static int CompareIgnoringCase(const QString& typed, const QString& name) {
    return QString::compare(typed, name, Qt::CaseInsensitive);
}

void TMain::ListviewIncrementalSearch(TBaseVirtualTree* Sender, PVirtualNode Node,
                                      const QString& SearchText, int& Result) {
    const TNamespace* ns = nullptr;
    if (!Sender->ValidateNamespace(Node, ns)) return;
    QString name = ns->GetNameInFolder();
    const qsizetype n = SearchText.size();
    if (name.size() > n) name.truncate(n);
    Result = CompareIgnoringCase(SearchText, name);
}
