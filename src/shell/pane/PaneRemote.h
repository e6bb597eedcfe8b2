#pragma once
// What a pane does for places on other machines. A move that finds the place's volume not
// mounted mounts it first (its questions asked in dialogs; Cancel leaves the pane where it was)
// and then looks again. While a remote call has had no answer for a while the status line says
// "Not responding"; the call goes on, and another move drops it. A place the start could not
// reach is kept for the settings until the user moves the pane elsewhere.
#include <QObject>
#include <QString>
#include <QTimer>
#include <functional>
#include <memory>
#include <optional>

#include "shell/items/ItemIdList.h"
#include "shell/listing/FolderProbe.h"
#include "toolkit/base/BackgroundWork.h"

class IMountQuestions;
class TFolderModel;
class TPaneStatus;
class TRemoteMount;
class TVirtualExplorerListviewEx;

class TPaneRemote : public QObject {
    Q_OBJECT
public:
    // A remote call without an answer for this long is "Not responding".
    static constexpr int NotRespondingMs = 5000;

    TPaneRemote(TVirtualExplorerListviewEx* pane, TFolderModel* model, TPaneStatus* status);
    ~TPaneRemote() override;

    // Mounts the volume that holds the place, dropping a mount asked before. then runs on the
    // GUI thread with nothing once it is mounted (the move looks again), or with the answer the
    // move gets instead (fpCancelled, fpRemoteError); never after Drop.
    void Mount(const TItemIdList& place, std::function<void(std::optional<TFolderProbe>)> then);
    // Drops the mount under way: its open question closes, and its then never runs.
    void Drop();

    // The place for the settings: the remote place the pane shows or was asked to show, else one
    // the start could not reach and the user has not moved away from; empty when none.
    QString PlaceToSave() const;
    // Moves the pane to a place the settings kept. When it cannot go there it stays, its status
    // line says why, and the place is kept until the pane moves elsewhere.
    void RestorePlace(const QString& uri);
    // What the status line says for the pane's remote places (empty: nothing).
    QString Note() const;
    // Looks again whether the pane waits on a server (the pane calls it when a move starts).
    void Recheck();
    // Makes a new folder ("New Folder", "New Folder (2)", …) in a folder on another machine, on a
    // worker, and records the step for undo; then made(name) or failed(reason) runs, unless the
    // pane left the folder meanwhile.
    void MakeFolder(const QByteArray& folder, std::function<void(const QByteArray&)> made,
                    std::function<void(const QString&)> failed);

private:
    void ShowNote();
    bool WaitingOnServer() const;

    TVirtualExplorerListviewEx* Pane;
    TFolderModel* Model;
    TPaneStatus* Status;
    std::shared_ptr<TRemoteMount> Mounting;
    std::shared_ptr<IMountQuestions> MountRelay;
    bool QuestionOpen = false;
    QTimer Silence;
    bool NotResponding = false;
    QString Unreached;
    QString UnreachedReason;
    TWorkSlot FolderMaking;
};
