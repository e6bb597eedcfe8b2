#include "ThumbnailMaker.h"

#include "shell/items/SafeFileOpen.h"

#include <QFile>
#include <QImageReader>
#include <QMimeDatabase>
#include <QSet>

#include <unistd.h>
#include <mutex>

namespace {

// Qt's decoders refuse to allocate more than this per image: 256 MB is a 64-megapixel RGBA image,
// far beyond any thumbnail's need, and two workers at that size still fit a small machine.
constexpr int DecodeAllocationLimitMegabytes = 256;
// Formats decoded whole and then scaled: a header declaring more than this is refused before any
// pixel is read (a 60000 x 60000 PNG bomb is 3.6 gigapixels).
constexpr qint64 MaxFullDecodePixels = 64LL * 1000 * 1000;
// Formats that decode at reduced size (JPEG at 1/2, 1/4, 1/8) need far less memory per pixel.
constexpr qint64 MaxScaledDecodePixels = 1024LL * 1000 * 1000;

const QSet<QString>& ThumbnailMimeTypes() {
    static const QSet<QString> types = [] {
        QSet<QString> result;
        for (const QByteArray& name : QImageReader::supportedMimeTypes())
            result.insert(QString::fromLatin1(name));
        return result;
    }();
    return types;
}

}  // namespace

bool IsThumbnailMimeType(const QString& mimeName) {
    const QSet<QString>& types = ThumbnailMimeTypes();
    if (types.contains(mimeName))
        return true;
    const QMimeType type = QMimeDatabase().mimeTypeForName(mimeName);
    if (!type.isValid())
        return false;
    for (const QString& parent : type.allAncestors()) {
        // Everything inherits these; an SVG's XML parent must not make every XML file an image.
        if (parent == QLatin1String("application/octet-stream") ||
            parent == QLatin1String("text/plain") || parent == QLatin1String("application/xml"))
            continue;
        if (types.contains(parent))
            return true;
    }
    return false;
}

bool IsThumbnailCandidate(const QByteArray& fileName) {
    const QMimeType type =
        QMimeDatabase().mimeTypeForFile(QFile::decodeName(fileName), QMimeDatabase::MatchExtension);
    return type.isValid() && IsThumbnailMimeType(type.name());
}

QImage DecodeScaledImage(QIODevice* device, int maxSide) {
    QImageReader reader(device);
    reader.setAllocationLimit(DecodeAllocationLimitMegabytes);
    reader.setAutoTransform(true);
    const QSize declared = reader.size();
    if (declared.isValid()) {
        const qint64 pixels = qint64(declared.width()) * declared.height();
        const bool scaledDecode = reader.supportsOption(QImageIOHandler::ScaledSize);
        if (pixels <= 0 || pixels > (scaledDecode ? MaxScaledDecodePixels : MaxFullDecodePixels))
            return {};
        if (declared.width() > maxSide || declared.height() > maxSide) {
            QSize target = declared.scaled(maxSide, maxSide, Qt::KeepAspectRatio);
            target = target.expandedTo(QSize(1, 1));
            reader.setScaledSize(target);
        }
    }
    QImage image = reader.read();
    if (image.isNull())
        return {};
    if (image.width() > maxSide || image.height() > maxSide)
        image = image.scaled(maxSide, maxSide, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return image;
}

QImage MakeThumbnail(const QByteArray& absolutePath, TThumbnailSize size,
                     TThumbnailSource* source) {
    if (source)
        *source = tsrNone;
    struct stat info {};
    if (::stat(absolutePath.constData(), &info) != 0 || !S_ISREG(info.st_mode))
        return {};
    const QByteArray cacheRoot = ThumbnailCacheRoot();
    // Thumbnails of thumbnails would feed on themselves.
    if (absolutePath.startsWith(cacheRoot + '/'))
        return {};
    TThumbnailKey key;
    key.Uri = ThumbnailFileUri(absolutePath);
    key.MTime = info.st_mtim.tv_sec;
    if (key.Uri.isEmpty())
        return {};

    QImage cached = LoadCachedThumbnail(key, size);
    if (!cached.isNull()) {
        if (source)
            *source = tsrCache;
        return cached;
    }
    if (IsSlowFileSystem(info.st_dev) || IsThumbnailFailureRecorded(key))
        return {};

    struct stat opened {};
    const int fd = OpenRegularFileForReading(absolutePath, &opened);
    if (fd < 0)
        return {};
    QFile file;
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return {};
    }
    // The file may have changed between stat and open; key the thumbnail on what was read.
    key.MTime = opened.st_mtim.tv_sec;
    QImage image = DecodeScaledImage(&file, int(size));
    if (image.isNull()) {
        RecordThumbnailFailure(key);
        return {};
    }
    const QMimeType mime = QMimeDatabase().mimeTypeForFile(QFile::decodeName(absolutePath),
                                                           QMimeDatabase::MatchExtension);
    StoreThumbnail(image, key, opened.st_size, mime.isValid() ? mime.name() : QString(), size);
    if (source)
        *source = tsrDecoded;
    return image;
}
