#include <gtest/gtest.h>

#include "settings/text/HexText.h"

namespace {
struct TPairCase {
    const char* Text;
    const char* BytesHex;  // what the text decodes to, as hex digits
};

// Each text is a previous pair "7E" (where a pair repeats its predecessor it gives 7E) followed
// by the pair under test, unless the case is about the first pair or odd lengths.
const TPairCase PairCases[] = {
    {"7E4A", "7e4a"},  // upper case
    {"7E4a", "7e4a"},  // lower case digits decode alike
    {"7Eff", "7eff"},
    {"7E-1", "7eff"},  // a sign: the low 8 bits of -1
    {"7E-F", "7ef1"},
    {"7E+F", "7e0f"},
    {"7E A", "7e0a"},  // white space before the digits is skipped
    {"7E\tB", "7e0b"},
    {"7E1G", "7e01"},  // scanning stops at the first character that does not fit
    {"7EA ", "7e0a"},
    {"7E0x", "7e00"},
    {"7EG1", "7e7e"},  // nothing scanned: the byte before it again
    {"7EZZ", "7e7e"},
    {"7E-G", "7e7e"},
    {"7E  ", "7e7e"},
    {"7E+-", "7e7e"},
    {"7E\xC3\xA9\xC3\xA9", "7e7e"},  // non-ASCII characters are no digits
    {"ABC", "ab0c"},                 // odd length: the last character stands alone
    {"7EA", "7e0a"},
    {"7E-", "7e7e"},
    {"G1", "00"},  // an unconvertible first pair gives 00
    {"G1G1", "0000"},
    {"ZZ4A", "004a"},
    {"0000", "0000"},  // zero bytes are bytes
    {"", ""},
};

void PrintTo(const TPairCase& c, std::ostream* os) {
    *os << '"' << c.Text << '"';
}

class HexPairTable : public ::testing::TestWithParam<TPairCase> {};

TEST_P(HexPairTable, DecodesLikeTheTwoDigitScan) {
    const TPairCase& c = GetParam();
    EXPECT_EQ(HexToBytes(QString::fromUtf8(c.Text)).toHex(), QByteArray(c.BytesHex))
        << "text: " << c.Text;
}

INSTANTIATE_TEST_SUITE_P(Cases, HexPairTable, ::testing::ValuesIn(PairCases));

TEST(HexText, EncodesEveryByteAsTwoUpperCaseDigits) {
    QByteArray all;
    for (int b = 0; b < 256; ++b) all.append(char(b));
    const QString text = AsciiToHex(all);
    ASSERT_EQ(text.size(), 512);
    EXPECT_EQ(text.left(8), QStringLiteral("00010203"));
    EXPECT_EQ(text.mid(2 * 0xAB, 2), QStringLiteral("AB"));
    EXPECT_EQ(text, text.toUpper());
    EXPECT_EQ(HexToBytes(text), all);
    EXPECT_EQ(AsciiToHex(QByteArray()), QString());
}

TEST(HexText, TrimsControlCharactersAndBlanksAtBothEnds) {
    EXPECT_EQ(TrimControl(QStringLiteral(" \t\x01"
                                         "ABC\r\n ")),
              QStringLiteral("ABC"));
    EXPECT_EQ(TrimControl(QStringLiteral("A B")), QStringLiteral("A B"));
    EXPECT_EQ(TrimControl(QStringLiteral(" \t ")), QString());
    EXPECT_EQ(TrimControl(QString()), QString());
}
}  // namespace
