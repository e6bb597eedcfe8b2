// The view-state text decoder: any text decodes to one byte per pair; encoding round-trips.
#include <cstdlib>

#include "settings/text/HexText.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    for (const QString& text : {QString::fromUtf8(bytes), QString::fromLatin1(bytes)}) {
        const QByteArray decoded = HexToBytes(text);
        if (decoded.size() != (text.size() + 1) / 2)
            std::abort();
        (void)TrimControl(text);
    }
    if (HexToBytes(AsciiToHex(bytes)) != bytes)
        std::abort();
    return 0;
}
