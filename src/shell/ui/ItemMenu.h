#pragma once
// The menu of a right-click on items, and the item keys (Delete, Shift+Delete, Ctrl+C/X/V).
#include <QByteArray>
#include <QList>
#include <QPoint>
#include <functional>

#include "shell/items/ArchivePath.h"
#include "shell/ui/SendToMenu.h"

class QKeyEvent;
class QMenu;
class QWidget;

struct TItemMenuContext {
    QWidget* Pane = nullptr;  // parent of the menu and of every dialog it opens
    QList<QByteArray> Paths;  // the selected items
    QList<bool> Folders;      // parallel to Paths when the pane knows; else looked up
    QByteArray Folder;        // the folder the pane shows
    // Items inside an archive, parallel to Paths (which then hold their archive paths): they are
    // read-only, so only Open and Copy (a paste extracts them) are offered.
    QList<TArchivePath> ArchiveItems;
    // Inline rename in the pane; without it the entry is not offered.
    std::function<void(const QByteArray& path)> Rename;
    // Opening a folder browses to it in the pane; without it the default application opens it.
    std::function<void(const QByteArray& path)> OpenFolder;
    // The other shown panes, for Copy To and Move To.
    QList<TPaneTarget> Targets;
    // Finding files in a folder from the pane ("Find in This Folder…" for one folder selected);
    // without it the entry is not offered.
    std::function<void(const QByteArray& path)> FindInFolder;
};

// Builds the menu (Open, Open With, Cut, Copy, Copy To, Move To, Paste into a folder, Create
// Link, Rename, Move to Trash, Delete Permanently, Properties; in the trash Restore, Delete
// Permanently, Empty Trash; inside an archive Open and Copy; for places on other machines that
// the Computer folder lists, Open and Unmount). Before Properties, "Undo …" and "Redo …" while
// the program's undo list holds a step. Each entry's objectName is its command ("Open", "Cut",
// "Trash", "Undo", "Unmount", …).
QMenu* BuildItemMenu(const TItemMenuContext& context);
// Shows that menu at globalPos (non-blocking; it deletes itself when closed).
void ShowItemMenu(const TItemMenuContext& context, QPoint globalPos);
// Delete moves to the trash, Shift+Delete deletes after a confirmation, Ctrl+C / Ctrl+X copy and
// cut, Ctrl+V pastes into context.Folder. Answers whether the key was one of these.
bool HandleItemKey(const TItemMenuContext& context, const QKeyEvent* event);

// Launches the default application for each path (GIO); errors are shown to the user.
void OpenWithDefault(const QList<QByteArray>& paths, QWidget* parent);
