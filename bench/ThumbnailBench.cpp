// Thumbnails of a folder of photos: the loader against a single-threaded full-decode reference,
// cold (empty thumbnail cache) and warm (every thumbnail cached), with the GUI thread's longest
// stall measured by a timer that records event-loop gaps.
//
//   bench_thumbnail [--count N] [--reference N] [--keep]
//
// First, before any photo, hostile progressive JPEGs of a few KB whose headers claim 30000 x
// 30000 (4:2:0) and 32000 x 32000 (4:4:4) pixels go through the decoder; the process's peak
// resident memory (VmHWM) is printed before and after each, then after the loader's runs.
//
// The photos are 4000 x 3000 JPEGs in a temporary folder under /var/tmp, removed afterwards. One
// picture is encoded once and written N times with a different comment segment each.
#include "shell/thumbnails/ThumbnailCache.h"
#include "shell/thumbnails/ThumbnailLoader.h"
#include "shell/thumbnails/ThumbnailMaker.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <QPainter>
#include <QPixmap>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <cstdio>

namespace {

constexpr int PhotoWidth = 4000;
constexpr int PhotoHeight = 3000;
// A screenful of items in the thumbnails style; they are asked for first.
constexpr int VisibleCount = 40;
// The stall meter's tick: short enough to see any gap above a few milliseconds.
constexpr int StallTickMs = 1;

QByteArray EncodePhoto() {
    QImage image(PhotoWidth, PhotoHeight, QImage::Format_RGB32);
    QRandomGenerator random(42);
    // Smooth colour fields with fine texture: photo-like entropy, so decoding costs what it would.
    for (int y = 0; y < PhotoHeight; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < PhotoWidth; ++x) {
            const int noise = int(random.bounded(24));
            line[x] = qRgb((x / 16 + noise) & 255, (y / 12 + noise) & 255, ((x + y) / 28) & 255);
        }
    }
    QPainter p(&image);
    for (int i = 0; i < 60; ++i) {
        p.setBrush(QColor::fromHsv(int(random.bounded(360)), 160, 200));
        p.drawEllipse(QPoint(int(random.bounded(PhotoWidth)), int(random.bounded(PhotoHeight))),
                      250, 180);
    }
    p.end();
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 85);
    return jpeg;
}

// The same JPEG with a comment segment after SOI, so every file's bytes differ.
QByteArray WithComment(const QByteArray& jpeg, int index) {
    const QByteArray text = "gridfold bench photo " + QByteArray::number(index);
    const int length = int(text.size()) + 2;
    QByteArray segment("\xff\xfe", 2);
    segment.append(char(length >> 8)).append(char(length & 0xff)).append(text);
    return jpeg.left(2) + segment + jpeg.mid(2);
}

// The process's peak resident memory so far, in MB.
double PeakResidentMb() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return double(line.mid(6).trimmed().split(' ').value(0).toLongLong()) / 1024;
    return -1;
}

