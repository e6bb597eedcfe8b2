// The settings file's text: any bytes parse; a value written reads back; lines not written stay.
#include <cstdlib>

#include "settings/text/IniFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    TIniText text(bytes);
    for (const char* section : {"Main", "LV11", "lv23"})
        for (const char* key : {"Left", "width", "ViewState", ""})
            (void)text.Value(QString::fromLatin1(section), QString::fromLatin1(key));

    const QByteArray before = text.ToBytes();
    text.SetValue(QStringLiteral("Main"), QStringLiteral("Left"), QStringLiteral("64"));
    text.SetValue(QStringLiteral("LV12"), QStringLiteral("SortColumn"), QStringLiteral("Größe"));
    const TIniText reread(text.ToBytes());
    if (reread.Value(QStringLiteral("main"), QStringLiteral("LEFT")) != QStringLiteral("64"))
        std::abort();
    if (reread.Value(QStringLiteral("LV12"), QStringLiteral("SortColumn")) !=
        QStringLiteral("Größe"))
        std::abort();
    // Two writes change, add or insert at most four lines.
    if (text.ToBytes().count('\n') > before.count('\n') + 4)
        std::abort();
    return 0;
}
