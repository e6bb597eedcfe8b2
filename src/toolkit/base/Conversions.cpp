/*
 * Parses integers by hand under the rules the header states and formats them with QString::number.
 * StrToInt wraps TryStrToInt and turns its failure into an EConvertError.
 */
#include "Conversions.h"

#include <cstdint>

#include "Exceptions.h"

namespace {
// Answers the digit's value, or −1 when c is no digit of the base; letters count only in hex.
int DigitValue(QChar c, bool hex) {
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    if (!hex)
        return -1;
    if (u >= u'a' && u <= u'f')
        return u - u'a' + 10;
    if (u >= u'A' && u <= u'F')
        return u - u'A' + 10;
    return -1;
}
}  // namespace

bool TryStrToInt(const QString& text, int& value) {
    const qsizetype n = text.size();
    qsizetype i = 0;
    while (i < n && text[i] == u' ') ++i;
    bool negative = false;
    if (i < n && (text[i] == u'+' || text[i] == u'-')) {
        negative = text[i] == u'-';
        ++i;
    }
    bool hex = false;
    // The prefix follows the sign, so "-$1F" parses to −31.
    if (i < n && text[i] == u'$') {
        hex = true;
        ++i;
    } else if (i < n && (text[i] == u'x' || text[i] == u'X')) {
        hex = true;
        ++i;
    } else if (i + 1 < n && text[i] == u'0' && (text[i + 1] == u'x' || text[i + 1] == u'X')) {
        hex = true;
        i += 2;
    }
    // The magnitude may reach 2^31 only for a negative value; anything larger fails.
    constexpr std::int64_t Limit = std::int64_t(1) << 31;
    const std::int64_t base = hex ? 16 : 10;
    std::int64_t magnitude = 0;
    const qsizetype firstDigit = i;
    for (; i < n; ++i) {
        const int d = DigitValue(text[i], hex);
        if (d < 0)
            break;
        magnitude = magnitude * base + d;
        // Checking after every digit keeps the 64-bit magnitude from overflowing: parsing fails as
        // soon as it passes 2147483648, however many digits follow.
        if (magnitude > Limit)
            return false;
    }
    // Fails when there are no digits or when anything follows them, a trailing space included.
    if (i == firstDigit || i != n)
        return false;
    // 2147483648 fits only when negative: "-$80000000" gives the smallest int, while "$80000000"
    // fails.
    if (!negative && magnitude == Limit)
        return false;
    value = int(negative ? -magnitude : magnitude);
    return true;
}

int StrToInt(const QString& text) {
    int value = 0;
    if (!TryStrToInt(text, value)) {
        // A value of any length may come from a file; the message quotes only its start, so
        // that the error box stays readable and appears at once.
        QString shown = text;
        if (shown.size() > MaxQuotedValueLength) {
            qsizetype cut = MaxQuotedValueLength;
            // A cut between the halves of a surrogate pair would leave a lone high surrogate, so
            // the cut moves back one unit and 99 units are quoted.
            if (shown[cut - 1].isHighSurrogate())
                --cut;
            shown = shown.left(cut) + u'…';
        }
        throw EConvertError(QStringLiteral("'%1' is not a valid integer value").arg(shown));
    }
    return value;
}

QString IntToStr(int value) {
    return QString::number(value);
}
