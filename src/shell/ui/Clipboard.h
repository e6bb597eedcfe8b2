#pragma once
// File items on the clipboard and in drags, in the formats the Linux desktops exchange:
// text/uri-list, x-special/gnome-copied-files (with "copy" / "cut"),
// application/x-kde-cutselection ("1" for cut) and the paths as plain text. Paths are raw bytes;
// URIs carry them percent-encoded, so names that are not UTF-8 survive the round trip.
// Items inside an archive travel in a format of our own only ("<archive>/<inner>" paths): they are
// no files on disk, so no other program is handed their paths; a paste here extracts them.
#include <QByteArray>
#include <QList>
#include <QObject>
#include <QSet>

#include "shell/items/FileUri.h"

class QMimeData;
class QWidget;
class TFileOperation;

struct TClipboardFiles {
    QList<QByteArray> Paths;
    bool Cut = false;
    // Paths are items inside an archive ("<archive>/<inner>"): they can only be copied out.
    bool InArchive = false;
};

// The URI of an item: "file:///a%20b" for "/a b" (see FileUri.h); an item on another machine is
// named by its own URI.
QByteArray ItemUri(const QByteArray& path);
// The item a URI names: a local path for a file URI (see FileUri.h); an item on another machine
// (sftp, smb, ftp, dav, davs) keeps its URI, without a password; empty for anything else.
QByteArray ItemPathFromUri(const QByteArray& uri);
// Absolute paths (and items on other machines) named by a text/uri-list or plain-text list (one
// per line, "#" comments); a line that names no file is left out.
QList<QByteArray> ParseFileList(const QByteArray& data);

// New mime data for these items (the caller owns it).
QMimeData* MakeFileMimeData(const QList<QByteArray>& paths, bool cut);
// Mime data for items inside an archive, named by their archive paths (copy only).
QMimeData* MakeArchiveItemsMimeData(const QList<QByteArray>& archivePaths);
// What mime data from any desktop file manager names, and whether it was cut.
TClipboardFiles ReadFileMimeData(const QMimeData* data);

// Keeps the cut marks: which paths the clipboard holds as cut, until they are pasted or the
// clipboard changes. One per process, on the GUI thread.
class TFileClipboard : public QObject {
    Q_OBJECT
public:
    static TFileClipboard* Instance();
    void Copy(const QList<QByteArray>& paths) { Put(paths, false); }
    void Cut(const QList<QByteArray>& paths) { Put(paths, true); }
    // Items inside an archive, by their archive paths: a paste extracts them.
    void CopyArchiveItems(const QList<QByteArray>& archivePaths);
    TClipboardFiles Contents() const;
    bool CanPaste() const;
    // Whether a pane should show this item dimmed.
    bool IsCutPending(const QByteArray& path) const;
    // Copies or moves the clipboard's items into folder with the progress and conflict dialogs;
    // after a cut-and-paste that moved everything the clipboard is cleared. Null when the
    // clipboard names no files.
    TFileOperation* PasteInto(const QByteArray& folder, QWidget* parent);

Q_SIGNALS:
    // The set of cut items changed: panes repaint their dimmed items.
    void CutMarksChanged();

private:
    TFileClipboard();
    void Put(const QList<QByteArray>& paths, bool cut);
    void Put(QMimeData* data);
    void ClipboardChanged();
    QList<QByteArray> CutPaths;
    QSet<QByteArray> CutSet;  // looked up for every painted item
};
