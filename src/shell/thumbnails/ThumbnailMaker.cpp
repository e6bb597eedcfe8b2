#include "ThumbnailMaker.h"

#include "shell/items/SafeFileOpen.h"

#include <QFile>
#include <QImageReader>
#include <QMimeDatabase>
#include <QSet>
#include <QThread>

#include <unistd.h>
#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <utility>

namespace {

// Qt's decoders refuse to allocate more than this per image: 256 MB is a 64-megapixel RGBA image,
// far beyond any thumbnail's need, and two workers at that size still fit a small machine.
constexpr int DecodeAllocationLimitMegabytes = 256;
// Formats decoded whole and then scaled: a header declaring more than this is refused before any
// pixel is read (a 60000 x 60000 PNG bomb is 3.6 gigapixels).
constexpr qint64 MaxFullDecodePixels = 64LL * 1000 * 1000;
// Formats that decode at reduced size (JPEG at 1/2, 1/4, 1/8) need far less memory per pixel.
constexpr qint64 MaxScaledDecodePixels = 1024LL * 1000 * 1000;

// What the decodes running at once may hold together: two at the largest a single one may take
// (a 256 MB image, or a JPEG's coefficient buffers and its output), however many panes ask.
constexpr qint64 DecodeMemoryBudget = 512LL * 1024 * 1024;
// Marker segments read before a JPEG's first scan: real files have a few dozen; more is a file
// made to keep the reader busy.
constexpr int MaxJpegSegments = 4096;
// Stray and fill bytes skipped between two JPEG segments (the decoder skips them too).
constexpr int MaxJpegStrayBytes = 64 * 1024;

// Decodes of every loader of the process pass through here: each pane's loader has workers of
// its own, and six panes in the thumbnails style would otherwise decode six times as much at
// once. A decode waits until fewer than the limit run and its estimated memory fits the budget
// (one alone always runs, so a large image is slow, never stuck).
class TDecodeGate {
public:
    static TDecodeGate& Instance() {
        static TDecodeGate gate;
        return gate;
    }
    const int Limit = std::max(1, QThread::idealThreadCount());
    void Enter(qint64 cost) {
        std::unique_lock lock(Lock);
        Wake.wait(lock, [&] {
            return Running < Limit && (Running == 0 || Reserved + cost <= DecodeMemoryBudget);
        });
        ++Running;
        Reserved += cost;
        Peak = std::max(Peak, Running);
    }
    void Leave(qint64 cost) {
        {
            std::lock_guard lock(Lock);
            --Running;
            Reserved -= cost;
        }
        Wake.notify_all();
    }
    int TakePeak() {
        std::lock_guard lock(Lock);
        return std::exchange(Peak, Running);
    }

private:
    std::mutex Lock;
    std::condition_variable Wake;
    int Running = 0;
    int Peak = 0;
    qint64 Reserved = 0;
};

class TDecodeTicket {
public:
    explicit TDecodeTicket(qint64 cost) : Cost(cost) { TDecodeGate::Instance().Enter(Cost); }
    ~TDecodeTicket() { TDecodeGate::Instance().Leave(Cost); }
    TDecodeTicket(const TDecodeTicket&) = delete;
    TDecodeTicket& operator=(const TDecodeTicket&) = delete;

private:
    qint64 Cost;
};

bool IsJpeg(QIODevice* device) {
    return device->peek(3) == QByteArray("\xff\xd8\xff", 3);
}

// Reads the bytes at offset (from where the reader started), seeking where the device allows.
class TJpegBytes {
public:
    explicit TJpegBytes(QIODevice* device)
        : Device(device), Start(device->pos()), Sequential(device->isSequential()) {
        if (Sequential)
            Peeked = device->peek(PeekLimit);
    }
    ~TJpegBytes() {
        if (!Sequential)
            Device->seek(Start);
    }
    bool Read(qint64 offset, int count, quint8* out) {
        if (Sequential) {
            if (offset + count > Peeked.size())
                return false;
            std::copy_n(Peeked.constData() + offset, count, reinterpret_cast<char*>(out));
            return true;
        }
        return Device->seek(Start + offset) &&
               Device->read(reinterpret_cast<char*>(out), count) == count;
    }

private:
    // A pipe cannot be rewound: only what can be looked at ahead is read.
    static constexpr qint64 PeekLimit = 1024 * 1024;
    QIODevice* Device;
    qint64 Start;
    bool Sequential;
    QByteArray Peeked;
};

int Word(const quint8* p) {
    return (p[0] << 8) | p[1];
}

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

bool ReadJpegLayout(QIODevice* device, TJpegLayout* layout) {
    TJpegBytes bytes(device);
    quint8 head[4];
    if (!bytes.Read(0, 2, head) || head[0] != 0xff || head[1] != 0xd8)
        return false;
    struct TComponent {
        int H, V;
    };
    QList<TComponent> components;
    bool haveFrame = false;
    qint64 at = 2;
    for (int segment = 0; segment < MaxJpegSegments; ++segment) {
        // A marker is 0xff (any number of them) and a code; stray bytes before it are skipped.
        quint8 b = 0;
        int stray = 0;
        while (bytes.Read(at, 1, &b) && b != 0xff && stray < MaxJpegStrayBytes) {
            ++at;
            ++stray;
        }
        if (b != 0xff)
            return false;
        while (bytes.Read(at, 1, &b) && b == 0xff && stray < MaxJpegStrayBytes) {
            ++at;
            ++stray;
        }
        if (b == 0xff)
            return false;
        const quint8 marker = b;
        ++at;
        if (marker == 0x01 || (marker >= 0xd0 && marker <= 0xd7))
            continue;  // no length follows
        if (marker == 0xd8 || marker == 0xd9)
            return false;  // a second start, or the end before any scan
        quint8 length[2];
        if (!bytes.Read(at, 2, length) || Word(length) < 2)
            return false;
        const int size = Word(length);
        const bool frame =
            marker >= 0xc0 && marker <= 0xcf && marker != 0xc4 && marker != 0xc8 && marker != 0xcc;
        if (frame) {
            quint8 f[6];
            if (haveFrame || size < 8 || !bytes.Read(at + 2, 6, f))
                return false;
            layout->Height = Word(f + 1);
            layout->Width = Word(f + 3);
            layout->Components = f[5];
            layout->Progressive =
                marker == 0xc2 || marker == 0xc6 || marker == 0xca || marker == 0xce;
            if (layout->Components < 1 || size < 8 + 3 * layout->Components)
                return false;
            for (int c = 0; c < layout->Components; ++c) {
                // Component id, then horizontal and vertical sampling factors in one byte.
                quint8 component[3];
                if (!bytes.Read(at + 8 + 3 * c, 3, component))
                    return false;
                components.append({std::max(1, component[1] >> 4), std::max(1, component[1] & 15)});
            }
            haveFrame = true;
        } else if (marker == 0xda) {
            quint8 count = 0;
            if (!haveFrame || !bytes.Read(at + 2, 1, &count))
                return false;
            // The decoder keeps every coefficient when the first scan does not carry all of
            // the image's components, or when the image comes in successive scans.
            layout->MultiScan = layout->Progressive || count < layout->Components;
            int maxH = 1, maxV = 1;
            for (const TComponent& c : components) {
                maxH = std::max(maxH, c.H);
                maxV = std::max(maxV, c.V);
            }
            qint64 total = 0;
            for (const TComponent& c : components) {
                const qint64 blocksWide = (qint64(layout->Width) * c.H + 8 * maxH - 1) / (8 * maxH);
                const qint64 blocksHigh =
                    (qint64(layout->Height) * c.V + 8 * maxV - 1) / (8 * maxV);
                // Rounded up to whole units of the component's sampling, as the decoder does.
                total += ((blocksWide + c.H - 1) / c.H * c.H) *
                         ((blocksHigh + c.V - 1) / c.V * c.V) * 64 * 2;
            }
            layout->CoefficientBytes = total;
            return true;
        }
        at += size;
    }
    return false;
}

int MaxConcurrentDecodes() {
    return TDecodeGate::Instance().Limit;
}

int TakePeakConcurrentDecodes() {
    return TDecodeGate::Instance().TakePeak();
}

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
    // What the decoder will hold besides the image, known before it allocates anything.
    qint64 decoderBytes = 0;
    if (IsJpeg(device)) {
        TJpegLayout jpeg;
        if (!ReadJpegLayout(device, &jpeg))
            return {};
        if (jpeg.MultiScan) {
            if (jpeg.CoefficientBytes > MaxJpegCoefficientBytes)
                return {};
            decoderBytes = jpeg.CoefficientBytes;
        }
    }
    QImageReader reader(device);
    reader.setAllocationLimit(DecodeAllocationLimitMegabytes);
    reader.setAutoTransform(true);
    const QSize declared = reader.size();
    // Unknown until decoded: as much as the decoder is allowed.
    qint64 imageBytes = qint64(DecodeAllocationLimitMegabytes) * 1024 * 1024;
    if (declared.isValid()) {
        const qint64 pixels = qint64(declared.width()) * declared.height();
        const bool scaledDecode = reader.supportsOption(QImageIOHandler::ScaledSize);
        if (pixels <= 0 || pixels > (scaledDecode ? MaxScaledDecodePixels : MaxFullDecodePixels))
            return {};
        QSize decoded = declared;
        if (declared.width() > maxSide || declared.height() > maxSide) {
            QSize target = declared.scaled(maxSide, maxSide, Qt::KeepAspectRatio);
            target = target.expandedTo(QSize(1, 1));
            reader.setScaledSize(target);
            // A JPEG is decoded at the smallest of 1/8, 1/4, 1/2 of its size that still covers
            // the target, then scaled the rest of the way.
            if (scaledDecode)
                decoded = QSize(std::max(2 * target.width(), (declared.width() + 7) / 8),
                                std::max(2 * target.height(), (declared.height() + 7) / 8))
                              .boundedTo(declared);
        }
        imageBytes = qint64(decoded.width()) * decoded.height() * 4;
    }
    const TDecodeTicket ticket(decoderBytes + imageBytes);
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
