#pragma once
// Paths that reach inside an archive: "<archive file path>/<inner path>".
//
// A pane browsing into "/home/u/a.zip" shows "/home/u/a.zip" and then "/home/u/a.zip/docs".
// Such a path is no folder: New and Paste create nothing there.
#include <QByteArray>
#include <QString>

#include <optional>

struct TArchivePath {
    QByteArray ArchiveFile;  // the archive's own path on disk, raw bytes
    QByteArray InnerPath;    // "" for the archive's root, else "docs/sub" (no leading "/")
};

// True when the name ends in an extension of an archive format we browse (case-insensitive):
// .zip .tar .tar.gz .tgz .tar.xz .txz .tar.zst .tzst .tar.bz2 .tbz2 .7z
bool HasArchiveExtension(const QByteArray& fileName);
// True for the MIME types of those formats (exact names, not their parents: an .odt is no folder).
bool IsArchiveMimeType(const QString& mimeName);

// Lexical split at the first path component that carries an archive extension. Touches no file,
// so it is safe on the GUI thread; a real folder named "x.zip" is taken for an archive, so a pane
// that knows better (it browsed there itself) should keep its own flag. See ResolveArchivePath.
std::optional<TArchivePath> ArchivePathSplit(const QByteArray& path);
bool IsArchivePath(const QByteArray& path);
// Joins the parts back into the path a pane shows.
QByteArray ArchivePathJoin(const TArchivePath& path);

// Like ArchivePathSplit but confirms with stat that the archive part is a regular file (and not a
// folder with an archive-like name). Touches the file system: worker threads only.
std::optional<TArchivePath> ResolveArchivePath(const QByteArray& path);
