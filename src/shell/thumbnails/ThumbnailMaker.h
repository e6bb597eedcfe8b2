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
// where the format allows (JPEG). Refuses, before any pixel is read, images whose header declares
// an excessive size or a JPEG whose decoder would need more than MaxJpegCoefficientBytes of
// whole-image buffers, and anything the decoder rejects: answers a null image. Decodes from all
// threads together run at most MaxConcurrentDecodes() at once and within a shared memory budget.
QImage DecodeScaledImage(QIODevice* device, int maxSide);

// A progressive JPEG (or one whose components come in separate scans) is decoded through
// buffers holding every coefficient of the whole image, 2 bytes a coefficient, whatever size it
// is scaled to: 192 MB is a 64-megapixel 4:2:0 or a 32-megapixel 4:4:4 image.
inline constexpr qint64 MaxJpegCoefficientBytes = 192LL * 1024 * 1024;

// What a JPEG's header says about the memory its decoder needs; read up to its first scan.
struct TJpegLayout {
    int Width = 0;
    int Height = 0;
    int Components = 0;
    bool Progressive = false;
    bool MultiScan = false;       // whole-image coefficient buffers needed
    qint64 CoefficientBytes = 0;  // their size
};
// Reads the layout from device's current position, which it restores; false when the data end
// or are no JPEG before the first scan's header.
bool ReadJpegLayout(QIODevice* device, TJpegLayout* layout);

// The decodes that may run at once across every loader of the process.
int MaxConcurrentDecodes();
// The most decodes that ran at once since the last call (tests and benchmarks).
int TakePeakConcurrentDecodes();

// The whole path for one file: a matching cached thumbnail; else (not on a slow mount, no
// failure recorded) decode, store in the cache and answer it; on failure record it and answer a
// null image. FIFOs, sockets and devices are never opened. source, when given, says which.
QImage MakeThumbnail(const QByteArray& absolutePath, TThumbnailSize size,
                     TThumbnailSource* source = nullptr);
