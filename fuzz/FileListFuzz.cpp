// File lists arrive from other programs through the clipboard and drops, in every format the
// desktops use, with their bytes exactly as sent.
#include <QMimeData>
#include <QSet>
#include <cstddef>
#include <cstdint>

#include "shell/items/RemoteUri.h"
#include "shell/ui/Clipboard.h"

namespace {
// Mime data as another program's reaches us: a format's bytes as they were sent (a QMimeData
// of our own reads a URI list through QUrl, which mends what it holds).
class TForeignMimeData : public QMimeData {
public:
    TForeignMimeData(const QString& format, const QByteArray& bytes)
        : Format(format), Bytes(bytes) {}
    QStringList formats() const override { return {Format}; }
    bool hasFormat(const QString& format) const override { return format == Format; }

protected:
    QVariant retrieveData(const QString& format, QMetaType) const override {
        return format == Format ? QVariant(Bytes) : QVariant();
    }

private:
    QString Format;
    QByteArray Bytes;
};

// What any line of the list may name: itself when it is an absolute path, else what the one
// URI reader makes of it (a local path, or the cleaned URI of an item on another machine).
QSet<QByteArray> Candidates(const QByteArray& bytes) {
    QSet<QByteArray> candidates;
    for (QByteArray line : bytes.split('\n')) {
        line = line.trimmed();
        candidates.insert(line);
        candidates.insert(ItemPathFromUri(line));
    }
    return candidates;
}

// A local absolute path or an item on another machine; never a NUL.
bool NamesAnItem(const QByteArray& p) {
    return (p.startsWith('/') || LooksLikeRemoteUri(p)) && !p.contains('\0');
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), int(size));
    const QSet<QByteArray> candidates = Candidates(bytes);
    for (const QByteArray& p : ParseFileList(bytes))
        if (!NamesAnItem(p) || !candidates.contains(p))
            __builtin_trap();
    for (const char* format : {"x-special/gnome-copied-files", "text/uri-list", "text/plain"}) {
        const TForeignMimeData mime(QString::fromLatin1(format), bytes);
        const TClipboardFiles files = ReadFileMimeData(&mime);
        if (files.InArchive)
            __builtin_trap();
        for (const QByteArray& p : files.Paths) {
            if (!NamesAnItem(p) || !candidates.contains(p))
                __builtin_trap();  // every path is one a line names
            if (ItemPathFromUri(ItemUri(p)) != p)
                __builtin_trap();  // round trip holds
        }
    }
    // Items inside an archive travel in a format of our own, which another program may fake.
    const TForeignMimeData archived(QStringLiteral("application/x-gridfold-archive-items"), bytes);
    const TClipboardFiles items = ReadFileMimeData(&archived);
    if (items.InArchive == items.Paths.isEmpty() || items.Cut)
        __builtin_trap();
    for (const QByteArray& p : items.Paths)
        if (!NamesAnItem(p) || !candidates.contains(p))
            __builtin_trap();
    return 0;
}
