#pragma once
// Undoing and redoing the program's file steps (UndoHistory) with the usual dialogs: items go
// back with a move, copies and new items go to the trash, trashed items are restored. Nothing is
// overwritten without asking: a place taken meanwhile brings the conflict question of a paste.
// An item changed since the step asks before it goes to the trash; an item whose file system
// has no trash asks before it is deleted for good. What an undo did becomes the redo, and the
// other way round; what it could not do stays where it was. An item whose folder is gone asks
// whether to make the folder again or to drop the step.
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>

#include "shell/fileops/FileOperation.h"
#include "shell/fileops/UndoHistory.h"

class QWidget;

class TUndoRun : public QObject {
    Q_OBJECT
public:
    // Starts undoing (redoing) the top step; nullptr when there is none, or while another undo
    // or redo still runs (a second one would work on items the first is moving). Dialogs are
    // parented to parent. The run deletes itself after Finished.
    static TUndoRun* Undo(QWidget* parent);
    static TUndoRun* Redo(QWidget* parent);
    static bool Running() { return Current != nullptr; }

Q_SIGNALS:
    void Finished();

private:
    // One operation of the run: items that go the same way into the same folder.
    struct TGroup {
        TFileOpKind Kind;
        QByteArray Folder;
        QList<int> Items;
    };

    TUndoRun(TUndoStep step, bool undoing, QWidget* parent);
    void Begin();
    void Plan();
    // An item whose folder to go back to is gone asks to make that folder again; declined, the
    // step leaves the lists (Forget).
    void AskAboutMissingFolders();
    void AskAboutChanges();
    void RunNext();
    void TakeReport(const TGroup& group, const TFileOpReport& report);
    void AskToDelete();
    void Finish();
    // Ends the run with the step on neither list.
    void Forget();
    QString Title() const;
    // The path the opposite operation starts from.
    const QByteArray& SourceOf(int index) const;

    static inline TUndoRun* Current = nullptr;
    TUndoStep Step;
    bool Undoing;
    QPointer<QWidget> Parent;
    QList<TGroup> Groups;
    int NextGroup = 0;
    bool Stop = false;
    QSet<int> Handled;
    QList<TUndoItem> Results;
    // Items the trash refused, with the reason, still in their place.
    QList<QPair<int, QString>> Refused;
};
