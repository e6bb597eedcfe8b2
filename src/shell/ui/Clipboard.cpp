/*
 * Converts lists of item paths to and from the mime formats that desktop file managers exchange,
 * and keeps one per-process record of which items sit on the clipboard as cut. MakeFileMimeData
 * writes every format at once. ReadFileMimeData reads them back in a fixed order of preference:
 * archive items, the GNOME list, the URI list with the KDE cut flag, then plain text.
 * TFileClipboard writes through Put, which re-reads the clipboard at once through
 * ClipboardChanged, so CutPaths and CutSet follow both its own writes and other programs' changes.
 * PasteInto hands the clipboard's items to RunFileOperation and records the step for undo.
 */
#include "Clipboard.h"

#include <QApplication>
#include <QClipboard>
#include <QMimeData>
#include <QPointer>
#include <QSet>

#include "shell/fileops/FileOperation.h"
#include "shell/fileops/UndoHistory.h"
#include "shell/items/RemoteUri.h"
#include "shell/ui/FileOperationUi.h"

namespace {
const QString UriListFormat = QStringLiteral("text/uri-list");
const QString GnomeFormat = QStringLiteral("x-special/gnome-copied-files");
const QString KdeCutFormat = QStringLiteral("application/x-kde-cutselection");
const QString ArchiveItemsFormat = QStringLiteral("application/x-gridfold-archive-items");

// Splits on '\n' and drops one trailing '\r' from each piece, so "\r\n" lines (uri-list) and "\n"
// lines read alike. Empty lines are dropped: "a\r\n\r\nb" gives two lines, and empty data gives
// none.
QList<QByteArray> Lines(const QByteArray& data) {
    QList<QByteArray> lines;
    for (QByteArray line : data.split('\n')) {
        if (line.endsWith('\r'))
            line.chop(1);
        if (!line.isEmpty())
            lines.append(line);
    }
    return lines;
}
}  // namespace

QByteArray ItemUri(const QByteArray& path) {
    // An item on another machine is named by its URI already.
    if (LooksLikeRemoteUri(path))
        return path;
    return FileUriFromPath(path);
}

QByteArray ItemPathFromUri(const QByteArray& uri) {
    // An item on another machine keeps its URI (cleaned, without a password).
    if (LooksLikeRemoteUri(uri)) {
        const std::optional<TRemoteUri> place = ParseRemoteUri(uri);
        // A remote URI that fails to parse, or that names only a server's root, yields an empty
        // result, which every caller here treats as no item.
        return place && !place->IsRoot() ? place->Uri() : QByteArray();
    }
    return PathFromFileUri(uri);
}

// Each trimmed line that starts with '/' is kept as a path as it stands; any other line must be a
// URI that ItemPathFromUri accepts. Empty results and paths holding a NUL byte are left out, so
// "#" comments, blank lines and unsupported URIs add nothing.
QList<QByteArray> ParseFileList(const QByteArray& data) {
    QList<QByteArray> paths;
    for (const QByteArray& raw : Lines(data)) {
        const QByteArray line = raw.trimmed();
        if (line.startsWith('#'))
            continue;
        QByteArray path = line.startsWith('/') ? line : ItemPathFromUri(line);
        if (path.isEmpty() || path.contains('\0'))
            continue;
        paths.append(path);
    }
    return paths;
}

QMimeData* MakeFileMimeData(const QList<QByteArray>& paths, bool cut) {
    auto* data = new QMimeData;
    // The GNOME data starts with the "cut" or "copy" header, and each URI follows on its own line
    // after '\n', with no newline at the end; plain text joins the raw paths with '\n' and no
    // leading separator.
    QByteArray uris, gnome = cut ? "cut" : "copy", plain;
    for (const QByteArray& p : paths) {
        const QByteArray uri = ItemUri(p);
        // Lines of text/uri-list end in "\r\n".
        uris += uri + "\r\n";
        gnome += '\n' + uri;
        plain += (plain.isEmpty() ? "" : "\n") + p;
    }
    data->setData(UriListFormat, uris);
    data->setData(GnomeFormat, gnome);
    // The KDE flag is written for a copy too ("0"); ReadFileMimeData takes only a leading '1' as
    // cut.
    data->setData(KdeCutFormat, cut ? "1" : "0");
    data->setData(QStringLiteral("text/plain"), plain);
    return data;
}

QMimeData* MakeArchiveItemsMimeData(const QList<QByteArray>& archivePaths) {
    auto* data = new QMimeData;
    QByteArray uris;
    for (const QByteArray& p : archivePaths) uris += ItemUri(p) + "\r\n";
    data->setData(ArchiveItemsFormat, uris);
    return data;
}

