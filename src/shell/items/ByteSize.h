#pragma once
// Sizes as the user reads them: "12.3 MB", in the user's locale.
#include <QString>

QString FormatByteSize(qint64 bytes);
