#pragma once
// The pane's renames. A name typed into the in-place editor goes to the item in the folder where
// it was typed, even once the pane has left that folder: the rename is a file operation on its
// own worker (a mount may hang), and the row keeps its old name until it reports. A refusal shows
// in the pane's notice, beside the item while the pane still shows its folder, else with the
// item's full path. An editor whose row is about to go (the pane leaves, re-reads or is switched
// off) is committed first, as Return would.
#include <QByteArray>
#include <QObject>
#include <QString>

class QModelIndex;
class TFolderModel;
class TPaneViews;

class TPaneRename : public QObject {
    Q_OBJECT
public:
    // Connects to the model's removals and resets: call it before the views are given the
    // model, so that an editor is committed before the views close it.
    TPaneRename(QObject* parent, TPaneViews* views, TFolderModel* model);

    // The editor's text for the item at index was committed. An unchanged name does nothing,
    // and so does an empty one committed because the row went.
    void Commit(const QModelIndex& index, const QString& text);
    // Commits whatever editor is open, as Return would.
    void CommitOpenEditor();
    // The item at this path was just made (New): the name typed for it next joins its making.
    void MarkNewItem(const QByteArray& path);

Q_SIGNALS:
    // A rename step reported (for tests and status displays): the item's old path, and the
    // refusal or an empty text.
    void RenameFinished(const QByteArray& path, const QString& refusal);

private:
    void ShowRefusal(const QByteArray& folder, const QByteArray& name, const QString& reason);
    TPaneViews* Views;
    TFolderModel* Model;
    // The new item whose first editor is open, while it is.
    QByteArray NamingPath;
    // The commit in hand is one the user did not ask for (the editor's row is going).
    bool Unasked = false;
};
