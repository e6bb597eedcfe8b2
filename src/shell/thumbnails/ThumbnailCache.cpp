// GLib before Qt: its headers and Qt's keyword macros do not mix.
#include <glib.h>

#include "ThumbnailCache.h"

#include "shell/items/SafeFileOpen.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QImageWriter>

#include <fcntl.h>
#include <unistd.h>
#include <cerrno>
#include <cstdio>

#ifndef GRIDFOLD_VERSION
#define GRIDFOLD_VERSION "0"
#endif

namespace {

// A cached thumbnail is at most 256 x 256 here; anything far bigger is not a thumbnail (another
// program's bug, or a planted file), and is not worth decoding.
constexpr int CachedThumbnailMegabytes = 8;
// Checked against the size the PNG header declares, so an oversized file is refused before any
// pixels are decoded; the megabyte limit also bounds the decoder's own allocation.
constexpr int MaxCachedThumbnailSide = 1024;

QByteArray SizeFolder(TThumbnailSize size) {
    // Any size other than tsLarge falls into "normal".
    return size == tsLarge ? "large" : "normal";
}

bool MakePrivateFolder(const QByteArray& path) {
    // Each level separately, so the cache's own folders get 0700 as the standard asks.
    QByteArray partial;
    // The leading empty part of an absolute path yields the first "/"; each prefix such as
    // "/home", "/home/u" is then created in turn, and one that already exists (EEXIST) is passed
    // over with its mode left as it is.
    for (const QByteArray& part : path.split('/')) {
        if (part.isEmpty()) {
            partial += '/';
            continue;
        }
        if (!partial.endsWith('/'))
            partial += '/';
        partial += part;
        if (::mkdir(partial.constData(), 0700) != 0 && errno != EEXIST)
            return false;
    }
    return true;
}

bool WriteAtomically(const QByteArray& finalPath, const QImage& image) {
    const int slash = finalPath.lastIndexOf('/');
    if (!MakePrivateFolder(finalPath.left(slash)))
        return false;
    // mkstemp creates the file 0600, which is what the cache wants for every thumbnail.
    QByteArray temp = finalPath + ".gridfold-XXXXXX";
    // mkstemp rewrites the X's in temp's own buffer, so temp then names the file actually created,
    // which the rename and unlink below need.
    const int fd = ::mkstemp(temp.data());
    if (fd < 0)
        return false;
    bool ok = false;
    {
        QFile file;
        // DontCloseHandle leaves the descriptor to the explicit close below, whose result counts
        // toward success.
        if (file.open(fd, QIODevice::WriteOnly, QFileDevice::DontCloseHandle)) {
            QImageWriter writer(&file, "png");
            ok = writer.write(image) && file.flush();
        }
    }
    // Close runs whether or not the write succeeded, so the descriptor is never leaked.
    ok = ::close(fd) == 0 && ok;
    if (ok)
        ok = ::rename(temp.constData(), finalPath.constData()) == 0;
    if (!ok)
        ::unlink(temp.constData());
    return ok;
}

// Takes the image by value, so the caller's image keeps no tags.
QImage Tagged(QImage image, const TThumbnailKey& key) {
    image.setText(QStringLiteral("Thumb::URI"), QString::fromUtf8(key.Uri));
    image.setText(QStringLiteral("Thumb::MTime"), QString::number(key.MTime));
    image.setText(QStringLiteral("Software"), QStringLiteral("Gridfold " GRIDFOLD_VERSION));
    return image;
}

// Reads a cache file and tells whether its keys match the file's.
QImage ReadMatching(const QByteArray& path, const TThumbnailKey& key, bool* matched) {
    *matched = false;
    const int fd = OpenRegularFileForReading(path);
    if (fd < 0)
        return {};
    QFile file;
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return {};
    }
    QImageReader reader(&file, "png");
    reader.setAllocationLimit(CachedThumbnailMegabytes);
    // Read from the header without decoding the image.
    const QSize declared = reader.size();
    if (!declared.isValid() || declared.width() > MaxCachedThumbnailSide ||
        declared.height() > MaxCachedThumbnailSide)
        return {};
    // The keys come from the decoded image: QImageReader::text() goes through the handler's
    // "key: value" description text, which cannot carry keys like "Thumb::URI".
    const QImage image = reader.read();
    const QString uri = image.text(QStringLiteral("Thumb::URI"));
    const QString mtime = image.text(QStringLiteral("Thumb::MTime"));
    bool numberOk = false;
    // Surrounding whitespace is tolerated; text that is not a whole number fails the match.
    const qint64 storedMTime = mtime.trimmed().toLongLong(&numberOk);
    // A file whose URI or mtime differs belongs to another file or an older version of this one,
    // so it counts as absent.
    if (uri.toUtf8() != key.Uri || !numberOk || storedMTime != key.MTime)
        return {};
    *matched = true;
    return image;
}

}  // namespace

