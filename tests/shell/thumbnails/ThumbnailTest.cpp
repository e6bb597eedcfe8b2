// Thumbnails: the shared freedesktop.org cache, hostile files, and the worker loader.
#include "support/TempDir.h"

#include "shell/items/SafeFileOpen.h"
#include "shell/thumbnails/ThumbnailCache.h"
#include "shell/thumbnails/ThumbnailLoader.h"
#include "shell/thumbnails/ThumbnailMaker.h"

#include <gtest/gtest.h>
#include <QBuffer>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>
#include <QProcess>
#include <QSignalSpy>

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/time.h>

namespace {

// Paths go to the C-level calls as bytes in the local file-name encoding, so each QString path is
// converted once here.
QByteArray Bytes(const QString& path) {
    return QFile::encodeName(path);
}

// A solid fill with a thick yellow ring inset by 10 pixels gives the image something to decode and
// scale. A corner pixel such as (2, 2) keeps the fill colour, so a thumbnail can be told apart by
// its colour.
QImage Picture(int width, int height, QColor color = Qt::darkCyan) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(color);
    QPainter p(&image);
    p.setPen(QPen(Qt::yellow, 9));
    p.drawEllipse(image.rect().adjusted(10, 10, -10, -10));
    return image;
}

// The reflected CRC-32 that PNG requires. It starts from all ones and the result is inverted on
// return.
quint32 Crc32(const QByteArray& data) {
    quint32 crc = 0xffffffffu;
    for (char c : data) {
        crc ^= quint8(c);
        // `0u - (crc & 1u)` is all ones when the low bit is set and zero otherwise. The polynomial
        // is therefore XORed in only after shifting out a 1 bit, with no branch.
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// Builds a PNG chunk: a 4-byte big-endian data length, the type, the data, then the CRC. The CRC
// covers the type and data but not the length.
QByteArray PngChunk(const QByteArray& type, const QByteArray& data) {
    QByteArray chunk;
    const quint32 n = quint32(data.size());
    // The length is written most significant byte first. An empty IEND therefore starts with four
    // zero bytes.
    chunk.append(char(n >> 24)).append(char(n >> 16)).append(char(n >> 8)).append(char(n));
    chunk += type + data;
    const quint32 crc = Crc32(type + data);
    chunk.append(char(crc >> 24)).append(char(crc >> 16)).append(char(crc >> 8)).append(char(crc));
    return chunk;
}

// A valid PNG header declaring 60000 x 60000 RGBA pixels (14 GB decoded) and almost no data.
QByteArray PngBomb() {
    QByteArray ihdr;
    // IHDR holds the width, then the height, each 4 bytes big-endian. Both are 60000 here.
    for (quint32 side : {60000u, 60000u})
        ihdr.append(char(side >> 24))
            .append(char(side >> 16))
            .append(char(side >> 8))
            .append(char(side));
    // The rest of IHDR: bit depth 8, colour type 6 (RGBA), then compression, filter and interlace
    // 0. This gives 60000 × 60000 × 4 bytes, about 14.4 GB, if decoded.
    ihdr.append(char(8)).append(char(6)).append(char(0)).append(char(0)).append(char(0));
    // After the 8-byte PNG signature comes a header, a few bytes of IDAT and an IEND. The file is
    // well formed, so only a decoder that checks the declared size first can refuse it cheaply.
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + PngChunk("IHDR", ihdr) +
           PngChunk("IDAT", QByteArray::fromHex("789c030000000001")) + PngChunk("IEND", {});
}

// A small progressive JPEG whose frame header is then made to declare width x height (and, with
// full, every component at full resolution: 4:4:4): a few KB claiming gigabytes of coefficients.
QByteArray ProgressiveJpeg(int width = 64, int height = 64, bool full = false) {
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    // Progressive scans make the frame marker FF C2 (SOF2) rather than the baseline FF C0. The
    // search below depends on that.
    writer.setProgressiveScanWrite(true);
    EXPECT_TRUE(writer.write(Picture(64, 64)));
    // FF C2, length, precision, height, width, component count, then 3 bytes a component.
    const qsizetype frame = data.indexOf(QByteArray("\xff\xc2", 2));
    EXPECT_GT(frame, 0);
    // On failure the unmodified bytes are returned so the caller's expectations still fail
    // visibly.
    if (frame <= 0)
        return data;
    data[frame + 5] = char(height >> 8);
    data[frame + 6] = char(height & 255);
    data[frame + 7] = char(width >> 8);
    data[frame + 8] = char(width & 255);
    // Byte 11 is the first component's sampling factors. 0x11 sets them to 1 × 1, the same as the
    // chroma planes, which turns 4:2:0 into 4:4:4.
    if (full)
        data[frame + 11] = char(0x11);
    return data;
}

void SetMTime(const QString& path, qint64 seconds) {
    // The access time and modification time are both set to the same whole second. The cache
    // records the modification time in seconds, as the "Thumb::MTime" checks show.
    const timeval times[2] = {{time_t(seconds), 0}, {time_t(seconds), 0}};
    ASSERT_EQ(::utimes(Bytes(path).constData(), times), 0);
}

class Thumbnails : public ::testing::Test {
protected:
    void SetUp() override {
        // Points the thumbnail cache at the temporary folder so no test touches the user's real
        // cache. The expected paths below are built from the same folder.
        qputenv("XDG_CACHE_HOME", Bytes(Dir.FilePath("cache")));
        Photos = Dir.MakeFolder("photos");
    }
    void TearDown() override { qunsetenv("XDG_CACHE_HOME"); }

    QString MakeJpeg(const QString& name, int width = 800, int height = 600) {
        const QString path = Photos + '/' + name;
        EXPECT_TRUE(Picture(width, height).save(path, "JPEG"));
        return path;
    }
    // Reads a PNG text key from a cached thumbnail. It returns an empty string if the file or the
    // key is missing.
    static QString Text(const QByteArray& thumbnailPath, const char* key) {
        return QImage(QFile::decodeName(thumbnailPath)).text(QString::fromLatin1(key));
    }

    TTempDir Dir;
    QString Photos;
};

// 800 × 600 keeps its 4:3 ratio: the longer side becomes 128 for normal (128 × 96) and 256 for
// large (256 × 192).
TEST_F(Thumbnails, WrittenWithStandardKeysAndReused) {
    const QString photo = MakeJpeg("holiday.jpg", 800, 600);
    SetMTime(photo, 1650000000);
    const QByteArray uri = "file://" + Bytes(photo);
    ASSERT_EQ(ThumbnailFileUri(Bytes(photo)), uri);

    struct TCase {
        TThumbnailSize Size;
        QSize Expected;
        const char* Folder;
    };
    for (const TCase& c :
         {TCase{tsNormal, {128, 96}, "normal"}, TCase{tsLarge, {256, 192}, "large"}}) {
        TThumbnailSource source = tsrNone;
        const QImage made = MakeThumbnail(Bytes(photo), c.Size, &source);
        EXPECT_EQ(source, tsrDecoded);
        EXPECT_EQ(made.size(), c.Expected);

        const QByteArray cached = ThumbnailPathFor(uri, c.Size);
        const QByteArray md5 = QCryptographicHash::hash(uri, QCryptographicHash::Md5).toHex();
        // The cache file name is the hex MD5 of the exact URI string, under a folder named for the
        // size.
        EXPECT_EQ(cached,
                  Bytes(Dir.FilePath("cache")) + "/thumbnails/" + c.Folder + '/' + md5 + ".png");
        EXPECT_EQ(Text(cached, "Thumb::URI"), QString::fromUtf8(uri));
        EXPECT_EQ(Text(cached, "Thumb::MTime"), "1650000000");
        EXPECT_EQ(Text(cached, "Thumb::Size"), QString::number(QFile(photo).size()));
        EXPECT_EQ(Text(cached, "Thumb::Mime"), "image/jpeg");
        EXPECT_TRUE(Text(cached, "Software").startsWith("Gridfold"));
        struct stat info {};
        ASSERT_EQ(::stat(cached.constData(), &info), 0);
        // The thumbnail file is readable by its owner only, and the thumbnails folder is 0700.
        EXPECT_EQ(info.st_mode & 0777, 0600u);
        ASSERT_EQ(::stat(Bytes(Dir.FilePath("cache/thumbnails")).constData(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0700u);

        // The second request for the same size must come from the cache, not from decoding again.
        const QImage again = MakeThumbnail(Bytes(photo), c.Size, &source);
        EXPECT_EQ(source, tsrCache);
        EXPECT_EQ(again.size(), c.Expected);
    }
    // Small images are not enlarged.
    const QString icon = MakeJpeg("icon.jpg", 50, 40);
    // 50 × 40 is below both bounds, so it comes back at its own size.
    EXPECT_EQ(MakeThumbnail(Bytes(icon), tsLarge).size(), QSize(50, 40));
}

TEST_F(Thumbnails, ForeignThumbnailUsedUntilTheFileChanges) {
    const QString photo = MakeJpeg("shared.jpg");
    SetMTime(photo, 1650000000);
    const QByteArray uri = ThumbnailFileUri(Bytes(photo));
    // Another file manager's thumbnail: red, so it can be told apart from ours.
    QImage theirs = Picture(128, 96, Qt::red);
    // Only the URI and MTime keys are written. That is enough for the cache to accept a thumbnail
    // it did not make.
    theirs.setText("Thumb::URI", QString::fromUtf8(uri));
    theirs.setText("Thumb::MTime", "1650000000");
    QDir().mkpath(Dir.FilePath("cache/thumbnails/normal"));
    ASSERT_TRUE(theirs.save(QFile::decodeName(ThumbnailPathFor(uri, tsNormal)), "PNG"));

    TThumbnailSource source = tsrNone;
    // The red fill at (2, 2) proves the foreign image was returned as it stood.
    EXPECT_EQ(MakeThumbnail(Bytes(photo), tsNormal, &source).pixelColor(2, 2), QColor(Qt::red));
    EXPECT_EQ(source, tsrCache);

    // A new modification time makes the stored MTime stale. The file is then decoded again, and
    // the cache entry is overwritten with the new time.
    SetMTime(photo, 1650000100);
    const QImage fresh = MakeThumbnail(Bytes(photo), tsNormal, &source);
    EXPECT_EQ(source, tsrDecoded);
    EXPECT_NE(fresh.pixelColor(2, 2), QColor(Qt::red));
    EXPECT_EQ(Text(ThumbnailPathFor(uri, tsNormal), "Thumb::MTime"), "1650000100");
}

TEST_F(Thumbnails, HostileFilesFailWithoutHangingAndFailuresAreRemembered) {
    QFile jpeg(MakeJpeg("whole.jpg"));
    ASSERT_TRUE(jpeg.open(QIODevice::ReadOnly));
    const QByteArray jpegBytes = jpeg.readAll();
    struct TCase {
        const char* Name;
        QByteArray Contents;
    };
    // Each case must yield a null image and leave a failure record. The cases are an oversized
    // header, a truncated JPEG, random bytes with an image extension, and an empty file.
    const TCase decodeFailures[] = {
        {"bomb.png", PngBomb()},
        {"cut.jpg", jpegBytes.left(300)},
        {"garbage.png", QByteArray(5000, '\x17')},
        {"empty.jpg", {}},
    };
    for (const TCase& c : decodeFailures) {
        const QString path =
            Dir.MakeFile(QStringLiteral("photos/") + QString::fromLatin1(c.Name), c.Contents);
        EXPECT_TRUE(MakeThumbnail(Bytes(path), tsNormal).isNull()) << c.Name;
        // The failure is keyed by URI and modification time in seconds, so it stays valid only
        // while the file is unchanged.
        TThumbnailKey key{ThumbnailFileUri(Bytes(path)),
                          QFileInfo(path).lastModified().toSecsSinceEpoch()};
        EXPECT_TRUE(IsThumbnailFailureRecorded(key)) << c.Name;
        EXPECT_TRUE(QFile::exists(QFile::decodeName(ThumbnailFailPathFor(key.Uri)))) << c.Name;
        // Failure records go under the shared "fail" folder in an application-prefixed subfolder.
        EXPECT_TRUE(ThumbnailFailPathFor(key.Uri).contains("/thumbnails/fail/gridfold-"));
    }
    // A remembered failure is retried once the file changes.
    const QString garbage = Photos + "/garbage.png";
    // The same path is overwritten with a valid 300 × 300 PNG and given a new mtime. The recorded
    // failure no longer matches, and the square image scales to 128 × 128.
    ASSERT_TRUE(Picture(300, 300).save(garbage, "PNG"));
    SetMTime(garbage, 1660000000);
    EXPECT_EQ(MakeThumbnail(Bytes(garbage), tsNormal).size(), QSize(128, 128));

    // Never opened, so nothing recorded either.
    const QByteArray fifo = Bytes(Photos + "/pipe.jpg");
    ASSERT_EQ(::mkfifo(fifo.constData(), 0600), 0);
    const QString folder = Dir.MakeFolder("photos/folder.png");
    // A FIFO, a folder named like an image and a missing path all fail before any decoding. No
    // failure file may exist for them.
    for (const QByteArray& path : {fifo, Bytes(folder), Bytes(Photos + "/missing.jpg")}) {
        EXPECT_TRUE(MakeThumbnail(path, tsNormal).isNull());
        EXPECT_FALSE(
            QFile::exists(QFile::decodeName(ThumbnailFailPathFor(ThumbnailFileUri(path)))));
    }
}

// Eight distinct paths are requested: six good JPEGs, a FIFO and a PNG bomb. The two bad ones are
// raised to the visible priority.
TEST_F(Thumbnails, LoaderAnswersEveryRequestIncludingFailures) {
    QList<QByteArray> good;
    for (int i = 0; i < 6; ++i) good.append(Bytes(MakeJpeg(QStringLiteral("p%1.jpg").arg(i))));
    const QByteArray fifo = Bytes(Photos + "/pipe.png");
    ASSERT_EQ(::mkfifo(fifo.constData(), 0600), 0);
    const QByteArray bomb = Bytes(Dir.MakeFile("photos/bomb.png", PngBomb()));

    TThumbnailLoader loader;
    QSignalSpy spy(&loader, &TThumbnailLoader::ThumbnailReady);
    for (const QByteArray& path : good) loader.Request(path, tsNormal);
    loader.Request(fifo, tsNormal, TThumbnailLoader::VisiblePriority);
    loader.Request(bomb, tsNormal, TThumbnailLoader::VisiblePriority);
    loader.Request(good.first(), tsNormal);  // a duplicate changes nothing
    while (spy.count() < good.size() + 2) ASSERT_TRUE(spy.wait(10000));
    EXPECT_EQ(loader.OutstandingCount(), 0);

    QHash<QByteArray, QImage> answers;
    // Signal arguments are the path, the size as an int, and the image.
    for (const QList<QVariant>& answer : spy) {
        EXPECT_EQ(answer[1].toInt(), int(tsNormal));
        answers.insert(answer[0].toByteArray(), answer[2].value<QImage>());
    }
    // The answers are keyed by path. Any repeated answer collapses, so this counts distinct paths
    // answered.
    EXPECT_EQ(answers.size(), good.size() + 2);
    // The default 800 × 600 JPEGs scale to 128 × 96.
    for (const QByteArray& path : good) EXPECT_EQ(answers.value(path).size(), QSize(128, 96));
    EXPECT_TRUE(answers.contains(fifo) && answers.value(fifo).isNull());
    EXPECT_TRUE(answers.contains(bomb) && answers.value(bomb).isNull());
}

TEST_F(Thumbnails, LoaderServesHigherPriorityFirst) {
    QList<QByteArray> paths;
    for (int i = 0; i < 12; ++i)
        paths.append(Bytes(MakeJpeg(QStringLiteral("q%1.jpg").arg(i), 1600, 1200)));
    // The second argument limits the loader to one worker. That makes the order of answers
    // meaningful. Large 1600 × 1200 images keep each decode long enough for the queue to build up.
    TThumbnailLoader loader(nullptr, 1);
    QSignalSpy spy(&loader, &TThumbnailLoader::ThumbnailReady);
    for (int i = 0; i < 10; ++i) loader.Request(paths[i], tsNormal);
    loader.Request(paths[10], tsNormal, TThumbnailLoader::VisiblePriority);
    // Scrolled: the last one is the visible one now, and item 10 drops back.
    loader.Reprioritise({paths[11]}, tsNormal);
    loader.Request(paths[11], tsNormal, TThumbnailLoader::VisiblePriority);
    while (spy.count() < 12) ASSERT_TRUE(spy.wait(10000));
    QList<QByteArray> order;
    for (const QList<QVariant>& answer : spy) order.append(answer[0].toByteArray());
    // The single worker may already hold the first request; the visible one comes next.
    EXPECT_LE(order.indexOf(paths[11]), 1);
    // Item 10, requested at the visible priority before the scroll, must come after at least two
    // others.
    EXPECT_GT(order.indexOf(paths[10]), 1);
}

TEST_F(Thumbnails, CancelledRequestsNeverAnswer) {
    QList<QByteArray> paths;
    for (int i = 0; i < 8; ++i)
        paths.append(Bytes(MakeJpeg(QStringLiteral("c%1.jpg").arg(i), 1600, 1200)));
    const QByteArray sentinel = Bytes(MakeJpeg("sentinel.jpg"));
    TThumbnailLoader loader(nullptr, 1);
    QSignalSpy spy(&loader, &TThumbnailLoader::ThumbnailReady);
    for (const QByteArray& path : paths) loader.Request(path, tsNormal);
    // One request is cancelled, then all. Only the two requests made after CancelAll may be
    // answered.
    loader.Cancel(paths[7], tsNormal);
    loader.CancelAll();
    loader.Request(paths[3], tsNormal);  // asked again after the cancel: answered once
    // Priority -1 puts the sentinel in the queue behind the re-requested path. Its arrival marks
    // the end of everything posted.
    loader.Request(sentinel, tsNormal, -1);
    // One worker answers in order, so whatever it was busy with has been posted before these.
    while (spy.count() < 2 || spy.last()[0].toByteArray() != sentinel) ASSERT_TRUE(spy.wait(10000));
    QList<QByteArray> answered;
    for (const QList<QVariant>& answer : spy) answered.append(answer[0].toByteArray());
    // Exactly two answers, in this order. A result for any cancelled request, even one already
    // being decoded, would show up here.
    EXPECT_EQ(answered, (QList<QByteArray>{paths[3], sentinel}));
}

TEST_F(Thumbnails, LoaderDestroyedWithWorkInFlight) {
    auto loader = std::make_unique<TThumbnailLoader>();
    for (int i = 0; i < 4; ++i)
        loader->Request(Bytes(MakeJpeg(QStringLiteral("d%1.jpg").arg(i), 2000, 1500)), tsLarge);
    // The spy connects after the requests but before destruction. Any answer delivered later would
    // be counted.
    QSignalSpy spy(loader.get(), &TThumbnailLoader::ThumbnailReady);
    loader.reset();
    // Delivers any queued signal from a worker that finished around destruction.
    QCoreApplication::processEvents();
    EXPECT_EQ(spy.count(), 0);
}

// Qt's JPEG writer at default settings is taken to produce 4:2:0, as the expected sizes assume.
TEST(JpegLayout, WholeImageBuffersAreKnownBeforeDecoding) {
    QByteArray baseline;
    QBuffer out(&baseline);
    out.open(QIODevice::WriteOnly);
    ASSERT_TRUE(Picture(640, 480).save(&out, "JPEG"));
    struct TCase {
        const char* Name;
        QByteArray Data;
        bool MultiScan;
        qint64 CoefficientBytes;
        bool Decoded;
    } cases[] = {
        // 4:2:0: 80 x 60 luma blocks, two chroma planes of 40 x 30; 128 bytes a block.
        {"baseline 640x480", baseline, false, (80 * 60 + 2 * 40 * 30) * 128LL, true},
        {"progressive 64x64", ProgressiveJpeg(), true, (8 * 8 + 2 * 4 * 4) * 128LL, true},
        {"progressive 30000x30000", ProgressiveJpeg(30000, 30000), true,
         (3750LL * 3750 + 2 * 1875LL * 1875) * 128, false},
        {"progressive 32000x32000 4:4:4", ProgressiveJpeg(32000, 32000, true), true,
         3 * 4000LL * 4000 * 128, false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        QBuffer in;
        in.setData(c.Data);
        ASSERT_TRUE(in.open(QIODevice::ReadOnly));
        TJpegLayout layout;
        // The layout must be read from the frame header alone.
        ASSERT_TRUE(ReadJpegLayout(&in, &layout));
        // Reading the layout must leave the device at its start. DecodeScaledImage then reads the
        // same buffer from the beginning.
        EXPECT_EQ(in.pos(), 0);
        EXPECT_EQ(layout.MultiScan, c.MultiScan);
        EXPECT_EQ(layout.CoefficientBytes, c.CoefficientBytes);
        // The two large progressive cases must be refused rather than decoded. Their coefficient
        // sizes are about 2.7 GB and 6.1 GB.
        EXPECT_EQ(!DecodeScaledImage(&in, 128).isNull(), c.Decoded);
    }
    // Cut before the first scan, or no JPEG at all.
    for (const QByteArray& bad : {baseline.left(20), QByteArray("\xff\xd8\xff\xd9", 4),
                                  QByteArray(64, '\xff'), QByteArray()}) {
        // The bad inputs are a header cut at 20 bytes, a start marker followed directly by an end
        // marker, 64 bytes of 0xFF, and nothing at all. None reaches a frame header.
        QBuffer in;
        in.setData(bad);
        ASSERT_TRUE(in.open(QIODevice::ReadOnly));
        TJpegLayout layout;
        EXPECT_FALSE(ReadJpegLayout(&in, &layout)) << bad.toHex().constData();
    }
}

TEST(JpegLayout, HostileProgressiveJpegStaysWithinAFewHundredMegabytes) {
    // Measured in a process of its own: its peak resident memory while decoding, with an
    // address-space limit above what the decoder would take unbounded for the 4:2:0 case.
    constexpr qint64 PeakLimitKb = 300 * 1024;
    // The hostile file is 30000 × 30000 at 4:2:0. Its coefficients alone would need about 2.7 GB.
    TTempDir dir;
    const QString file = dir.MakeFile("hostile.jpg", ProgressiveJpeg(30000, 30000));
    QProcess decoder;
    // The helper is expected to print two space-separated words: the result ("null" for no image)
    // and the peak resident size in KB.
    decoder.start(QStringLiteral(GRIDFOLD_SHELL_TEST_HELPER),
                  {QStringLiteral("decode"), file, QStringLiteral("256"), QStringLiteral("4096")});
    // Up to two minutes are allowed for the helper to finish.
    ASSERT_TRUE(decoder.waitForFinished(120000));
    const QList<QByteArray> answer = decoder.readAllStandardOutput().trimmed().split(' ');
    ASSERT_EQ(answer.size(), 2) << decoder.readAllStandardError().constData();
    EXPECT_EQ(answer[0], "null");
    // 300 × 1024 KB is 300 MB, far below the gigabytes an unbounded decode would take.
    EXPECT_LT(answer[1].toLongLong(), PeakLimitKb) << "peak resident KB";
}

TEST(DecodeGate, DecodesAcrossAllLoadersAreBounded) {
    // Six panes' loaders with two workers each ask at once.
    TTempDir dir;
    // This test has no fixture, so it redirects the cache itself and unsets it at the end.
    qputenv("XDG_CACHE_HOME", Bytes(dir.FilePath("cache")));
    std::vector<std::unique_ptr<TThumbnailLoader>> loaders;
    std::vector<std::unique_ptr<QSignalSpy>> spies;
    constexpr int PerLoader = 8;
    const QImage picture = Picture(1200, 900);
    // The value is dropped here, before any loader exists, so the reading after the requests
    // covers only this test's decodes.
    TakePeakConcurrentDecodes();
    for (int l = 0; l < 6; ++l) {
        // Six loaders with two workers each can run up to twelve decodes at once unless a shared
        // limit holds them back.
        loaders.push_back(std::make_unique<TThumbnailLoader>(nullptr, 2));
        spies.push_back(
            std::make_unique<QSignalSpy>(loaders.back().get(), &TThumbnailLoader::ThumbnailReady));
    }
    QList<QList<QByteArray>> paths(6);
    for (int l = 0; l < 6; ++l)
        for (int i = 0; i < PerLoader; ++i) {
            const QString path = dir.FilePath(QStringLiteral("g%1-%2.png").arg(l).arg(i));
            ASSERT_TRUE(picture.save(path, "PNG"));
            paths[l].append(Bytes(path));
        }
    // All 48 requests go in before any answer is awaited, so the workers compete for decodes
    // together.
    for (int l = 0; l < 6; ++l)
        for (const QByteArray& path : paths[l]) loaders[std::size_t(l)]->Request(path, tsLarge);
    for (auto& spy : spies)
        while (spy->count() < PerLoader) ASSERT_TRUE(spy->wait(20000));
    const int peak = TakePeakConcurrentDecodes();
    EXPECT_GE(peak, 1);
    // Whatever the number of loaders, the peak must not exceed the shared maximum.
    EXPECT_LE(peak, MaxConcurrentDecodes());
    qunsetenv("XDG_CACHE_HOME");
}

TEST(ThumbnailCandidates, ImagesByMimeType) {
    struct TCase {
        const char* Name;
        bool Image;
    };
    const TCase cases[] = {{"a.jpg", true},  {"b.JPEG", true}, {"c.png", true},  {"d.gif", true},
                           {"e.bmp", true},  {"f.txt", false}, {"g.zip", false}, {"h.xml", false},
                           {"noext", false}, {"i.html", false}};
    // The decision follows the file name's extension alone. "noext" and the non-image types are
    // refused.
    for (const TCase& c : cases) EXPECT_EQ(IsThumbnailCandidate(c.Name), c.Image) << c.Name;
    EXPECT_TRUE(IsThumbnailMimeType("image/png"));
    EXPECT_FALSE(IsThumbnailMimeType("application/pdf"));
}

}  // namespace

namespace {

TEST(SlowMounts, NetworkFileSystemsAreRecognised) {
    // Each line follows the kernel's mountinfo layout. The device is the third field, as
    // major:minor, and the file-system type is the first field after " - ". "\040" is the kernel's
    // escape for a space in the mount point.
    const QByteArray mountInfo =
        "22 1 254:0 / / rw,relatime shared:1 - ext4 /dev/vda rw\n"
        "40 22 0:45 / /mnt/share rw,relatime shared:20 - nfs4 server:/export rw,vers=4.2\n"
        "41 22 0:46 / /mnt/my\\040photos rw - fuse.sshfs me@host:/photos rw,user_id=0\n"
        "42 22 0:47 / /mnt/windows rw - cifs //nas/c rw\n"
        "43 22 0:48 / /media/usb rw,nosuid - fuseblk /dev/sdb1 rw\n"
        "44 22 0:49 / /mnt/vm rw - 9p hostshare rw\n";
    struct TCase {
        unsigned Major, Minor;
        const char* Type;
        bool Slow;
    };
    // fuseblk is a FUSE driver over a local block device, so it is not slow, unlike fuse.sshfs. A
    // device with no line gives an empty type, which is not slow either.
    const TCase cases[] = {{254, 0, "ext4", false},     {0, 45, "nfs4", true},
                           {0, 46, "fuse.sshfs", true}, {0, 47, "cifs", true},
                           {0, 48, "fuseblk", false},   {0, 49, "9p", true},
                           {0, 99, "", false}};
    for (const TCase& c : cases) {
        // The lookup is by device number, so the escaped mount point must not throw off the field
        // parsing.
        const QByteArray type = FileSystemTypeInMountInfo(mountInfo, makedev(c.Major, c.Minor));
        EXPECT_EQ(type, QByteArray(c.Type));
        EXPECT_EQ(IsSlowFileSystemType(type), c.Slow) << c.Type;
    }
    // This test's own temporary folder is local.
    struct stat info {};
    // The real /tmp device is checked through the live mount table, not the sample text above.
    ASSERT_EQ(::stat("/tmp", &info), 0);
    EXPECT_FALSE(IsSlowFileSystem(info.st_dev));
}

}  // namespace
