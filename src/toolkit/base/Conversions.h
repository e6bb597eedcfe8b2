#pragma once
// The run-time's text/number conversions the settings file is written and read with.
#include <QString>

// Optional leading spaces, an optional sign, then decimal digits, or hexadecimal digits after
// "$", "x" or "0x" (either case of x); the value must fit a signed 32-bit integer and nothing may
// follow the digits. Throws EConvertError "'<text>' is not a valid integer value" otherwise; a
// text longer than MaxQuotedValueLength is quoted as its first characters and "…".
int StrToInt(const QString& text);
inline constexpr qsizetype MaxQuotedValueLength = 100;
// The same rules; answers false instead of throwing.
bool TryStrToInt(const QString& text, int& value);
// Decimal, "-" for negative values, no leading zeros, no grouping.
QString IntToStr(int value);
