#include "PaneKeys.h"

#include <QContextMenuEvent>
#include <QDir>
#include <QKeyEvent>
#include <QMouseEvent>

#include "shell/pane/ExplorerListview.h"
#include "shell/pane/PaneFind.h"
#include "shell/pane/PaneViews.h"
#include "shell/ui/UndoRunner.h"

TPaneKeys::TPaneKeys(TVirtualExplorerListviewEx* pane, TPaneViews* views)
    : QObject(pane), Pane(pane), Views(views) {
    // Installed after the views' own filters, so these keys are looked at first.
    for (QAbstractItemView* view : {static_cast<QAbstractItemView*>(views->ListView()),
                                    static_cast<QAbstractItemView*>(views->DetailsView())}) {
        view->installEventFilter(this);
        view->viewport()->installEventFilter(this);
    }
}

bool TPaneKeys::eventFilter(QObject* watched, QEvent* event) {
    QAbstractItemView* view = Views->Current();
    if (watched == view) {
        if (event->type() == QEvent::KeyPress)
            return OnKey(view, static_cast<QKeyEvent*>(event));
        // The Menu key: the same menu as Shift+F10, at the selection or inside the view.
        if (event->type() == QEvent::ContextMenu &&
            static_cast<QContextMenuEvent*>(event)->reason() == QContextMenuEvent::Keyboard) {
            Pane->KeyboardMenu();
            return true;
        }
        return false;
    }
    if (watched == view->viewport() && event->type() == QEvent::MouseButtonPress) {
        const Qt::MouseButton button = static_cast<QMouseEvent*>(event)->button();
        if (button == Qt::BackButton) {
            Pane->BrowseBack();
            return true;
        }
        if (button == Qt::ForwardButton) {
            Pane->BrowseForward();
            return true;
        }
    }
    return false;
}

bool TPaneKeys::OnKey(QAbstractItemView*, QKeyEvent* key) {
    // The rename editor keeps its own keys (Escape ends the rename, the next one reaches here).
    if (Views->Editing())
        return false;
    const Qt::KeyboardModifiers mods = key->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier |
                                                           Qt::AltModifier | Qt::MetaModifier);
    const int k = key->key();
    if ((mods == Qt::ControlModifier && k == Qt::Key_L) ||
        (mods == Qt::NoModifier && k == Qt::Key_F6) ||
        (mods == Qt::AltModifier && k == Qt::Key_D)) {
        Pane->FocusPathBox();
        return true;
    }
    if (mods == Qt::AltModifier && (k == Qt::Key_Left || k == Qt::Key_Right)) {
        if (k == Qt::Key_Left)
            Pane->BrowseBack();
        else
            Pane->BrowseForward();
        return true;
    }
    if (mods == Qt::ControlModifier && k == Qt::Key_F) {
        Pane->Find()->Open();
        return true;
    }
    if (mods == Qt::AltModifier && k == Qt::Key_Home) {
        Pane->BrowseTo(QDir::homePath());
        return true;
    }
    if (mods == Qt::ControlModifier && k == Qt::Key_H) {
        Pane->SetShowHiddenItems(!Pane->ShowHiddenItems());
        return true;
    }
    if (mods == (Qt::ControlModifier | Qt::ShiftModifier) && k == Qt::Key_N) {
        Pane->NewFolderAndRename();
        return true;
    }
    // The program's last file step, whichever pane it ran in.
    if (mods == Qt::ControlModifier && k == Qt::Key_Z) {
        TUndoRun::Undo(Pane);
        return true;
    }
    if (mods == (Qt::ControlModifier | Qt::ShiftModifier) && k == Qt::Key_Z) {
        TUndoRun::Redo(Pane);
        return true;
    }
    if (mods == Qt::ShiftModifier && k == Qt::Key_F10) {
        Pane->KeyboardMenu();
        return true;
    }
    if (mods == Qt::NoModifier && k == Qt::Key_Escape) {
        Pane->ClearSelection();
        Pane->DismissPlaceMessage();
        return true;
    }
    // Text size: Ctrl++ as Ctrl+= or Ctrl+Shift+= on keyboards where + needs Shift, and the
    // keypad's keys.
    if ((mods == Qt::ControlModifier || mods == (Qt::ControlModifier | Qt::ShiftModifier)) &&
        (k == Qt::Key_Plus || k == Qt::Key_Equal)) {
        Q_EMIT Pane->TextSizeStepRequested(1);
        return true;
    }
    if (mods == Qt::ControlModifier && (k == Qt::Key_Minus || k == Qt::Key_0)) {
        Q_EMIT Pane->TextSizeStepRequested(k == Qt::Key_Minus ? -1 : 0);
        return true;
    }
    if (mods == Qt::ControlModifier && k >= Qt::Key_1 && k <= Qt::Key_5) {
        // Large icons, small icons, list, details, thumbnails: the order of the Pane Style menu.
        Pane->SetViewStyle(TViewStyleEx(k - Qt::Key_1));
        return true;
    }
    return false;
}
