/*
 * Carries in-place renames from the editor to a file operation that runs on its own. The
 * constructor watches model resets and row removals and calls CommitOpenEditor. CommitOpenEditor
 * sets Unasked only around the commitData it emits, so a Commit reached from there knows the row
 * is going. Commit checks the name, asks the model for a refusal and starts a TFileOperation. That
 * operation's Finished handler records undo, tells the model and emits RenameFinished. NamingPath
 * comes from MarkNewItem and is cleared by Commit or by any delegate closing its editor. Refusals
 * go through ShowRefusal, one event later.
 */
#include "PaneRename.h"

#include <QAbstractItemView>
#include <QLineEdit>
#include <QPointer>
#include <QTimer>

#include "shell/fileops/FileOperation.h"
#include "shell/fileops/RemoteOperation.h"
#include "shell/fileops/UndoHistory.h"
#include "shell/items/RawPaths.h"
#include "shell/model/FolderModel.h"
#include "shell/pane/PaneDelegate.h"
#include "shell/pane/PaneViews.h"
#include "toolkit/base/FileNameCodec.h"

TPaneRename::TPaneRename(QObject* parent, TPaneViews* views, TFolderModel* model)
    : QObject(parent), Views(views), Model(model) {
    connect(model, &QAbstractItemModel::modelAboutToBeReset, this, [this] { CommitOpenEditor(); });
    // Commits only when a view's current row is among the rows going. Removing rows 4 to 9 with
    // current row 6 commits; current row 3 does not. An invalid current index gives row -1, which
    // is never in range.
    connect(model, &QAbstractItemModel::rowsAboutToBeRemoved, this,
            [this](const QModelIndex&, int first, int last) {
                for (QAbstractItemView* view :
                     {static_cast<QAbstractItemView*>(Views->ListView()),
                      static_cast<QAbstractItemView*>(Views->DetailsView())}) {
                    const int row = view->currentIndex().row();
                    if (row >= first && row <= last) {
                        CommitOpenEditor();
                        return;
                    }
                }
            });
    // Any editor closing ends the naming, so a name typed later is not joined to an earlier New.
    for (TPaneDelegate* delegate : Views->Delegates())
        connect(delegate, &QAbstractItemDelegate::closeEditor, this,
                [this] { NamingPath.clear(); });
}

void TPaneRename::MarkNewItem(const QByteArray& path) {
    NamingPath = path;
}

void TPaneRename::CommitOpenEditor() {
    for (QAbstractItemView* view : {static_cast<QAbstractItemView*>(Views->ListView()),
                                    static_cast<QAbstractItemView*>(Views->DetailsView())}) {
        // Editors are found by object name among the viewport's direct children.
        const auto editors = view->viewport()->findChildren<QLineEdit*>(
            QStringLiteral("RenameEditor"), Qt::FindDirectChildrenOnly);
        for (QLineEdit* editor : editors) {
            // A closed editor is hidden at once and deleted later.
            if (editor->isHidden())
                continue;
            // commitData goes before closeEditor so that Commit still sees NamingPath, which
            // closing clears.
            Unasked = true;
            Q_EMIT view->itemDelegate()->commitData(editor);
            Unasked = false;
            Q_EMIT view->itemDelegate()->closeEditor(editor, QAbstractItemDelegate::NoHint);
        }
    }
}

void TPaneRename::Commit(const QModelIndex& index, const QString& text) {
    // The index may be in any column; the node is looked up through column 0.
    const TVirtualNode* node = Model->NodeOf(index.siblingAtColumn(0));
    // An editor committed on its way out with nothing typed into it gives no name to refuse.
    if (!node || (Unasked && text.isEmpty()) || text == Model->EditName(node))
        return;
    const QByteArray folder = Model->FolderOf(node);
    const QByteArray oldName = node->Name();
    // The comparison above is on text; from here names are encoded bytes.
    const QByteArray newName = EncodeFileName(text);
    const QByteArray source = LocationChild(folder, oldName);
    // Read before it is cleared. Clearing it whatever follows means a second try after a refusal
    // is a plain rename.
    const bool naming = !NamingPath.isEmpty() && NamingPath == source;
    NamingPath.clear();
    if (const QString refusal = Model->RenameRefusal(node, newName); !refusal.isEmpty()) {
        ShowRefusal(folder, oldName, refusal);
        return;
    }
    // Text can differ from the shown name yet encode to the same bytes.
    if (newName == oldName)
        return;
    // Not the pane's child: a pane that goes while the disk hangs must not wait for the step.
    auto* op = new TFileOperation(TFileOpKind::Rename, {source}, folder);
    op->TargetNames.insert(source, newName);
    QPointer<TPaneRename> self(this);
    // The handler's context is op, not this, so it runs even after the pane is gone; self guards
    // only the pane's part.
    connect(op, &TFileOperation::Finished, op, [self, op, folder, oldName, newName, naming] {
        op->deleteLater();
        const TFileOpReport& report = op->Report();
        const QByteArray source = LocationChild(folder, oldName);
        const QByteArray target = LocationChild(folder, newName);
        QString refusal;
        // Only the first failure's reason is shown.
        if (!report.Failed.isEmpty())
            refusal = report.Failed.first().second;
        else if (report.Created.isEmpty())
            refusal = QStringLiteral("The item was not renamed");
        // Undo is recorded before the self check, so the step stays undoable when the pane has
        // gone. A new item's first name joins its creation step when RenameCreated accepts it;
        // otherwise it is a plain Rename step.
        if (refusal.isEmpty() &&
            !(naming && TUndoHistory::Instance()->RenameCreated(source, target)))
            TUndoHistory::Instance()->Record(
                {QStringLiteral("Rename"), {{TUndoKind::Rename, source, target}}});
        if (!self)
            return;
        if (refusal.isEmpty()) {
            self->Model->ItemRenamedIn(folder, oldName, newName);
        } else {
            self->ShowRefusal(folder, oldName, refusal);
        }
        Q_EMIT self->RenameFinished(source, refusal);
    });
    op->Start();
}

void TPaneRename::ShowRefusal(const QByteArray& folder, const QByteArray& name,
                              const QString& reason) {
    // After the event in hand: a commit may come from inside a change of the model's rows.
    QPointer<TPaneRename> self(this);
    QTimer::singleShot(0, this, [self, folder, name, reason] {
        if (!self)
            return;
        // The rename failed, so the row still carries the old name. If it is gone, the notice
        // shows without an item.
        if (self->Model->FolderLocation() == folder) {
            const TVirtualNode* node = self->Model->FindByName(name);
            self->Views->ShowNotice(reason, node ? self->Model->IndexOf(node) : QModelIndex());
        } else {
            self->Views->ShowNotice(
                QStringLiteral("%1: %2").arg(DisplayFileName(LocationChild(folder, name)), reason),
                QModelIndex());
        }
    });
}
