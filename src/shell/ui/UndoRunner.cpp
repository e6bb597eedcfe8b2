/*
 * Carries out one step of the undo history, backwards or forwards, as a chain of dialogs and file
 * operations driven by the event loop. Undo or Redo takes the step off its list, and Plan sorts
 * its items into groups. AskAboutMissingFolders, AskAboutChanges, RunNext once per group and
 * AskToDelete then follow, each continuing from a dialog's answer or an operation's Finished
 * signal. TakeReport turns each produced item into a result, and Finish puts the unfinished items
 * back on the step's own list and the results on the other list. The static Current blocks a
 * second run until Finish or Forget clears it.
 */
#include "UndoRunner.h"

#include <sys/stat.h>

#include <QMessageBox>
#include <QPushButton>
#include <QWidget>
#include <cerrno>

#include "shell/fileops/RemoteOperation.h"
#include "shell/items/RawPaths.h"
#include "shell/ui/FileOperationUi.h"
#include "toolkit/base/FileNameCodec.h"

namespace {
// The operation that undoes an item of this kind.
TFileOpKind OppositeOf(TUndoKind kind) {
    // Moved or renamed items move back; created ones (copies, links, new items, restored items) go
    // to the trash; trashed ones are restored; a copy or link that was deleted for good is made
    // again from its original.
    switch (kind) {
        case TUndoKind::Rename:
        case TUndoKind::Move:
            return TFileOpKind::Move;
        case TUndoKind::Copy:
        case TUndoKind::Link:
        case TUndoKind::Create:
        case TUndoKind::Restore:
            return TFileOpKind::Trash;
        case TUndoKind::Trash:
            return TFileOpKind::Restore;
        case TUndoKind::DeletedCopy:
            return TFileOpKind::Copy;
        case TUndoKind::DeletedLink:
            return TFileOpKind::Link;
    }
    return TFileOpKind::Move;
}

// An item on another machine is not looked at from here (the GUI thread never waits on a
// server): it counts as there, and the operation that reaches it finds out.
bool LocationExists(const QByteArray& path) {
    return IsRemoteLocation(path) || PathExists(path);
}

// Makes the folder and any missing one above it; 0 when it is a folder now, else the error.
int MakeFolderPath(const QByteArray& folder) {
    // Each level is made from the root down: for /a/b/c it tries /a, then /a/b, then /a/b/c.
    // EEXIST is passed over because a level that already exists is fine. The final IsFolder check
    // catches a file standing where the folder should be, which mkdir also reports as EEXIST.
    QByteArray built;
    for (const QByteArray& part : folder.split('/')) {
        if (part.isEmpty())
            continue;
        built += '/' + part;
        if (::mkdir(built.constData(), 0777) != 0 && errno != EEXIST)
            return errno;
    }
    return IsFolder(folder, true) ? 0 : ENOTDIR;
}

QString Name(const QByteArray& path) {
    return DisplayFileName(LocationName(path));
}

QMessageBox* Question(const QString& title, const QString& text, const char* name,
                      QWidget* parent) {
    // A Yes/Cancel warning with Cancel as the default, so pressing Enter does not confirm; the box
    // deletes itself when closed.
    auto* box = new QMessageBox(QMessageBox::Warning, title, text,
                                QMessageBox::Yes | QMessageBox::Cancel, parent);
    box->setObjectName(QString::fromLatin1(name));
    box->setDefaultButton(QMessageBox::Cancel);
    box->setAttribute(Qt::WA_DeleteOnClose);
    return box;
}
}  // namespace

TUndoRun* TUndoRun::Undo(QWidget* parent) {
    // Only one run at a time: Current is set by the constructor and cleared only by Finish or
    // Forget.
    if (Current)
        return nullptr;
    // TakeUndo removes the step from the history; from here on the run either pushes it back
    // (Finish) or drops it (Forget).
    std::optional<TUndoStep> step = TUndoHistory::Instance()->TakeUndo();
    if (!step)
        return nullptr;
    auto* run = new TUndoRun(std::move(*step), true, parent);
    run->Begin();
    return run;
}

TUndoRun* TUndoRun::Redo(QWidget* parent) {
    if (Current)
        return nullptr;
    std::optional<TUndoStep> step = TUndoHistory::Instance()->TakeRedo();
    if (!step)
        return nullptr;
    auto* run = new TUndoRun(std::move(*step), false, parent);
    run->Begin();
    return run;
}

TUndoRun::TUndoRun(TUndoStep step, bool undoing, QWidget* parent)
    : Step(std::move(step)), Undoing(undoing), Parent(parent) {
    Current = this;
}

