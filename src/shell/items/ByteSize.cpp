/*
 * Formats a byte count with one decimal place in the current locale, using Qt's traditional
 * 1024-based units.
 */
#include "ByteSize.h"

#include <QLocale>

QString FormatByteSize(qint64 bytes) {
    return QLocale().formattedDataSize(bytes, 1, QLocale::DataSizeTraditionalFormat);
}
