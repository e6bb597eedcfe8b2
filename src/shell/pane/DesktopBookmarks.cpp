/*
 * Reads the GTK bookmarks file from the user's configuration folder, at most MaxBookmarksBytes of
 * it, one bookmark per line. The URI runs up to the first space and the rest is the label. A
 * remote URI is parsed into a place, and any other URI is turned into a local path decoded as file
 * names are. A file that cannot be opened gives an empty list.
 */
#include "shell/pane/DesktopBookmarks.h"

#include <QFile>
#include <QStandardPaths>

#include "shell/items/FileUri.h"
#include "shell/items/RemoteUri.h"
#include "toolkit/base/FileNameCodec.h"

namespace {
// A bookmarks file is a few lines; a larger one is read no further than this.
constexpr qint64 MaxBookmarksBytes = 256 * 1024;
}  // namespace

QList<TDesktopBookmark> DesktopBookmarks() {
    QList<TDesktopBookmark> bookmarks;
    QFile file(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
               QStringLiteral("/gtk-3.0/bookmarks"));
    if (!file.open(QIODevice::ReadOnly))
        return bookmarks;
    for (QByteArray line : file.read(MaxBookmarksBytes).split('\n')) {
        line = line.trimmed();
        const qsizetype space = line.indexOf(' ');
        const QByteArray uri = space < 0 ? line : line.left(space);
        TDesktopBookmark bookmark;
        // No space means no label; otherwise the rest is read as UTF-8 and trimmed.
        bookmark.Label = space < 0 ? QString() : QString::fromUtf8(line.mid(space + 1)).trimmed();
        if (LooksLikeRemoteUri(uri)) {
            const std::optional<TRemoteUri> place = ParseRemoteUri(uri);
            // A remote URI that does not parse is left out.
            if (!place)
                continue;
            bookmark.ParsingName = QString::fromLatin1(place->Uri());
        } else {
            const QByteArray path = PathFromFileUri(uri);
            // A URI that yields no local path is left out.
            if (path.isEmpty())
                continue;
            bookmark.ParsingName = DecodeFileName(path);
        }
        bookmarks.append(bookmark);
    }
    return bookmarks;
}
