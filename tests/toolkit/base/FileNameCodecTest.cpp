/*
 * Tests the conversion between file-name bytes and QString. Valid UTF-8 decodes as usual, while
 * each byte that is not part of a valid sequence becomes one lone low surrogate, U+DC00 plus the
 * byte (for example FF gives DCFF), so encoding restores the exact bytes. A table fixes the exact
 * results, a seeded random run checks the round trip over many byte strings, and two further tests
 * cover surrogates that decoding never makes and the display form.
 */
#include <gtest/gtest.h>

#include <random>

#include "toolkit/base/FileNameCodec.h"

namespace {
struct TNameCase {
    const char* What;
    QByteArray Bytes;
    std::u16string Text;  // what decoding gives; lone surrogates stand for escaped bytes
};

// Overlong forms, encoded surrogates, values above U+10FFFF and five-byte leads are all rejected,
// and each of their bytes is escaped on its own. In the last case only the stray first C3 is
// escaped; the C3 A9 after it still decodes.
const TNameCase NameCases[] = {
    {"ascii", "abc", u"abc"},
    {"empty", "", u""},
    {"two-byte", "\xC3\xA9", u"\u00E9"},
    {"smallest two-byte", "\xC2\x80", u"\u0080"},
    {"three-byte with a stray byte", "\xE2\x82\xAC\xFF", u"\u20AC\xDCFF"},
    {"four-byte", "\xF0\x9F\x98\x80", u"\U0001F600"},
    {"largest code point", "\xF4\x8F\xBF\xBF", u"\U0010FFFF"},
    {"just below the surrogates", "\xED\x9F\xBF", u"\uD7FF"},
    {"a real replacement character", "\xEF\xBF\xBD", u"\uFFFD"},
    {"invalid bytes in a name", "bad\xFF\xFEname.txt", u"bad\xDCFF\xDCFEname.txt"},
    {"lone continuation", "\x80", u"\xDC80"},
    {"overlong slash", "\xC0\xAF", u"\xDCC0\xDCAF"},
    {"overlong three-byte", "\xE0\x80\xAF", u"\xDCE0\xDC80\xDCAF"},
    {"overlong four-byte", "\xF0\x80\x80\xAF", u"\xDCF0\xDC80\xDC80\xDCAF"},
    {"truncated at the end", "\xE2\x82", u"\xDCE2\xDC82"},
    {"truncated before ascii", "\xE2\x82x", u"\xDCE2\xDC82x"},
    {"truncated four-byte", "\xF0\x9F\x98", u"\xDCF0\xDC9F\xDC98"},
    {"lead byte alone", "\xC3", u"\xDCC3"},
    {"lead byte then ascii", "\xE2(\xA1", u"\xDCE2(\xDCA1"},
    {"encoded high surrogate", "\xED\xA0\x80", u"\xDCED\xDCA0\xDC80"},
    {"encoded low surrogate", "\xED\xB2\x80", u"\xDCED\xDCB2\xDC80"},
    {"above U+10FFFF", "\xF4\x90\x80\x80", u"\xDCF4\xDC90\xDC80\xDC80"},
    {"five-byte form", "\xF8\x88\x80\x80\x80", u"\xDCF8\xDC88\xDC80\xDC80\xDC80"},
    {"latin-1 name", "caf\xE9.txt", u"caf\xDCE9.txt"},
    {"valid sequence after a stray lead", "\xC3\xC3\xA9", u"\xDCC3\u00E9"},
};

void PrintTo(const TNameCase& c, std::ostream* os) {
    *os << c.What;
}

class FileNameCodecTable : public ::testing::TestWithParam<TNameCase> {};

TEST_P(FileNameCodecTable, DecodesToEscapedTextAndEncodesBackToTheSameBytes) {
    const TNameCase& c = GetParam();
    const QString text = QString::fromStdU16String(c.Text);
    EXPECT_EQ(DecodeFileName(c.Bytes), text);
    EXPECT_EQ(EncodeFileName(text), c.Bytes);
}

INSTANTIATE_TEST_SUITE_P(Names, FileNameCodecTable, ::testing::ValuesIn(NameCases));

TEST(FileNameCodec, RandomByteStringsRoundTrip) {
    // The fixed seed gives the same strings on every run, so a failure can be reproduced from its
    // hex.
    std::mt19937 random(12);
    // Bytes drawn mostly from the ranges where UTF-8 decoding decides something.
    const QByteArray pieces[] = {"a",    "/",    "\xC3", "\xA9", "\xE2", "\x82", "\xAC", "\xF0",
                                 "\x9F", "\x98", "\x80", "\xED", "\xA0", "\xFF", "\xC0", "\xF4"};
    // 5000 strings of 0 to 23 bytes, with roughly one byte in three drawn from the full byte
    // range.
    for (int n = 0; n < 5000; ++n) {
        QByteArray bytes;
        const int length = int(random() % 24);
        for (int i = 0; i < length; ++i) {
            if (random() % 3 == 0)
                bytes.append(char(random() % 256));
            else
                bytes.append(pieces[random() % std::size(pieces)]);
        }
        const QString text = DecodeFileName(bytes);
        ASSERT_EQ(EncodeFileName(text), bytes) << bytes.toHex().constData();
        // Decoding is a function of the bytes alone: the text decodes the same way again.
        ASSERT_EQ(DecodeFileName(EncodeFileName(text)), text) << bytes.toHex().constData();
        // For valid UTF-8 the result matches Qt's own decoding, so escaping only changes invalid
        // input.
        if (bytes.isValidUtf8()) {
            ASSERT_EQ(text, QString::fromUtf8(bytes)) << bytes.toHex().constData();
        }
    }
}

// An unpaired high surrogate cannot come from decoding. DC41 would stand for an ASCII byte, which
// decoding never escapes. Both are written as EF BF BD.
TEST(FileNameCodec, TextOfOtherSurrogatesEncodesToTheReplacementCharacter) {
    // Neither can come from decoding; a name made of them gets U+FFFD rather than CESU bytes.
    EXPECT_EQ(EncodeFileName(QString::fromStdU16String(u"a\xD800"
                                                       "b")),
              QByteArray("a\xEF\xBF\xBD"
                         "b"));
    EXPECT_EQ(EncodeFileName(QString::fromStdU16String(u"\xDC41")), QByteArray("\xEF\xBF\xBD"));
}

TEST(FileNameCodec, DisplayFormShowsEscapedBytesAsReplacementCharacters) {
    // FF and FE become escapes while the four-byte emoji stays a real surrogate pair. The display
    // form turns each escape into U+FFFD and keeps the emoji.
    const QString decoded = DecodeFileName("bad\xFF\xFE\xF0\x9F\x98\x80.txt");
    EXPECT_TRUE(HasEscapedBytes(decoded));
    const QString shown = FileNameForDisplay(decoded);
    EXPECT_EQ(shown, QString::fromStdU16String(u"bad\uFFFD\uFFFD\U0001F600.txt"));
    EXPECT_FALSE(HasEscapedBytes(shown));
    // A surrogate pair decoded from a valid sequence does not count as escaped bytes.
    EXPECT_FALSE(HasEscapedBytes(DecodeFileName("\xF0\x9F\x98\x80")));
    EXPECT_EQ(FileNameForDisplay(QStringLiteral("plain")), QStringLiteral("plain"));
}
}  // namespace
