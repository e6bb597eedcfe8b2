/*
 * Builds ICU sort keys for file names, so that sorting compares bytes instead of calling the
 * collator. DecodeUtf8 turns a raw name into UTF-16, replacing malformed bytes with U+FFFD.
 * TCollationKeyMaker opens a collator for the user's locale with numeric ordering and secondary
 * strength, and MakeKey feeds it the decoded units. Key wraps MakeKey with a stack buffer and a
 * second, exact-size try. KeyPrefix packs a key's first bytes into an integer for quick
 * comparison.
 */
#include "CollationKey.h"

#include <unicode/ucol.h>
#include <QLocale>

namespace {
// Names are at most 255 bytes; one UTF-16 unit per byte is the worst case.
constexpr int MaxNameUnits = 1024;

int DecodeUtf8(QByteArrayView in, char16_t* out, int cap) {
    int n = 0;
    const auto* s = reinterpret_cast<const unsigned char*>(in.data());
    const qsizetype len = in.size();
    qsizetype i = 0;
    // The loop stops when fewer than two units of room remain, so a surrogate pair always fits;
    // longer input is cut short.
    while (i < len && n + 2 <= cap) {
        const unsigned char c = s[i];
        char32_t cp = 0xFFFD;
        int extra = 0;
        if (c < 0x80) {
            cp = c;
            extra = 0;
        } else if ((c & 0xE0) == 0xC0 && c >= 0xC2) {
            cp = c & 0x1F;
            extra = 1;
        } else if ((c & 0xF0) == 0xE0) {
            cp = c & 0x0F;
            extra = 2;
        } else if ((c & 0xF8) == 0xF0 && c <= 0xF4) {
            cp = c & 0x07;
            extra = 3;
        } else {
            out[n++] = 0xFFFD;
            ++i;
            continue;
        }
        // All continuation bytes must lie inside the input. Example: C3 A9 gives 0x03 << 6 | 0x29
        // = U+00E9.
        bool ok = i + extra < len;
        for (int k = 1; ok && k <= extra; ++k) {
            const unsigned char cc = s[i + k];
            ok = (cc & 0xC0) == 0x80;
            cp = (cp << 6) | (cc & 0x3F);
        }
        if (ok && extra > 0) {
            const char32_t min = extra == 1 ? 0x80 : extra == 2 ? 0x800 : 0x10000;
            // Overlong forms, values above U+10FFFF and surrogate code points are rejected.
            ok = cp >= min && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF);
        }
        if (!ok) {
            out[n++] = 0xFFFD;
            // Only the lead byte is consumed on failure, so the bytes after it are decoded afresh.
            ++i;
            continue;
        }
        i += extra + 1;
        if (cp >= 0x10000) {
            cp -= 0x10000;
            // Example: U+1F600 becomes 0xF600 after the subtraction, then the units D83D and DE00.
            out[n++] = char16_t(0xD800 + (cp >> 10));
            out[n++] = char16_t(0xDC00 + (cp & 0x3FF));
        } else {
            out[n++] = char16_t(cp);
        }
    }
    return n;
}
}  // namespace

QByteArray TCollationKeyMaker::CollationLocale() {
    const QLocale locale;
    if (locale.language() == QLocale::C)
        return "en_US";
    return locale.name().toLatin1();
}

TCollationKeyMaker::TCollationKeyMaker() {
    UErrorCode status = U_ZERO_ERROR;
    Collator = ucol_open(CollationLocale().constData(), &status);
    // A failed open retries with US English; if Collator is still null afterwards, no attributes
    // are set and MakeKey falls back to the raw bytes.
    if (U_FAILURE(status)) {
        status = U_ZERO_ERROR;
        Collator = ucol_open("en_US", &status);
    }
    if (!Collator)
        return;
    status = U_ZERO_ERROR;
    // Numeric collation orders runs of digits by their value, so "file2" sorts before "file10".
    ucol_setAttribute(Collator, UCOL_NUMERIC_COLLATION, UCOL_ON, &status);
    // Case is not a difference a file browser sorts by; equal keys fall back to the raw bytes.
    ucol_setAttribute(Collator, UCOL_STRENGTH, UCOL_SECONDARY, &status);
}

TCollationKeyMaker::~TCollationKeyMaker() {
    if (Collator)
        ucol_close(Collator);
}

int TCollationKeyMaker::MakeKey(QByteArrayView rawName, char* out, int cap) {
    char16_t units[MaxNameUnits];
    const int n = DecodeUtf8(rawName, units, MaxNameUnits);
    if (!Collator) {
        const int len = int(rawName.size());
        // Without a collator the raw bytes are the key; at most cap bytes are copied, but the full
        // length is answered.
        memcpy(out, rawName.data(), size_t(qMin(len, cap)));
        return len;
    }
    // ICU writes a terminating zero byte and counts it; the keys here leave it out.
    const int32_t len = ucol_getSortKey(Collator, reinterpret_cast<const UChar*>(units), n,
                                        reinterpret_cast<uint8_t*>(out), cap);
    // A zero from ICU, which means an error, gives an empty key.
    return len > 0 ? len - 1 : 0;
}

QByteArray TCollationKeyMaker::Key(QByteArrayView rawName) {
    char buffer[2048];
    int len = MakeKey(rawName, buffer, int(sizeof buffer));
    // Example: a 3000-byte key does not fit the 2048-byte buffer, so the second call gets 3001
    // bytes, leaving room for ICU's terminating zero.
    if (len < int(sizeof buffer))
        return QByteArray(buffer, len);
    QByteArray big(len + 1, '\0');
    len = MakeKey(rawName, big.data(), int(big.size()));
    big.truncate(len);
    return big;
}

QByteArray TCollationKeyMaker::Key(const QString& text) {
    // Going through UTF-8 gives a text the same key as a raw name with the same bytes.
    return Key(QByteArrayView(text.toUtf8()));
}

quint64 KeyPrefix(QByteArrayView key) {
    quint64 v = 0;
    // Example: the key "ab" gives 0x6162000000000000; missing bytes count as zero.
    for (int i = 0; i < 8; ++i) v = (v << 8) | (i < key.size() ? quint8(key[i]) : 0);
    return v;
}
