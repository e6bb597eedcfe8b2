#pragma once
// The program's list of file steps that can be undone and redone: one list for the whole program,
// whichever pane a step ran in. A step is what one command did (a rename, a move, a copy, a move
// to the trash, a new item), item by item: where each item was and where the step left it. This
// room only keeps the list; undoing runs operations and asks questions, which the dialogs' room
// does (UndoRunner).
#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <optional>

#include "shell/fileops/FileOperationTypes.h"

class TFileOperation;

// What happened to one item; undoing it does the opposite.
enum class TUndoKind {
    Rename,       // From renamed to To: renamed back
    Move,         // From moved to To: moved back
    Copy,         // From copied to To: the copy goes to the trash
    Link,         // a link to From made at To: the link goes to the trash
    Create,       // a new item made at To: it goes to the trash
    Trash,        // From moved to the trash, lying at To: restored
    Restore,      // To restored from the trash place From: moved to the trash again
    DeletedCopy,  // the copy of From at To deleted for good: copied again
    DeletedLink,  // the link to From at To deleted for good: made again
};

struct TUndoItem {
    TUndoKind Kind = TUndoKind::Move;
    QByteArray From;
    QByteArray To;
    // The item at To as the step left it (regular files: size and time of the last change),
    // so that an undo notices an item changed since and asks before it goes to the trash.
    bool Stamped = false;
    qint64 Size = 0;
    qint64 ModifiedNs = 0;
};

struct TUndoStep {
    QString Label;  // what the step did, as the user named it: "Move", "Rename", "New Folder", …
    QList<TUndoItem> Items;
};

class TUndoHistory : public QObject {
    Q_OBJECT
public:
    // Enough to take back a run of mistakes; older steps fall off.
    static constexpr int MaxSteps = 20;

    static TUndoHistory* Instance();

    // A new step: it goes on top of the undo list, and the redo list is emptied. A step
    // without items is not kept.
    void Record(TUndoStep step);
    // Records what op did once it finishes (its report's products), labelled so. Items that took
    // the place of a folder (a merge) are left out: moving or trashing them would take along
    // what was there before.
    void RecordWhenFinished(TFileOperation* op, TUndoKind kind, const QString& label);

    // The name typed for an item just made joins the step that made it ("New Folder", …): the
    // step now makes the item under that name, so one undo takes it away and a redo brings it
    // back as named. False when no kept step made an item at from.
    bool RenameCreated(const QByteArray& from, const QByteArray& to);

    bool CanUndo() const { return !Undos.isEmpty(); }
    bool CanRedo() const { return !Redos.isEmpty(); }
    QString UndoLabel() const { return CanUndo() ? Undos.last().Label : QString(); }
    QString RedoLabel() const { return CanRedo() ? Redos.last().Label : QString(); }

    // Takes the top step off a list (the runner puts back what it could not do).
    std::optional<TUndoStep> TakeUndo();
    std::optional<TUndoStep> TakeRedo();
    // Puts a step on a list without touching the other one.
    void PushUndo(TUndoStep step);
    void PushRedo(TUndoStep step);
    void Clear();

    // The step that op's report describes: one item per product.
    static TUndoStep StepOf(const TFileOpReport& report, TUndoKind kind, const QString& label);
    // Takes the item's stamp from the disk now.
    static void Stamp(TUndoItem& item);
    // True when the item at To differs from its stamp (or is gone).
    static bool ChangedSince(const TUndoItem& item);

Q_SIGNALS:
    void Changed();

private:
    static void Push(QList<TUndoStep>& list, TUndoStep step);
    QList<TUndoStep> Undos;
    QList<TUndoStep> Redos;
};