TClipboardFiles ReadFileMimeData(const QMimeData* data) {
    TClipboardFiles files;
    if (!data)
        return files;
    // Our own archive format is checked first, so such data is never read as ordinary files;
    // InArchive is set only when at least one line parsed.
    if (data->hasFormat(ArchiveItemsFormat)) {
        files.Paths = ParseFileList(data->data(ArchiveItemsFormat));
        files.InArchive = !files.Paths.isEmpty();
        return files;
    }
    if (data->hasFormat(GnomeFormat)) {
        const QList<QByteArray> lines = Lines(data->data(GnomeFormat));
        // The GNOME data counts only when its first line is "cut" or "copy"; otherwise reading
        // falls through to the URI list. The lines after the header go only through
        // ItemPathFromUri, so a line that yields no item is dropped.
        if (!lines.isEmpty() && (lines[0] == "cut" || lines[0] == "copy")) {
            files.Cut = lines[0] == "cut";
            for (qsizetype i = 1; i < lines.size(); ++i) {
                const QByteArray p = ItemPathFromUri(lines[i].trimmed());
                if (!p.isEmpty())
                    files.Paths.append(p);
            }
            return files;
        }
    }
    if (data->hasFormat(UriListFormat)) {
        files.Paths = ParseFileList(data->data(UriListFormat));
        // The KDE cut flag is read only together with a URI list.
        files.Cut = data->data(KdeCutFormat).startsWith('1');
        return files;
    }
    if (data->hasFormat(QStringLiteral("text/plain"))) {
        // Plain text is only taken when every line names a local path: a pasted sentence is not
        // a list of files.
        const QByteArray text = data->data(QStringLiteral("text/plain"));
        const QList<QByteArray> lines = Lines(text);
        const QList<QByteArray> paths = ParseFileList(text);
        // Equal counts mean ParseFileList dropped no line. A "#" line counts as a line but gives
        // no path, so plain text holding one is not taken as a list.
        if (!paths.isEmpty() && paths.size() == lines.size())
            files.Paths = paths;
    }
    return files;
}

TFileClipboard* TFileClipboard::Instance() {
    // A QPointer, so once the instance has been deleted with qApp, a later call makes a new one
    // instead of returning a dangling pointer.
    static QPointer<TFileClipboard> instance;
    if (!instance)
        instance = new TFileClipboard;
    return instance;
}

// Parented to qApp, so it goes with the application; the first ClipboardChanged picks up cut marks
// for data already on the clipboard at start.
TFileClipboard::TFileClipboard() : QObject(qApp) {
    connect(QApplication::clipboard(), &QClipboard::dataChanged, this,
            &TFileClipboard::ClipboardChanged);
    ClipboardChanged();
}

void TFileClipboard::CopyArchiveItems(const QList<QByteArray>& archivePaths) {
    Put(MakeArchiveItemsMimeData(archivePaths));
}

void TFileClipboard::Put(const QList<QByteArray>& paths, bool cut) {
    Put(MakeFileMimeData(paths, cut));
}

// QClipboard takes ownership of data.
void TFileClipboard::Put(QMimeData* data) {
    QApplication::clipboard()->setMimeData(data);
    // Some platforms report the change late or not for our own data.
    ClipboardChanged();
}

void TFileClipboard::ClipboardChanged() {
    const TClipboardFiles files = ReadFileMimeData(QApplication::clipboard()->mimeData());
    // Only a cut yields marks; a copy or data naming no files clears them.
    const QList<QByteArray> cut = files.Cut ? files.Paths : QList<QByteArray>();
    // CutMarksChanged is emitted only when the list differs, order included, so repeated
    // notifications of the same data repaint nothing.
    if (cut == CutPaths)
        return;
    CutPaths = cut;
    // CutSet is rebuilt together with CutPaths, so lookups always match the list.
    CutSet = QSet<QByteArray>(cut.cbegin(), cut.cend());
    Q_EMIT CutMarksChanged();
}

TClipboardFiles TFileClipboard::Contents() const {
    return ReadFileMimeData(QApplication::clipboard()->mimeData());
}

bool TFileClipboard::CanPaste() const {
    return !Contents().Paths.isEmpty();
}

bool TFileClipboard::IsCutPending(const QByteArray& path) const {
    return CutSet.contains(path);
}

TFileOperation* TFileClipboard::PasteInto(const QByteArray& folder, QWidget* parent) {
    const TClipboardFiles files = Contents();
    // No folder is no place: joined to an empty target the items would land in "/".
    if (files.Paths.isEmpty() || folder.isEmpty())
        return nullptr;
    TFileOperation* op = RunFileOperation(files.Cut ? TFileOpKind::Move : TFileOpKind::Copy,
                                          files.Paths, folder, parent);
    TUndoHistory::Instance()->RecordWhenFinished(
        op, files.Cut ? TUndoKind::Move : TUndoKind::Copy,
        files.Cut ? QStringLiteral("Move") : QStringLiteral("Copy"));
    if (files.Cut) {
        // The pasted paths are captured by value to compare with the clipboard when the move ends;
        // the connection's context is this clipboard object.
        connect(op, &TFileOperation::Finished, this, [this, op, paths = files.Paths] {
            // Cleared only when it still holds what was pasted and all of it moved.
            if (op->Report().Succeeded() && Contents().Paths == paths && Contents().Cut)
                QApplication::clipboard()->clear();
            // Runs whether or not the clipboard was cleared, for platforms that report the change
            // late, as in Put.
            ClipboardChanged();
        });
    }
    return op;
}
