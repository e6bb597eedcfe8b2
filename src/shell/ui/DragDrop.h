#pragma once
// Drag and drop of file items between panes and with other programs. The pane calls these from
// its drag and drop events; the work itself goes through RunFileOperation.
#include <QByteArray>
#include <QList>
#include <Qt>

class QMimeData;
class QWidget;
class TFileOperation;

// Mime data for dragging items out (text/uri-list, plain-text paths and the desktops' copy
// format). The caller owns it (QDrag takes it).
QMimeData* MakeDragMimeData(const QList<QByteArray>& paths);
// The items a drop names, or none when it names no local files.
QList<QByteArray> DroppedPaths(const QMimeData* data);
// What a drop of sources onto targetFolder does: Ctrl+Shift link, Ctrl copy, Shift move, else
// move within one file system and copy across. IgnoreAction when it would do nothing or harm:
// no sources, a folder onto itself or into its own subfolder, a move onto the items' own folder.
Qt::DropAction ChooseDropAction(const QList<QByteArray>& sources, const QByteArray& targetFolder,
                                Qt::KeyboardModifiers modifiers);
// The same for items dragged out of an archive, which are read-only: a copy whatever the keys
// say (Shift too); a link to them (Ctrl+Shift) is refused, there being no file to point at.
Qt::DropAction ChooseArchiveDropAction(const QByteArray& targetFolder,
                                       Qt::KeyboardModifiers modifiers);
// Carries out a drop chosen by ChooseDropAction; null when there is nothing to do.
TFileOperation* PerformDrop(const QMimeData* data, const QByteArray& targetFolder,
                            Qt::DropAction action, QWidget* parent);
