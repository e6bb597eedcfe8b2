// Image files come from anywhere: arbitrary bytes through the JPEG layout reader and the
// thumbnail decoder (every format Qt's image plugins read), which must answer within their
// bounds: a layout that fits the header, the device where it was, and an image no larger than
// asked for.
#include <QBuffer>
#include <QCoreApplication>
#include <cstddef>
#include <cstdint>

#include "shell/thumbnails/ThumbnailMaker.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    // The image plugins are found through the application's library paths.
    static QCoreApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    QBuffer device(&bytes);
    device.open(QIODevice::ReadOnly);
    TJpegLayout layout;
    if (ReadJpegLayout(&device, &layout)) {
        if (layout.CoefficientBytes < 0 || layout.Width < 0 || layout.Height < 0 ||
            layout.Components < 1 || (layout.Progressive && !layout.MultiScan))
            __builtin_trap();
    }
    if (device.pos() != 0)
        __builtin_trap();
    constexpr int MaxSide = 128;
    const QImage image = DecodeScaledImage(&device, MaxSide);
    if (!image.isNull() && (image.width() > MaxSide || image.height() > MaxSide))
        __builtin_trap();
    return 0;
}
