// The restore information of trashed items comes from files anyone on a shared volume may write.
#include <cstddef>
#include <cstdint>

#include "shell/fileops/Trash.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), int(size));
    for (const QByteArray& top : {QByteArray(), QByteArray("/"), QByteArray("/media/disk")}) {
        const auto info = ParseTrashInfo(bytes, top);
        if (info && (!info->Path.startsWith('/') || info->Path.contains('\0') ||
                     info->Path.contains("/../") || info->Path.endsWith("/..")))
            __builtin_trap();  // a restore may only go to a clean absolute path
    }
    return 0;
}