void TUndoRun::Begin() {
    Plan();
    // Dialogs answer through the event loop: the run goes on from there, never from here, so
    // the caller sees the run before it can finish.
    QMetaObject::invokeMethod(this, &TUndoRun::AskAboutMissingFolders, Qt::QueuedConnection);
}

void TUndoRun::AskAboutMissingFolders() {
    // Items still where the step left them whose folder to go back to is gone.
    QList<int> stranded;
    QList<QByteArray> folders;
    for (const TGroup& g : Groups) {
        // Only move groups go back into a folder, so only their folder can be missing. An item
        // counts as stranded only while its current location still exists; one that is already
        // gone has nothing to move back.
        if (g.Kind != TFileOpKind::Move || LocationExists(g.Folder))
            continue;
        const qsizetype before = stranded.size();
        for (int i : g.Items)
            if (LocationExists(SourceOf(i)))
                stranded.append(i);
        // Each missing folder is listed once, and only if at least one of its items is stranded.
        if (stranded.size() > before && !folders.contains(g.Folder))
            folders.append(g.Folder);
    }
    if (stranded.isEmpty()) {
        AskAboutChanges();
        return;
    }
    // Only the first folder is named, and the text uses it only in the one-item and one-folder
    // messages.
    const QString folder = DisplayFileName(folders[0]);
    QString text;
    if (stranded.size() == 1)
        text = QStringLiteral(
                   "“%1” cannot go back: the folder “%2” it came from "
                   "no longer exists.")
                   .arg(Name(SourceOf(stranded[0])), folder);
    else if (folders.size() == 1)
        text = QStringLiteral(
                   "%1 items cannot go back: the folder “%2” they came from "
                   "no longer exists.")
                   .arg(stranded.size())
                   .arg(folder);
    else
        text = QStringLiteral(
                   "%1 items cannot go back: the %2 folders they came from no longer "
                   "exist.")
                   .arg(stranded.size())
                   .arg(folders.size());
    auto* box = new QMessageBox(QMessageBox::Warning, Title(), text, QMessageBox::Cancel, Parent);
    box->setObjectName(QStringLiteral("UndoFolderGone"));
    QPushButton* recreate = box->addButton(folders.size() == 1 ? QStringLiteral("Recreate Folder")
                                                               : QStringLiteral("Recreate Folders"),
                                           QMessageBox::AcceptRole);
    recreate->setObjectName(QStringLiteral("RecreateFolder"));
    box->setDefaultButton(QMessageBox::Cancel);
    box->setEscapeButton(QMessageBox::Cancel);
    box->setAttribute(Qt::WA_DeleteOnClose);
    connect(box, &QMessageBox::finished, this, [this, box, recreate, folders] {
        // Cancel, Escape and closing the box all take this branch.
        if (box->clickedButton() != recreate) {
            // The step cannot be done as it was: it leaves the list, so the older ones can be.
            Forget();
            return;
        }
        // Folders are made in order; the first failure shows its error and stops, and any folders
        // made before it stay in place.
        for (const QByteArray& folder : folders) {
            const int error = MakeFolderPath(folder);
            if (error == 0)
                continue;
            auto* failed = new QMessageBox(QMessageBox::Warning, Title(),
                                           QStringLiteral("The folder “%1” cannot be made: %2")
                                               .arg(DisplayFileName(folder), ErrnoText(error)),
                                           QMessageBox::Ok, Parent);
            failed->setObjectName(QStringLiteral("UndoFolderFailed"));
            failed->setAttribute(Qt::WA_DeleteOnClose);
            failed->open();
            Finish();  // nothing done: the step stays where it was
            return;
        }
        AskAboutChanges();
    });
    box->open();
}

QString TUndoRun::Title() const {
    // For example, undoing a step labelled Move gives the caption "Undo Move", used by every box
    // of the run except the delete question.
    return QStringLiteral("%1 %2").arg(Undoing ? QStringLiteral("Undo") : QStringLiteral("Redo"),
                                       Step.Label);
}

const QByteArray& TUndoRun::SourceOf(int index) const {
    const TUndoItem& item = Step.Items[index];
    // A copy or link that was deleted for good is remade from where it was copied (From); every
    // other item is acted on where the step left it (To).
    const bool again = item.Kind == TUndoKind::DeletedCopy || item.Kind == TUndoKind::DeletedLink;
    return again ? item.From : item.To;
}