QByteArray ThumbnailCacheRoot() {
    QByteArray base = qgetenv("XDG_CACHE_HOME");
    // A relative XDG_CACHE_HOME is ignored like an unset one.
    if (base.isEmpty() || !base.startsWith('/'))
        base = QFile::encodeName(QDir::homePath()) + "/.cache";
    return base + "/thumbnails";
}

QByteArray ThumbnailFileUri(const QByteArray& absolutePath) {
    if (!absolutePath.startsWith('/'))
        return {};
    // GLib escapes the path and answers a newly allocated string, freed with g_free once copied,
    // or null when it cannot convert.
    gchar* uri = g_filename_to_uri(absolutePath.constData(), nullptr, nullptr);
    if (!uri)
        return {};
    QByteArray result(uri);
    g_free(uri);
    return result;
}

static QByteArray CacheName(const QByteArray& uri) {
    // The MD5 of the URI as 32 lowercase hex digits, then ".png".
    return QCryptographicHash::hash(uri, QCryptographicHash::Md5).toHex() + ".png";
}

QByteArray ThumbnailPathFor(const QByteArray& uri, TThumbnailSize size) {
    return ThumbnailCacheRoot() + '/' + SizeFolder(size) + '/' + CacheName(uri);
}

QByteArray ThumbnailFailPathFor(const QByteArray& uri) {
    // Failure marks live in a folder named after this program's version, so marks left by a
    // different version are not seen.
    return ThumbnailCacheRoot() + "/fail/gridfold-" GRIDFOLD_VERSION "/" + CacheName(uri);
}

QImage LoadCachedThumbnail(const TThumbnailKey& key, TThumbnailSize size) {
    bool matched = false;
    QImage image = ReadMatching(ThumbnailPathFor(key.Uri, size), key, &matched);
    return matched ? image : QImage();
}

bool IsThumbnailFailureRecorded(const TThumbnailKey& key) {
    bool matched = false;
    // Only the match matters; a file changed since its failure has a new mtime, does not match,
    // and is tried again.
    ReadMatching(ThumbnailFailPathFor(key.Uri), key, &matched);
    return matched;
}

bool StoreThumbnail(const QImage& image, const TThumbnailKey& key, std::int64_t fileSize,
                    const QString& mimeType, TThumbnailSize size) {
    QImage tagged = Tagged(image, key);
    // Size and MIME type go only into real thumbnails, not into failure marks.
    tagged.setText(QStringLiteral("Thumb::Size"), QString::number(fileSize));
    if (!mimeType.isEmpty())
        tagged.setText(QStringLiteral("Thumb::Mime"), mimeType);
    return WriteAtomically(ThumbnailPathFor(key.Uri, size), tagged);
}

bool RecordThumbnailFailure(const TThumbnailKey& key) {
    // A 1x1 transparent image: the mark's content is unused, only its keys are read back.
    QImage mark(1, 1, QImage::Format_ARGB32);
    mark.fill(Qt::transparent);
    return WriteAtomically(ThumbnailFailPathFor(key.Uri), Tagged(mark, key));
}
