#pragma once
// The text form of binary values in the settings file: two upper-case hexadecimal digits per
// byte, high digit first, no separators.
#include <QByteArray>
#include <QString>

QString AsciiToHex(const QByteArray& bytes);

// Decodes the text two characters at a time (an odd last character stands alone). Each pair is
// scanned as one hexadecimal number of at most two characters after optional white space and an
// optional sign, digits of either case, stopping at the first character that does not fit; the
// byte is the number's low 8 bits ("-1" gives FF, "1G" gives 01). A pair from which nothing can be
// scanned repeats the byte before it; for the very first pair that byte is FirstFallbackByte.
QByteArray HexToBytes(const QString& text);
inline constexpr char FirstFallbackByte = 0;

// The value with every character of code 32 or less removed at both ends.
QString TrimControl(const QString& text);
