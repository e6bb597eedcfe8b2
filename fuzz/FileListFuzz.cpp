// File lists arrive from other programs through the clipboard and drops.
#include <QMimeData>
#include <cstddef>
#include <cstdint>

#include "shell/ui/Clipboard.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), int(size));
    for (const QByteArray& p : ParseFileList(bytes))
        if (!p.startsWith('/') || p.contains('\0'))
            __builtin_trap();
    QMimeData mime;
    mime.setData(QStringLiteral("x-special/gnome-copied-files"), bytes);
    for (const QByteArray& p : ReadFileMimeData(&mime).Paths)
        if (PathFromFileUri(FileUriFromPath(p)) != p)
            __builtin_trap();  // round trip holds
    // Items inside an archive travel in a format of our own, which another program may fake.
    QMimeData archived;
    archived.setData(QStringLiteral("application/x-gridfold-archive-items"), bytes);
    const TClipboardFiles items = ReadFileMimeData(&archived);
    if (items.InArchive == items.Paths.isEmpty() || items.Cut)
        __builtin_trap();
    for (const QByteArray& p : items.Paths)
        if (!p.startsWith('/') || p.contains('\0'))
            __builtin_trap();
    return 0;
}