// A small progressive JPEG whose frame header then claims width x height (4:4:4 with full).
QByteArray HostileJpeg(int width, int height, bool full) {
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setProgressiveScanWrite(true);
    QImage image(64, 64, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    writer.write(image);
    const qsizetype frame = data.indexOf(QByteArray("\xff\xc2", 2));
    if (frame > 0) {
        data[frame + 5] = char(height >> 8);
        data[frame + 6] = char(height & 255);
        data[frame + 7] = char(width >> 8);
        data[frame + 8] = char(width & 255);
        if (full)
            data[frame + 11] = char(0x11);
    }
    return data;
}

void RunHostile(const QString& folder) {
    struct TCase {
        const char* Name;
        int Side;
        bool Full;
    } cases[] = {{"30000x30000 4:2:0", 30000, false}, {"32000x32000 4:4:4", 32000, true}};
    for (const TCase& c : cases) {
        const QString path = folder + QStringLiteral("/hostile-%1.jpg").arg(c.Side);
        QFile f(path);
        const QByteArray bytes = HostileJpeg(c.Side, c.Side, c.Full);
        if (!f.open(QIODevice::WriteOnly) || f.write(bytes) < 0)
            return;
        f.close();
        const double before = PeakResidentMb();
        QElapsedTimer clock;
        clock.start();
        const QImage image = MakeThumbnail(QFile::encodeName(path), tsNormal);
        std::printf(
            "hostile progressive JPEG %s, %lld bytes: %s in %.1f ms, peak resident %.0f MB before,"
            " %.0f MB after\n",
            c.Name, qint64(bytes.size()), image.isNull() ? "refused" : "decoded",
            double(clock.nsecsElapsed()) / 1e6, before, PeakResidentMb());
    }
}

struct TRun {
    double TotalMs = 0;
    double VisibleMs = 0;
    qint64 LongestStallMs = 0;
    double LongestHandlerMs = 0;  // our own work on the GUI thread: one answer, or the requests
    int Failed = 0;
};

TRun RunLoader(const QList<QByteArray>& paths) {
    TRun run;
    TThumbnailLoader loader;
    QElapsedTimer clock;
    QElapsedTimer sinceTick;
    QTimer meter;
    meter.setInterval(StallTickMs);
    QObject::connect(&meter, &QTimer::timeout,
                     [&] { run.LongestStallMs = qMax(run.LongestStallMs, sinceTick.restart()); });
    QList<QPixmap> shown;  // what a pane would keep
    int answered = 0, visibleAnswered = 0;
    QEventLoop loop;
    QObject::connect(&loader, &TThumbnailLoader::ThumbnailReady,
                     [&](const QByteArray& path, int, const QImage& image) {
                         QElapsedTimer handler;
                         handler.start();
                         if (image.isNull())
                             ++run.Failed;
                         else
                             shown.append(QPixmap::fromImage(image));
                         if (paths.indexOf(path) < VisibleCount &&
                             ++visibleAnswered == qMin(VisibleCount, int(paths.size())))
                             run.VisibleMs = double(clock.nsecsElapsed()) / 1e6;
                         if (++answered == paths.size())
                             loop.quit();
                         run.LongestHandlerMs =
                             qMax(run.LongestHandlerMs, double(handler.nsecsElapsed()) / 1e6);
                     });
    clock.start();
    sinceTick.start();
    meter.start();
    for (int i = 0; i < paths.size(); ++i)
        loader.Request(paths[i], tsNormal,
                       i < VisibleCount ? TThumbnailLoader::VisiblePriority
                                        : TThumbnailLoader::BackgroundPriority);
    run.LongestHandlerMs = double(clock.nsecsElapsed()) / 1e6;
    loop.exec();
    run.TotalMs = double(clock.nsecsElapsed()) / 1e6;
    return run;
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    int count = 1000;
    int referenceCount = 100;
    bool keep = false;
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--count") && i + 1 < args.size())
            count = args[++i].toInt();
        else if (args[i] == QLatin1String("--reference") && i + 1 < args.size())
            referenceCount = args[++i].toInt();
        else if (args[i] == QLatin1String("--keep"))
            keep = true;
    }
    referenceCount = qMin(referenceCount, count);

    QTemporaryDir dir(QStringLiteral("/var/tmp/gridfold-thumbs-XXXXXX"));
    dir.setAutoRemove(!keep);
    if (!dir.isValid())
        return 1;
    qputenv("XDG_CACHE_HOME", QFile::encodeName(dir.filePath(QStringLiteral("cache"))));

    RunHostile(dir.path());

    QElapsedTimer clock;
    clock.start();
    const QByteArray jpeg = EncodePhoto();
    QList<QByteArray> paths;
    for (int i = 0; i < count; ++i) {
        const QString path =
            dir.filePath(QStringLiteral("photos/IMG_%1.jpg").arg(i, 5, 10, QLatin1Char('0')));
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write(WithComment(jpeg, i)) < 0)
            return 1;
        paths.append(QFile::encodeName(path));
    }
    std::printf("photos: %d x %dx%d JPEG, %.1f MB each, made in %.1f s (%s)\n", count, PhotoWidth,
                PhotoHeight, double(jpeg.size()) / 1e6, double(clock.elapsed()) / 1e3,
                qPrintable(dir.path()));

    clock.restart();
    for (int i = 0; i < referenceCount; ++i) {
        const QImage full(QFile::decodeName(paths[i]));
        const QImage small =
            full.scaled(tsNormal, tsNormal, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        if (small.isNull())
            return 1;
    }
    const double referenceMs = double(clock.nsecsElapsed()) / 1e6;
    const double perPhoto = referenceMs / qMax(1, referenceCount);
    std::printf(
        "reference, 1 thread, full decode then scale: %d photos in %.0f ms (%.1f ms each)"
        " -> %d photos: %.1f s%s\n",
        referenceCount, referenceMs, perPhoto, count, perPhoto * count / 1e3,
        referenceCount < count ? " (extrapolated)" : "");

    const TRun cold = RunLoader(paths);
    std::printf(
        "loader, cold cache, %d workers: all %d in %.1f s (%.1f ms each), first %d visible"
        " in %.0f ms, failed %d, longest GUI stall %lld ms (own GUI work at most %.2f ms)\n",
        QThread::idealThreadCount(), count, cold.TotalMs / 1e3, cold.TotalMs / count, VisibleCount,
        cold.VisibleMs, cold.Failed, cold.LongestStallMs, cold.LongestHandlerMs);
    std::printf("speed-up over the reference: %.1fx\n", perPhoto * count / cold.TotalMs);
    std::printf("decodes at once at most: %d (limit %d), peak resident %.0f MB\n",
                TakePeakConcurrentDecodes(), MaxConcurrentDecodes(), PeakResidentMb());

    const TRun warm = RunLoader(paths);
    std::printf(
        "loader, warm cache: all %d in %.2f s (%.2f ms each), first %d visible in %.0f ms,"
        " failed %d, longest GUI stall %lld ms (own GUI work at most %.2f ms)\n",
        count, warm.TotalMs / 1e3, warm.TotalMs / count, VisibleCount, warm.VisibleMs, warm.Failed,
        warm.LongestStallMs, warm.LongestHandlerMs);
    std::printf("load average while running: %s", qPrintable(QString::fromLatin1([] {
                    QFile f(QStringLiteral("/proc/loadavg"));
                    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("?\n");
                }())));
    return 0;
}