void TUndoRun::Plan() {
    for (int i = 0; i < Step.Items.size(); ++i) {
        const TUndoItem& item = Step.Items[i];
        const TFileOpKind kind = OppositeOf(item.Kind);
        // The folder is where the opposite operation puts things: the item's former folder for a
        // move back, the copy's or link's folder for a remake, and empty for trash and restore,
        // which need none.
        QByteArray folder;
        if (kind == TFileOpKind::Move)
            folder = LocationParent(item.From);
        else if (kind == TFileOpKind::Copy || kind == TFileOpKind::Link)
            folder = LocationParent(item.To);
        // One operation per way and folder; a source given twice (the same file copied twice)
        // needs an operation of its own, as each takes a name of its own.
        TGroup* into = nullptr;
        for (TGroup& g : Groups) {
            if (g.Kind != kind || g.Folder != folder)
                continue;
            bool twice = false;
            // Example: a file copied twice into one folder and then deleted twice gives two
            // DeletedCopy items with the same From; the second finds the first already in the
            // group and gets a new group with the same kind and folder.
            for (int j : g.Items) twice = twice || SourceOf(j) == SourceOf(i);
            if (!twice) {
                into = &g;
                break;
            }
        }
        if (!into) {
            Groups.append({kind, folder, {}});
            into = &Groups.last();
        }
        into->Items.append(i);
    }
}

void TUndoRun::AskAboutChanges() {
    QList<int> changed;
    // Only items about to go to the trash are checked, and only while they still exist at To.
    for (const TGroup& g : Groups)
        if (g.Kind == TFileOpKind::Trash)
            for (int i : g.Items)
                if (LocationExists(Step.Items[i].To) && TUndoHistory::ChangedSince(Step.Items[i]))
                    changed.append(i);
    if (changed.isEmpty()) {
        RunNext();
        return;
    }
    const QString what = changed.size() == 1
                             ? QStringLiteral("“%1” has").arg(Name(Step.Items[changed[0]].To))
                             : QStringLiteral("%1 items have").arg(changed.size());
    QMessageBox* box = Question(
        Title(),
        QStringLiteral("%1 changed since then.\nMove %2 to the trash anyway?")
            .arg(what, changed.size() == 1 ? QStringLiteral("it") : QStringLiteral("them")),
        "UndoChanged", Parent);
    connect(box, &QMessageBox::finished, this, [this](int result) {
        // Any answer but Yes (Cancel, Escape, closing the box) runs nothing.
        if (result == QMessageBox::Yes)
            RunNext();
        else
            Finish();  // nothing done: the step stays where it was
    });
    box->open();
}

void TUndoRun::RunNext() {
    // A canceled operation sets Stop, which skips the remaining groups and the delete question;
    // Finish then keeps what was done so far.
    if (Stop || NextGroup >= Groups.size()) {
        AskToDelete();
        return;
    }
    // The group is copied because the Finished lambda below keeps it after this call returns.
    const TGroup group = Groups[NextGroup++];
    QList<QByteArray> sources;
    QHash<QByteArray, QByteArray> names;
    for (int i : group.Items) {
        const TUndoItem& item = Step.Items[i];
        sources.append(SourceOf(i));
        // TargetNames maps each source to the name it takes: a moved item gets its old name back,
        // and a remade copy or link gets the name it had before it was deleted.
        if (group.Kind == TFileOpKind::Move)
            names.insert(item.To, LocationName(item.From));
        else if (group.Kind == TFileOpKind::Copy || group.Kind == TFileOpKind::Link)
            names.insert(item.From, LocationName(item.To));
    }
    auto* op = new TFileOperation(group.Kind, sources, group.Folder, Parent);
    op->TargetNames = names;
    // This is connected before deleteLater below, so for a trash operation the report is read
    // before the operation goes; deleteLater only acts later in the event loop.
    connect(op, &TFileOperation::Finished, this, [this, op, group] {
        TakeReport(group, op->Report());
        if (op->Report().Canceled)
            Stop = true;
        RunNext();
    });
    if (group.Kind == TFileOpKind::Trash) {
        // The trash asks nothing and the refusals are asked about here, not reported.
        connect(op, &TFileOperation::Finished, op, &QObject::deleteLater);
        op->Start();
    } else {
        RunPreparedFileOperation(op, Parent);
    }
}

