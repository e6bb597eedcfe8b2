/*
 * Builds the Copy To and Move To menu entries and carries out what they choose. Each pane entry
 * and the Other Folder dialog end in SendItemsTo, which starts a copy or move and registers it
 * with the undo history under the label Copy or Move. The parent widget is carried as a QPointer,
 * so if the window closes before a choice arrives, the choice passes null instead of a dangling
 * pointer.
 */
#include "SendToMenu.h"

#include <QFileDialog>
#include <QMenu>

#include "shell/fileops/FileOperation.h"
#include "shell/fileops/UndoHistory.h"
#include "shell/ui/FileOperationUi.h"
#include "toolkit/base/FileNameCodec.h"

TFileOperation* SendItemsTo(const QList<QByteArray>& paths, const QByteArray& folder, bool move,
                            QWidget* parent) {
    // With no items or no destination folder, no operation starts and nothing reaches the undo
    // history.
    if (paths.isEmpty() || folder.isEmpty())
        return nullptr;
    TFileOperation* op =
        RunFileOperation(move ? TFileOpKind::Move : TFileOpKind::Copy, paths, folder, parent);
    TUndoHistory::Instance()->RecordWhenFinished(
        op, move ? TUndoKind::Move : TUndoKind::Copy,
        move ? QStringLiteral("Move") : QStringLiteral("Copy"));
    return op;
}

namespace {
// Asks for a folder without blocking; the items go there on OK.
void ChooseOtherFolder(const QList<QByteArray>& paths, bool move, QWidget* parent) {
    // The dialog is shown with open(), so this returns at once; WA_DeleteOnClose frees it when it
    // closes, and its connection goes with it.
    auto* dialog =
        new QFileDialog(parent, move ? QStringLiteral("Move To") : QStringLiteral("Copy To"));
    dialog->setObjectName(QStringLiteral("SendToFolder"));
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setOption(QFileDialog::ShowDirsOnly);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setLabelText(QFileDialog::Accept,
                         move ? QStringLiteral("Move Here") : QStringLiteral("Copy Here"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    QPointer<QWidget> guard = parent;
    QObject::connect(dialog, &QFileDialog::fileSelected, dialog,
                     [paths, move, guard](const QString& folder) {
                         // An empty selection sends nothing; the chosen QString is converted to
                         // the on-disk byte form before the operation starts.
                         if (!folder.isEmpty())
                             SendItemsTo(paths, EncodeFileName(folder), move, guard);
                     });
    dialog->open();
}
}  // namespace

void FillSendToMenu(QMenu* menu, const QList<QByteArray>& paths, const QList<TPaneTarget>& targets,
                    bool move, QWidget* parent) {
    QPointer<QWidget> guard = parent;
    for (int i = 0; i < targets.size(); ++i) {
        const TPaneTarget& target = targets[i];
        QAction* a = menu->addAction(target.Caption);
        a->setObjectName(QStringLiteral("Target%1").arg(i));
        // A target with no folder still gets an entry, so the n in Target<n> stays equal to the
        // target's index, but that entry cannot be chosen.
        a->setEnabled(!target.Folder.isEmpty());
        const QByteArray folder = target.Folder;
        // The menu is the connection's context, so this lambda, with its own copies of paths and
        // folder, goes away with the menu.
        QObject::connect(a, &QAction::triggered, menu,
                         [paths, folder, move, guard] { SendItemsTo(paths, folder, move, guard); });
    }
    if (!targets.isEmpty())
        menu->addSeparator();
    QAction* other = menu->addAction(QStringLiteral("Other Folder…"));
    other->setObjectName(QStringLiteral("OtherFolder"));
    QObject::connect(other, &QAction::triggered, menu,
                     [paths, move, guard] { ChooseOtherFolder(paths, move, guard); });
}
