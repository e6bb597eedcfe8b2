// Desktop entries come from any folder a pane shows: their parsing must survive any bytes.
#include <cstddef>
#include <cstdint>

#include "shell/items/Launcher.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const QByteArray target = DesktopLinkTarget(bytes);
    // A target is always an absolute local path.
    if (!target.isEmpty() && target.at(0) != '/')
        __builtin_trap();
    return 0;
}