void TUndoRun::TakeReport(const TGroup& group, const TFileOpReport& report) {
    // Each product is matched to the first unhandled item of the group with that source, and the
    // search then stops, so one product accounts for one item; Handled keeps an item from being
    // matched twice.
    for (const TFileOpProduct& product : report.Produced) {
        for (int i : group.Items) {
            if (Handled.contains(i) || SourceOf(i) != product.Source)
                continue;
            Handled.insert(i);
            const TUndoItem& item = Step.Items[i];
            TUndoItem done;
            switch (group.Kind) {
                case TFileOpKind::Move:
                    // A move keeps the item's kind (Rename or Move), so the reverse step moves it
                    // back the same way.
                    done.Kind = item.Kind;
                    done.From = item.To;
                    break;
                case TFileOpKind::Trash:
                    done.Kind = TUndoKind::Trash;
                    done.From = item.To;
                    break;
                case TFileOpKind::Restore:
                    done.Kind = TUndoKind::Restore;
                    done.From = item.To;
                    break;
                default:
                    done.Kind = group.Kind == TFileOpKind::Copy ? TUndoKind::Copy : TUndoKind::Link;
                    done.From = item.From;
                    break;
            }
            // To is where the operation put the item, such as its place in the trash, so the
            // reverse step finds it there.
            done.To = product.Item;
            TUndoHistory::Stamp(done);
            Results.append(done);
            break;
        }
    }
    if (group.Kind != TFileOpKind::Trash)
        return;
    // Only trash failures for items that still exist and were not otherwise done become refusals;
    // failures of other operations are not collected.
    for (const auto& [path, reason] : report.Failed)
        for (int i : group.Items)
            if (!Handled.contains(i) && Step.Items[i].To == path && LocationExists(path))
                Refused.append({i, reason});
}

void TUndoRun::AskToDelete() {
    // If nothing was refused, or the run was canceled, no question is asked.
    if (Stop || Refused.isEmpty()) {
        Finish();
        return;
    }
    // With several refusals, only the first reason is shown.
    const QString text =
        Refused.size() == 1
            ? QStringLiteral("“%1” cannot be moved to the trash: %2\nDelete it permanently?")
                  .arg(Name(Step.Items[Refused[0].first].To), Refused[0].second)
            : QStringLiteral("%1 items cannot be moved to the trash: %2\nDelete them permanently?")
                  .arg(Refused.size())
                  .arg(Refused[0].second);
    QMessageBox* box =
        Question(QStringLiteral("Delete Permanently"),
                 text + QStringLiteral("\nThis cannot be undone."), "UndoDelete", Parent);
    connect(box, &QMessageBox::finished, this, [this](int result) {
        if (result != QMessageBox::Yes) {
            Finish();
            return;
        }
        QList<QByteArray> paths;
        for (const auto& refused : Refused) paths.append(Step.Items[refused.first].To);
        TFileOperation* op = RunFileOperation(TFileOpKind::Delete, paths, QByteArray(), Parent);
        connect(op, &TFileOperation::Finished, this, [this, op] {
            // Only paths the delete reports as done count; the rest stay unhandled and go back
            // into the step in Finish if they still exist.
            const QList<QByteArray>& deleted = op->Report().Done;
            for (const auto& refused : Refused) {
                const int i = refused.first;
                const TUndoItem& item = Step.Items[i];
                if (!deleted.contains(item.To))
                    continue;
                // A deleted item is handled either way, so it no longer goes back into the step;
                // only a copy or link gets a reverse entry below.
                Handled.insert(i);
                // A copy or a link can be made again; a new item or a restored one cannot.
                if (item.Kind == TUndoKind::Copy || item.Kind == TUndoKind::Link) {
                    TUndoItem gone = item;
                    gone.Kind = item.Kind == TUndoKind::Copy ? TUndoKind::DeletedCopy
                                                             : TUndoKind::DeletedLink;
                    Results.append(gone);
                }
            }
            Finish();
        });
    });
    box->open();
}

void TUndoRun::Forget() {
    Current = nullptr;
    Q_EMIT Finished();
    // This uses deleteLater because it runs from within a message box's finished signal.
    deleteLater();
}

void TUndoRun::Finish() {
    // The results form the step for the opposite list. Unhandled items whose source still exists
    // stay on the list the step came from, and items whose source is gone are dropped from both.
    TUndoStep done{Step.Label, Results};
    TUndoStep left{Step.Label, {}};
    for (int i = 0; i < Step.Items.size(); ++i)
        if (!Handled.contains(i) && LocationExists(SourceOf(i)))
            left.Items.append(Step.Items[i]);
    TUndoHistory* history = TUndoHistory::Instance();
    // For example, an undo that trashed two of three copies pushes the third copy back as the undo
    // step and the two trash results as the redo step.
    if (Undoing) {
        history->PushUndo(left);
        history->PushRedo(done);
    } else {
        history->PushRedo(left);
        history->PushUndo(done);
    }
    // Current is cleared before Finished is emitted, so a handler can start the next undo or redo.
    Current = nullptr;
    Q_EMIT Finished();
    deleteLater();
}
