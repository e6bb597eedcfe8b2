#pragma once
// Copy To and Move To: the selection sent to another shown pane's folder, or to a folder chosen
// in a dialog, by the same file operation a paste runs (conflict question, progress, undo).
#include <QByteArray>
#include <QList>
#include <QPointer>
#include <QString>

class QMenu;
class QWidget;
class TFileOperation;

// Another pane a selection can be sent to, as the window names it.
struct TPaneTarget {
    QString Caption;         // where it stands and its folder: "Top Middle — Documents"
    QByteArray Folder;       // the folder on disk it shows or goes to; empty: it takes no files
    QPointer<QWidget> Pane;  // the pane itself
};

// Copies (or moves) the items into folder as a paste would, recorded for undo; null when there
// is nothing to do.
TFileOperation* SendItemsTo(const QList<QByteArray>& paths, const QByteArray& folder, bool move,
                            QWidget* parent);
// Fills menu with one entry per target (disabled when it takes no files) and "Other Folder…".
// Each entry's objectName is "Target<n>" by the target's index; the last one "OtherFolder".
void FillSendToMenu(QMenu* menu, const QList<QByteArray>& paths, const QList<TPaneTarget>& targets,
                    bool move, QWidget* parent);
