#pragma once
// The archive code's texts for the user, in one translation context.
#include <QCoreApplication>
#include <QString>

namespace ArchiveTexts {
inline QString Tr(const char* text) {
    return QCoreApplication::translate("Archive", text);
}
}  // namespace ArchiveTexts
