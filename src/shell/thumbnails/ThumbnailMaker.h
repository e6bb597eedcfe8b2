#pragma once
// Making one thumbnail: cache look-up, safe scaled decoding, cache write. Runs on worker threads.
#include "shell/thumbnails/ThumbnailCache.h"

#include <QByteArray>
#include <QIODevice>
#include <QImage>
#include <QString>

enum TThumbnailSource : std::uint8_t { tsrNone, tsrCache, tsrDecoded };

// Whether items of this MIME type (or of a type it inherits) get a thumbnail: the types Qt's
// image plugins read. Thread-safe.
bool IsThumbnailMimeType(const QString& mimeName);
// The same by file name alone (no file access; safe on the GUI thread).
bool IsThumbnailCandidate(const QByteArray& fileName);

// Decodes an image scaled to fit maxSide x maxSide (never enlarged), decoding at reduced size
// where the format allows (JPEG). Refuses images whose header declares an excessive size and
// anything the decoder rejects: answers a null image.
QImage DecodeScaledImage(QIODevice* device, int maxSide);

// The whole path for one file: a matching cached thumbnail; else (not on a slow mount, no
// failure recorded) decode, store in the cache and answer it; on failure record it and answer a
// null image. FIFOs, sockets and devices are never opened. source, when given, says which.
QImage MakeThumbnail(const QByteArray& absolutePath, TThumbnailSize size,
                     TThumbnailSource* source = nullptr);
