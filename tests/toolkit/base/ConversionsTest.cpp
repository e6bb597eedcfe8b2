/*
 * Table-driven tests for StrToInt and TryStrToInt. Each text either converts to the given value,
 * or makes StrToInt throw EConvertError with the text quoted while TryStrToInt returns false and
 * leaves its output alone. Separate tests cover how an over-long value is cut in the message and
 * check that IntToStr writes plain decimal that StrToInt reads back.
 */
#include <gtest/gtest.h>

#include <optional>

#include "toolkit/base/Conversions.h"
#include "toolkit/base/Exceptions.h"

namespace {
struct TStrToIntCase {
    const char* Text;
    std::optional<int> Value;  // nothing: the conversion fails
};

// Accepted forms are leading spaces, one sign, decimal with leading zeros, and hex written with $,
// x or 0x in either case. The range is signed 32-bit, so $80000000 is rejected rather than wrapped
// to a negative value.
const TStrToIntCase StrToIntCases[] = {
    {"0", 0},
    {"300", 300},
    {"   300", 300},  // leading blanks
    {"+7", 7},
    {"-42", -42},
    {"007", 7},
    {"$FF", 255},
    {"$ff", 255},
    {"x1F", 31},
    {"X1f", 31},
    {"0x10", 16},
    {"0X10", 16},
    {"-$10", -16},
    {"-0x10", -16},
    {"2147483647", 2147483647},
    {"-2147483648", -2147483647 - 1},
    {"$7FFFFFFF", 2147483647},
    {"2147483648", std::nullopt},
    {"-2147483649", std::nullopt},
    {"$80000000", std::nullopt},
    {"99999999999999999999", std::nullopt},
    {"", std::nullopt},
    {" ", std::nullopt},
    {"abc", std::nullopt},
    {"300 ", std::nullopt},  // nothing may follow the digits
    {"3 00", std::nullopt},
    {"12a", std::nullopt},
    {"+", std::nullopt},
    {"-", std::nullopt},
    {"$", std::nullopt},
    {"0x", std::nullopt},
    {"$G", std::nullopt},
    {"--1", std::nullopt},
    {"\t5", std::nullopt},  // only spaces count as leading blanks
    {"1.5", std::nullopt},
    {"1e3", std::nullopt},
};

// Prints only the text, so gtest names each case by it instead of dumping the struct's bytes.
void PrintTo(const TStrToIntCase& c, std::ostream* os) {
    *os << '"' << c.Text << '"';
}

class StrToIntTable : public ::testing::TestWithParam<TStrToIntCase> {};

TEST_P(StrToIntTable, ConvertsOrFailsWithTheRunTimeMessage) {
    const TStrToIntCase& c = GetParam();
    const QString text = QString::fromLatin1(c.Text);
    if (c.Value) {
        EXPECT_EQ(StrToInt(text), *c.Value) << c.Text;
        return;
    }
    try {
        StrToInt(text);
        FAIL() << "accepted '" << c.Text << "'";
    } catch (const EConvertError& e) {
        EXPECT_EQ(e.Message, QStringLiteral("'%1' is not a valid integer value").arg(text));
    }
    // A sentinel value that would show any write made on failure.
    int untouched = 12345;
    EXPECT_FALSE(TryStrToInt(text, untouched));
    EXPECT_EQ(untouched, 12345);
}

INSTANTIATE_TEST_SUITE_P(Cases, StrToIntTable, ::testing::ValuesIn(StrToIntCases));

TEST(StrToInt, ALongValueIsQuotedByItsFirstHundredCharacters) {
    struct TCase {
        QString Text;
        QString Quoted;
    };
    // A million digits overflow, and the message quotes only the first 100 followed by an
    // ellipsis.
    const QString digits(1000000, u'7');
    const TCase cases[] = {
        {digits, digits.left(100) + u'…'},
        {QString(100, u'8') + u'x', QString(100, u'8') + u'…'},
        {QString(100, u'9'), QString(100, u'9')},  // exactly the limit: quoted whole
        {QString(99, u'1') + QString::fromUtf16(u"\U0001F600"), QString(99, u'1') + u'…'},
    };
    for (const TCase& c : cases) {
        try {
            StrToInt(c.Text);
            FAIL() << "accepted a value of " << c.Text.size() << " characters";
        } catch (const EConvertError& e) {
            EXPECT_EQ(e.Message, QStringLiteral("'%1' is not a valid integer value").arg(c.Quoted));
        }
    }
}

TEST(IntToStr, WritesPlainDecimal) {
    EXPECT_EQ(IntToStr(0), QStringLiteral("0"));
    EXPECT_EQ(IntToStr(379), QStringLiteral("379"));
    EXPECT_EQ(IntToStr(-12), QStringLiteral("-12"));
    // The minimum value is written without overflowing on negation.
    EXPECT_EQ(IntToStr(-2147483647 - 1), QStringLiteral("-2147483648"));
    // Each value written and read back gives itself.
    for (int v : {0, 1, -1, 64, 1216, -2147483647 - 1, 2147483647})
        EXPECT_EQ(StrToInt(IntToStr(v)), v);
}
}  // namespace
