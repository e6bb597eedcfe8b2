/*
 * Turns bytes into upper-case hex text and back, and trims control characters from text ends.
 * AsciiToHex writes two digits per byte; HexToBytes reads the text in two-character fields through
 * ScanPair, which skips leading white space and lets a sign use up width. A field with no digit
 * repeats the byte before it, FirstFallbackByte for the first field.
 */
#include "HexText.h"

#include <optional>

namespace {
constexpr char HexDigits[] = "0123456789ABCDEF";

bool IsCSpace(char16_t c) {
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\v' || c == u'\f' || c == u'\r';
}

int HexValue(char16_t c) {
    if (c >= u'0' && c <= u'9')
        return c - u'0';
    if (c >= u'a' && c <= u'f')
        return c - u'a' + 10;
    if (c >= u'A' && c <= u'F')
        return c - u'A' + 10;
    return -1;
}

// One field of at most two characters: leading white space is skipped and does not count
// towards the width; the sign does.
std::optional<char> ScanPair(QStringView pair) {
    constexpr int Width = 2;
    qsizetype i = 0;
    while (i < pair.size() && IsCSpace(pair[i].unicode())) ++i;
    int used = 0;
    bool negative = false;
    if (i < pair.size() && (pair[i] == u'+' || pair[i] == u'-')) {
        negative = pair[i] == u'-';
        ++i;
        ++used;
    }
    int value = 0;
    int digits = 0;
    // Width counts the sign, so "-1" reads one digit after it, and " F" gives 15.
    for (; i < pair.size() && used < Width; ++i, ++used) {
        const int d = HexValue(pair[i].unicode());
        if (d < 0)
            break;
        value = value * 16 + d;
        ++digits;
    }
    if (digits == 0)
        return std::nullopt;
    // A negative value wraps modulo 256: "-1" gives 0xFF.
    return char((negative ? -value : value) & 0xFF);
}
}  // namespace

QString AsciiToHex(const QByteArray& bytes) {
    QString text(bytes.size() * 2, Qt::Uninitialized);
    QChar* out = text.data();
    for (const char c : bytes) {
        // High nibble first: byte 0x3A becomes "3A".
        const auto b = static_cast<unsigned char>(c);
        *out++ = QLatin1Char(HexDigits[b >> 4]);
        *out++ = QLatin1Char(HexDigits[b & 0x0F]);
    }
    return text;
}

QByteArray HexToBytes(const QString& text) {
    QByteArray bytes;
    bytes.reserve((text.size() + 1) / 2);
    char previous = FirstFallbackByte;
    // Odd-length text ends in a one-character field, so the output has (size + 1) / 2 bytes.
    for (qsizetype i = 0; i < text.size(); i += 2) {
        if (const std::optional<char> b = ScanPair(QStringView(text).mid(i, 2)))
            previous = *b;
        bytes.append(previous);
    }
    return bytes;
}

QString TrimControl(const QString& text) {
    qsizetype begin = 0, end = text.size();
    while (begin < end && text[begin].unicode() <= 32) ++begin;
    while (end > begin && text[end - 1].unicode() <= 32) --end;
    return text.mid(begin, end - begin);
}
