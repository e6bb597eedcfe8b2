/*
 * Converts file-name bytes to QString and back. DecodeFileName reads strict UTF-8 and escapes each
 * unusable byte as U+DC00 + byte, and EncodeFileName reverses that. The display functions swap
 * every lone surrogate for U+FFFD. SequenceLength validates for decoding and AppendUtf8 encodes
 * one code point. HasEscapedBytes lets display return decoded text unchanged when it holds no lone
 * surrogate.
 */
#include "FileNameCodec.h"

namespace {
constexpr char16_t EscapeBase = 0xDC00;
constexpr char16_t ReplacementChar = 0xFFFD;

bool IsContinuation(unsigned char b) {
    // Continuation bytes have the form 10xxxxxx.
    return (b & 0xC0) == 0x80;
}

// The length of the valid UTF-8 sequence at data[i], or 0 when the byte there starts none.
// The second byte's range excludes overlong forms (E0, F0), encoded surrogates (ED) and code
// points above U+10FFFF (F4).
int SequenceLength(const unsigned char* data, qsizetype size, qsizetype i) {
    const unsigned char b = data[i];
    int length = 0;
    // The range of any continuation byte; some lead bytes narrow it, for the second byte only.
    unsigned char low = 0x80, high = 0xBF;
    // C0 and C1 are left out because they could start only overlong two-byte forms; F5 and up, and
    // bare continuation bytes, also answer 0.
    if (b >= 0xC2 && b <= 0xDF) {
        length = 2;
    } else if (b >= 0xE0 && b <= 0xEF) {
        length = 3;
        if (b == 0xE0)
            low = 0xA0;
        if (b == 0xED)
            high = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
        length = 4;
        if (b == 0xF0)
            low = 0x90;
        if (b == 0xF4)
            high = 0x8F;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the data is invalid, so its lead byte gets escaped.
    if (i + length > size)
        return 0;
    // E0 80 80 fails here as overlong, because E0 needs A0..BF; ED A0 80 fails as an encoded
    // surrogate, because ED needs 80..9F.
    if (data[i + 1] < low || data[i + 1] > high)
        return 0;
    for (int k = 2; k < length; ++k)
        if (!IsContinuation(data[i + k]))
            return 0;
    return length;
}

void AppendUtf8(QByteArray& out, char32_t c) {
    if (c < 0x80) {
        out.append(char(c));
    } else if (c < 0x800) {
        // Two bytes carry 11 bits: U+00E9 gives C3 A9.
        out.append(char(0xC0 | (c >> 6)));
        out.append(char(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.append(char(0xE0 | (c >> 12)));
        out.append(char(0x80 | ((c >> 6) & 0x3F)));
        out.append(char(0x80 | (c & 0x3F)));
    } else {
        // Code points from U+10000 take four bytes; every caller passes at most U+10FFFF.
        out.append(char(0xF0 | (c >> 18)));
        out.append(char(0x80 | ((c >> 12) & 0x3F)));
        out.append(char(0x80 | ((c >> 6) & 0x3F)));
        out.append(char(0x80 | (c & 0x3F)));
    }
}
}  // namespace

QString DecodeFileName(const QByteArray& bytes) {
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.constData());
    const qsizetype size = bytes.size();
    QString out;
    // One UTF-16 unit per byte is the most the output can need: only four-byte sequences give two
    // units.
    out.reserve(size);
    for (qsizetype i = 0; i < size;) {
        const unsigned char b = data[i];
        if (b < 0x80) {
            out.append(QChar(char16_t(b)));
            ++i;
            continue;
        }
        const int length = SequenceLength(data, size, i);
        if (length == 0) {
            // Only this byte is escaped: the bytes after it are read afresh, so a valid
            // sequence right after a stray lead byte is still decoded.
            out.append(QChar(char16_t(EscapeBase + b)));
            ++i;
            continue;
        }
        // The mask keeps the lead byte's payload bits: 0x1F, 0x0F or 0x07. E.g. E2 82 AC gives 2,
        // then (2<<6)|2 = 0x82, then (0x82<<6)|0x2C = 0x20AC.
        char32_t c = b & (0xFF >> (length + 1));
        for (int k = 1; k < length; ++k) c = (c << 6) | (data[i + k] & 0x3F);
        // Strict validation leaves no decoded value in D800..DFFF, so no decoded character can be
        // taken for an escape.
        if (c >= 0x10000) {
            out.append(QChar(QChar::highSurrogate(c)));
            out.append(QChar(QChar::lowSurrogate(c)));
        } else {
            out.append(QChar(char16_t(c)));
        }
        i += length;
    }
    return out;
}

QByteArray EncodeFileName(const QString& text) {
    QByteArray out;
    // One byte per unit is reserved; non-ASCII text grows past it.
    out.reserve(text.size());
    const qsizetype size = text.size();
    for (qsizetype i = 0; i < size; ++i) {
        const char16_t u = text[i].unicode();
        if (u < 0x80) {
            out.append(char(u));
        } else if (QChar::isHighSurrogate(u) && i + 1 < size &&
                   QChar::isLowSurrogate(text[i + 1].unicode())) {
            AppendUtf8(out, QChar::surrogateToUcs4(u, text[i + 1].unicode()));
            ++i;
        } else if (u >= EscapeBase + 0x80 && u <= EscapeBase + 0xFF) {
            out.append(char(u - EscapeBase));
        } else if (QChar::isSurrogate(u)) {
            AppendUtf8(out, ReplacementChar);
        } else {
            AppendUtf8(out, u);
        }
    }
    return out;
}

QString FileNameForDisplay(const QString& decoded) {
    // Text without lone surrogates is returned unchanged, so the scan runs only when something
    // must be replaced.
    if (!HasEscapedBytes(decoded))
        return decoded;
    QString out = decoded;
    const qsizetype size = out.size();
    // Each lone unit is replaced in place by one unit, so the length and the positions of all
    // other characters stay as they were.
    for (qsizetype i = 0; i < size; ++i) {
        const char16_t u = out[i].unicode();
        // A valid pair is skipped whole, so its low half is not taken for a lone one.
        if (QChar::isHighSurrogate(u) && i + 1 < size &&
            QChar::isLowSurrogate(out[i + 1].unicode()))
            ++i;
        else if (QChar::isSurrogate(u))
            out[i] = QChar(ReplacementChar);
    }
    return out;
}

QString DisplayFileName(const QByteArray& bytes) {
    return FileNameForDisplay(DecodeFileName(bytes));
}

bool HasEscapedBytes(const QString& decoded) {
    const qsizetype size = decoded.size();
    for (qsizetype i = 0; i < size; ++i) {
        const char16_t u = decoded[i].unicode();
        if (!QChar::isSurrogate(u))
            continue;
        // A high surrogate followed by a low one is a real character; any other surrogate counts,
        // including lone ones that no decoding made.
        if (QChar::isHighSurrogate(u) && i + 1 < size &&
            QChar::isLowSurrogate(decoded[i + 1].unicode())) {
            ++i;
            continue;
        }
        return true;
    }
    return false;
}
