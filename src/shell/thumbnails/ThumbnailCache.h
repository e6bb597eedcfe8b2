#pragma once
// The freedesktop.org thumbnail cache, shared with other file managers:
// $XDG_CACHE_HOME/thumbnails/{normal,large}/<md5 of the file's URI>.png, each PNG carrying the
// keys Thumb::URI and Thumb::MTime (valid only while both match the file), and failures recorded in
// thumbnails/fail/gridfold-<version>/. All functions are thread-safe and touch only the cache.
#include <QByteArray>
#include <QImage>
#include <QString>

#include <cstdint>

// Values are the thumbnail's largest side in pixels.
enum TThumbnailSize : int { tsNormal = 128, tsLarge = 256 };

struct TThumbnailKey {
    QByteArray Uri;          // "file:///..." as GLib escapes it (so GNOME's files match ours)
    std::int64_t MTime = 0;  // the file's modification time, whole seconds
};

// $XDG_CACHE_HOME/thumbnails (or ~/.cache/thumbnails), read at each call so tests can move it.
QByteArray ThumbnailCacheRoot();
// The file URI of an absolute path (raw bytes); empty when the path cannot be expressed.
QByteArray ThumbnailFileUri(const QByteArray& absolutePath);
QByteArray ThumbnailPathFor(const QByteArray& uri, TThumbnailSize size);
QByteArray ThumbnailFailPathFor(const QByteArray& uri);

// A cached thumbnail whose keys match, else a null image (missing, stale or unreadable).
QImage LoadCachedThumbnail(const TThumbnailKey& key, TThumbnailSize size);
bool IsThumbnailFailureRecorded(const TThumbnailKey& key);

// Writes atomically (a 0600 temporary file renamed into place) with Thumb::URI, Thumb::MTime,
// Thumb::Size, Thumb::Mime and Software set. Folders are created 0700.
bool StoreThumbnail(const QImage& image, const TThumbnailKey& key, std::int64_t fileSize,
                    const QString& mimeType, TThumbnailSize size);
bool RecordThumbnailFailure(const TThumbnailKey& key);
