/*
 * Keeps the program's undo and redo lists of steps, each capped by Push at MaxSteps with the
 * oldest dropped. Record and RecordWhenFinished add new steps and empty the redo list. The runner
 * takes steps with TakeUndo or TakeRedo and returns them with PushUndo or PushRedo, which leave
 * the other list alone. Every change emits Changed. Stamp records each item's size and
 * modification time at To, so that ChangedSince can later tell whether the item was altered.
 */
#include "UndoHistory.h"

#include <sys/stat.h>

#include "shell/fileops/FileOperation.h"

TUndoHistory* TUndoHistory::Instance() {
    // Created once and never deleted, so it lives until the program ends.
    static TUndoHistory* history = new TUndoHistory();
    return history;
}

// Removing from the front keeps the newest MaxSteps steps: the twenty-first push drops the oldest.
void TUndoHistory::Push(QList<TUndoStep>& list, TUndoStep step) {
    list.append(std::move(step));
    while (list.size() > MaxSteps) list.removeFirst();
}

void TUndoHistory::Record(TUndoStep step) {
    if (step.Items.isEmpty())
        return;
    // Items already stamped keep their stamp; the others are stamped now from the disk.
    for (TUndoItem& item : step.Items)
        if (!item.Stamped)
            Stamp(item);
    Push(Undos, std::move(step));
    Redos.clear();
    Q_EMIT Changed();
}

bool TUndoHistory::RenameCreated(const QByteArray& from, const QByteArray& to) {
    // Searches from the newest step and changes only the first Create item found at from,
    // restamping it under its new name.
    for (qsizetype s = Undos.size() - 1; s >= 0; --s) {
        for (TUndoItem& item : Undos[s].Items) {
            if (item.Kind != TUndoKind::Create || item.To != from)
                continue;
            item.To = to;
            Stamp(item);
            Q_EMIT Changed();
            return true;
        }
    }
    return false;
}

void TUndoHistory::RecordWhenFinished(TFileOperation* op, TUndoKind kind, const QString& label) {
    if (!op)
        return;
    // The history is the connection's context, so the slot runs in the history's thread; op's
    // report is read only when Finished fires.
    connect(op, &TFileOperation::Finished, this,
            [this, op, kind, label] { Record(StepOf(op->Report(), kind, label)); });
}

std::optional<TUndoStep> TUndoHistory::TakeUndo() {
    if (Undos.isEmpty())
        return std::nullopt;
    TUndoStep step = Undos.takeLast();
    Q_EMIT Changed();
    return step;
}

std::optional<TUndoStep> TUndoHistory::TakeRedo() {
    if (Redos.isEmpty())
        return std::nullopt;
    TUndoStep step = Redos.takeLast();
    Q_EMIT Changed();
    return step;
}

void TUndoHistory::PushUndo(TUndoStep step) {
    if (step.Items.isEmpty())
        return;
    Push(Undos, std::move(step));
    Q_EMIT Changed();
}

void TUndoHistory::PushRedo(TUndoStep step) {
    if (step.Items.isEmpty())
        return;
    Push(Redos, std::move(step));
    Q_EMIT Changed();
}

void TUndoHistory::Clear() {
    Undos.clear();
    Redos.clear();
    Q_EMIT Changed();
}

TUndoStep TUndoHistory::StepOf(const TFileOpReport& report, TUndoKind kind, const QString& label) {
    TUndoStep step;
    step.Label = label;
    for (const TFileOpProduct& product : report.Produced) {
        struct stat st;
        // A merged folder holds what was there before; a replaced file is the new one alone.
        if (product.Replaced &&
            (::lstat(product.Item.constData(), &st) != 0 || S_ISDIR(st.st_mode)))
            continue;
        TUndoItem item;
        item.Kind = kind;
        item.From = product.Source;
        item.To = product.Item;
        Stamp(item);
        step.Items.append(item);
    }
    return step;
}

void TUndoHistory::Stamp(TUndoItem& item) {
    struct stat st;
    item.Stamped = true;
    if (::lstat(item.To.constData(), &st) != 0) {
        // Size -1 marks an item that was missing at stamp time.
        item.Size = -1;
        item.ModifiedNs = 0;
        return;
    }
    // A folder's own time changes with every entry added or removed at its top; a deeper
    // change is not looked for (that would walk the tree on the GUI thread).
    item.Size = S_ISDIR(st.st_mode) ? 0 : qint64(st.st_size);
    // Nanoseconds since the epoch: 2 s and 5 ns give 2000000005.
    item.ModifiedNs = qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

bool TUndoHistory::ChangedSince(const TUndoItem& item) {
    // An unstamped item never counts as changed. An item that was missing at stamp time and is
    // still missing counts as unchanged, since both stamps hold -1 and 0.
    if (!item.Stamped)
        return false;
    TUndoItem now = item;
    Stamp(now);
    return now.Size != item.Size || now.ModifiedNs != item.ModifiedNs;
}
