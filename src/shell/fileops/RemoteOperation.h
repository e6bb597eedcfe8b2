#pragma once
// File operations that reach places on other machines: copy and move both ways, rename, trash
// where the backend has one, delete, and new folders, all through GIO on the operation's worker
// (GVfs's own protocol, never its FUSE path). An item's location is a local absolute path or the
// URI of a remote item (its names percent-encoded); names are raw bytes either way.
//
// The promises of the local operation hold: nothing is replaced unless a conflict was answered
// Replace; a file is written as "name.part" beside its final name and renamed only once complete,
// so a server that dies mid-copy leaves no partial file under the real name; a source is removed
// only after its copy is complete.
#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>

#include "shell/fileops/FileOperationTypes.h"

// A place on another machine's URI ("sftp://…"), as opposed to a local path.
bool IsRemoteLocation(const QByteArray& location);
// Whether an operation on these items goes through GIO (any of them is remote).
bool InvolvesRemote(const QList<QByteArray>& sources, const QByteArray& target);
// A location's folder, its own name (raw bytes) and one of its children.
QByteArray LocationParent(const QByteArray& location);
QByteArray LocationName(const QByteArray& location);
QByteArray LocationChild(const QByteArray& folder, const QByteArray& rawName);

// What the operation's worker gives the remote step: the request beside the operation's context
// (the shared figures and the conflict question, answered on the GUI thread; the worker waits).
struct TRemoteOpContext : TFileOpContext {
    TFileOpKind Kind = TFileOpKind::Copy;
    QList<QByteArray> Sources;
    QByteArray Target;
    QHash<QByteArray, QByteArray> Names;  // a top-level source's name in the target, if not its own
};

// Runs the operation on the calling worker and answers its report.
TFileOpReport RunRemoteOperation(const TRemoteOpContext& context);
// The remote folders an operation on these items changes: the target and the sources' folders.
QList<QByteArray> RemoteFoldersTouched(const QList<QByteArray>& sources, const QByteArray& target);

// Worker threads only. Makes a new folder in a remote folder: the first free of name, "name (2)",
// … (the name is taken by the server itself). Answers the name made, or nothing with *error set.
QByteArray MakeRemoteFolder(const QByteArray& folder, const QByteArray& name, QString* error);
