/*
 * Selects the items a file operation put into the folder the pane shows. OnArrived keeps their
 * names only when no click, key or move in the pane came after the operation began, the pane is
 * visible and active, and the folder matches. Apply selects the names already listed and focuses
 * the lowest row. Rows inserted, a model reset or a layout change queue Apply again for the rest.
 * The names are dropped once all are listed, after WaitMs, or on the user's next act.
 */
#include "PaneArrivals.h"

#include <QAbstractItemView>
#include <QItemSelectionModel>
#include <QKeyEvent>

#include "shell/fileops/FileArrivals.h"
#include "shell/items/Namespace.h"
#include "shell/model/FolderModel.h"
#include "shell/pane/ExplorerListview.h"
#include "shell/pane/PaneViews.h"

TPaneArrivals::TPaneArrivals(TVirtualExplorerListviewEx* pane, TPaneViews* views,
                             TFolderModel* model)
    : QObject(pane), Pane(pane), Views(views), Model(model) {
    // Both views and their viewports are watched, because mouse presses reach the viewport while
    // keys reach the view.
    for (QAbstractItemView* view : {static_cast<QAbstractItemView*>(views->ListView()),
                                    static_cast<QAbstractItemView*>(views->DetailsView())}) {
        view->installEventFilter(this);
        view->viewport()->installEventFilter(this);
    }
    connect(TFileArrivals::Instance(), &TFileArrivals::Arrived, this, &TPaneArrivals::OnArrived);
    // A move, landed or only asked, is the user's (or the program's) choice of another place.
    connect(Pane, &TVirtualExplorerListviewEx::RootChanged, this, &TPaneArrivals::UserActed);
    // BusyChanged also comes with a plain re-read; only a pending move counts as the user acting.
    connect(Pane, &TVirtualExplorerListviewEx::BusyChanged, this, [this] {
        if (Pane->MovePending())
            UserActed();
    });
    // Model signals come in bursts; ApplyQueued lets one queued Apply stand for all of them, run
    // after the model has settled.
    const auto later = [this] {
        if (Names.isEmpty() || ApplyQueued)
            return;
        ApplyQueued = true;
        QMetaObject::invokeMethod(
            this, [this] { Apply(); }, Qt::QueuedConnection);
    };
    connect(Model, &QAbstractItemModel::rowsInserted, this, later);
    connect(Model, &QAbstractItemModel::modelReset, this, later);
    connect(Model, &QAbstractItemModel::layoutChanged, this, later);
    Expiry.setSingleShot(true);
    Expiry.setInterval(WaitMs);
    connect(&Expiry, &QTimer::timeout, this, [this] { Names.clear(); });
}

bool TPaneArrivals::eventFilter(QObject* watched, QEvent* event) {
    // A click or key of the user's own in this pane, before the keys are handled: a paste's
    // Ctrl+V comes before its operation begins, so it counts as before.
    switch (event->type()) {
        case QEvent::KeyPress:
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
            UserActed();
            break;
        default:
            break;
    }
    (void)watched;
    return false;
}

void TPaneArrivals::UserActed() {
    // OnArrived compares this stamp with the operation's start: with LastAct 7 and startedAt 5 the
    // arrival is ignored.
    LastAct = TFileArrivals::Stamp();
    Names.clear();
    Expiry.stop();
}

void TPaneArrivals::OnArrived(const QByteArray& folder, const QList<QByteArray>& names,
                              quint64 startedAt) {
    if (LastAct > startedAt || !Pane->isVisible() || !Pane->Active() || Pane->MovePending())
        return;
    const TNamespace* shown = Pane->RootFolderNamespace();
    if (!shown || !shown->FileSystem() || shown->FileSystemPath() != folder)
        return;
    // A newer arrival replaces the names waited for and restarts the wait.
    Names = names;
    Expiry.start();
    Apply();
}

void TPaneArrivals::Apply() {
    ApplyQueued = false;
    // While a name is being edited the selection is left alone; the names stay waited for.
    if (Names.isEmpty() || Views->Editing())
        return;
    // What is listed so far is selected; the rest when it comes.
    QItemSelection wanted;
    QModelIndex first;
    bool all = true;
    for (const QByteArray& name : Names) {
        const TVirtualNode* node = Model->FindByName(name);
        const QModelIndex index = node ? Model->IndexOf(node) : QModelIndex();
        if (!index.isValid()) {
            all = false;
            continue;
        }
        wanted.select(index, index);
        if (!first.isValid() || index.row() < first.row())
            first = index;
    }
    // The wait ends only when every name is listed; otherwise later model changes run Apply again.
    if (all) {
        Names.clear();
        Expiry.stop();
    }
    if (!first.isValid())
        return;
    QItemSelectionModel* selection = Views->Selection();
    selection->select(wanted, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    // NoUpdate moves the focus without undoing the selection just made.
    selection->setCurrentIndex(first, QItemSelectionModel::NoUpdate);
    // Layout runs first so that scrollTo uses the current item geometry.
    Views->LayoutNow();
    Views->Current()->scrollTo(first);
}
