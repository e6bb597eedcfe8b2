/*
 * Turns drags and drops of file items into file operations. MakeDragMimeData and DroppedPaths
 * reuse the copy formats of Clipboard.cpp, so a drag carries the same data as a copy.
 * ChooseDropAction and ChooseArchiveDropAction pick the action from the keys and the file systems
 * involved. PerformDrop reads the items again from the mime data, runs the chosen action through
 * RunFileOperation and has the undo history record it.
 */
#include "DragDrop.h"

#include <sys/stat.h>

#include <QMimeData>

#include "shell/fileops/FileOperation.h"
#include "shell/fileops/UndoHistory.h"
#include "shell/items/RawPaths.h"
#include "shell/ui/Clipboard.h"
#include "shell/ui/FileOperationUi.h"

QMimeData* MakeDragMimeData(const QList<QByteArray>& paths) {
    return MakeFileMimeData(paths, false);
}

// Archive item paths come back here too; only ReadFileMimeData's InArchive tells them apart.
QList<QByteArray> DroppedPaths(const QMimeData* data) {
    return ReadFileMimeData(data).Paths;
}

Qt::DropAction ChooseDropAction(const QList<QByteArray>& sources, const QByteArray& targetFolder,
                                Qt::KeyboardModifiers modifiers) {
    if (sources.isEmpty() || targetFolder.isEmpty())
        return Qt::IgnoreAction;
    // Refused when the target is any source itself or lies inside one, as IsSameOrInside reports.
    for (const QByteArray& s : sources)
        if (IsSameOrInside(targetFolder, s))
            return Qt::IgnoreAction;
    const bool ctrl = modifiers & Qt::ControlModifier;
    const bool shift = modifiers & Qt::ShiftModifier;
    Qt::DropAction action;
    if (ctrl && shift) {
        action = Qt::LinkAction;
    } else if (ctrl) {
        action = Qt::CopyAction;
    } else if (shift) {
        action = Qt::MoveAction;
    } else {
        // One stat of the first item and of the target: the device decides for the whole drop.
        struct stat s, t;
        // The source is judged by lstat, so a link counts as itself, and the target by stat, which
        // follows links. If either call fails the drop copies. Only the first source's device is
        // compared, so a drop from mixed file systems gets one action.
        const bool same = ::lstat(sources.first().constData(), &s) == 0 &&
                          ::stat(targetFolder.constData(), &t) == 0 && s.st_dev == t.st_dev;
        action = same ? Qt::MoveAction : Qt::CopyAction;
    }
    // Trailing slashes are removed but "/" is kept; when every source's parent is the target, a
    // move changes nothing. Example: sources "/home/u/a" and "/home/u/b" onto "/home/u/" give
    // IgnoreAction, while Ctrl still copies there.
    if (action == Qt::MoveAction) {
        QByteArray target = targetFolder;
        while (target.size() > 1 && target.endsWith('/')) target.chop(1);
        bool allHere = true;
        for (const QByteArray& s : sources) allHere = allHere && ParentPath(s) == target;
        if (allHere)
            return Qt::IgnoreAction;
    }
    return action;
}

Qt::DropAction ChooseArchiveDropAction(const QByteArray& targetFolder,
                                       Qt::KeyboardModifiers modifiers) {
    if (targetFolder.isEmpty())
        return Qt::IgnoreAction;
    // Ctrl+Shift asks for a link and is refused; any other keys copy.
    if ((modifiers & Qt::ControlModifier) && (modifiers & Qt::ShiftModifier))
        return Qt::IgnoreAction;
    return Qt::CopyAction;
}

TFileOperation* PerformDrop(const QMimeData* data, const QByteArray& targetFolder,
                            Qt::DropAction action, QWidget* parent) {
    const TClipboardFiles dropped = ReadFileMimeData(data);
    const QList<QByteArray>& sources = dropped.Paths;
    if (sources.isEmpty())
        return nullptr;
    // Archive items only copy: a move or link returns null and starts nothing.
    if (dropped.InArchive && action != Qt::CopyAction)
        return nullptr;
    TFileOperation* op = nullptr;
    switch (action) {
        case Qt::CopyAction:
            op = RunFileOperation(TFileOpKind::Copy, sources, targetFolder, parent);
            TUndoHistory::Instance()->RecordWhenFinished(op, TUndoKind::Copy,
                                                         QStringLiteral("Copy"));
            break;
        case Qt::MoveAction:
            op = RunFileOperation(TFileOpKind::Move, sources, targetFolder, parent);
            TUndoHistory::Instance()->RecordWhenFinished(op, TUndoKind::Move,
                                                         QStringLiteral("Move"));
            break;
        case Qt::LinkAction:
            op = RunFileOperation(TFileOpKind::Link, sources, targetFolder, parent);
            TUndoHistory::Instance()->RecordWhenFinished(op, TUndoKind::Link,
                                                         QStringLiteral("Create Link"));
            break;
        // IgnoreAction and any other action run nothing and return null.
        default:
            break;
    }
    return op;
}
