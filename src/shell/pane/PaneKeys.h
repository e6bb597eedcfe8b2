#pragma once
// The keys and mouse buttons a file manager's user expects in a pane's view: the path box,
// back and forward, home, hidden items, a new folder, the keyboard's menu, the view styles,
// Escape, and undo and redo of the program's file steps. They act on the pane whose view has the
// focus (undo and redo on the program's last step, whichever pane it ran in).
#include <QObject>

class QAbstractItemView;
class QKeyEvent;
class TPaneViews;
class TVirtualExplorerListviewEx;

class TPaneKeys : public QObject {
    Q_OBJECT
public:
    TPaneKeys(TVirtualExplorerListviewEx* pane, TPaneViews* views);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool OnKey(QAbstractItemView* view, QKeyEvent* key);

    TVirtualExplorerListviewEx* Pane;
    TPaneViews* Views;
};
