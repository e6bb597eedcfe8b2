#pragma once
// Where the items a file operation made have landed, told to whoever shows those folders (a pane
// selects what arrived). A stamp orders the moments that matter: an operation's start and a
// user's own action in a pane, so a pane can tell whether the user acted after the work began.
#include <QByteArray>
#include <QList>
#include <QObject>

#include "shell/fileops/FileOperationTypes.h"

class TFileArrivals : public QObject {
    Q_OBJECT
public:
    static TFileArrivals* Instance();
    // A later call answers a larger number (GUI thread).
    static quint64 Stamp();
    // For a finished copy, move, link, restore, extraction or compression: Arrived once per folder
    // that received items.
    void Announce(TFileOpKind kind, const TFileOpReport& report, quint64 startedAt);

Q_SIGNALS:
    // names: the top-level items made in folder, in the operation's order.
    void Arrived(const QByteArray& folder, const QList<QByteArray>& names, quint64 startedAt);
    // For a finished move, move to the trash or delete: the items (full paths) that are no longer
    // where they were, for places that show items of many folders and have no watch on them.
    void Left(const QList<QByteArray>& paths);
    // For a finished rename or move: an item that took another name in the folder it was in
    // (full paths), told before Left.
    void Renamed(const QByteArray& from, const QByteArray& to);
};
