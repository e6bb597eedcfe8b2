/*
 * Tests the byte streams. TStringStream writes and reads fixed-size little-endian values, reading
 * past the data throws EReadError without consuming anything, and TBytesStream pads with zeros
 * when written past its end.
 */
#include <gtest/gtest.h>

#include "toolkit/base/Exceptions.h"
#include "toolkit/base/Streams.h"

namespace {
TEST(Streams, TypedValuesAreLittleEndianAndRoundTrip) {
    TStringStream s;
    s.WriteInt32(1);
    s.WriteInt32(-2);
    s.WriteUInt16(0x1234);
    s.WriteByte(0xAB);
    // 1 gives 01 00 00 00, -2 gives fe ff ff ff, 0x1234 gives 34 12, then ab: 11 bytes in all.
    EXPECT_EQ(s.DataString(), QByteArray::fromHex("01000000feffffff3412ab"));
    EXPECT_EQ(s.Position(), 11);
    s.SetPosition(0);
    EXPECT_EQ(s.ReadInt32(), 1);
    EXPECT_EQ(s.ReadInt32(), -2);
    EXPECT_EQ(s.ReadUInt16(), 0x1234);
    EXPECT_EQ(s.ReadByte(), 0xAB);
    EXPECT_EQ(s.Remaining(), 0);
}

TEST(Streams, ReadingPastTheDataFailsWithStreamReadError) {
    TStringStream s(QByteArray::fromHex("010203"));
    try {
        // Three bytes are there, but an int needs four.
        s.ReadInt32();
        FAIL() << "read past the end";
    } catch (const EReadError& e) {
        EXPECT_EQ(e.Message, QStringLiteral("Stream read error"));
    }
    // A count larger than the data fails before anything is allocated or consumed.
    TStringStream t(QByteArray::fromHex("0102"));
    // A huge count and a negative count both fail, and the position stays at 0, so the read of the
    // two real bytes afterwards still succeeds.
    EXPECT_THROW(t.ReadBytes(0x7FFFFFFF), EReadError);
    EXPECT_THROW(t.ReadBytes(-1), EReadError);
    EXPECT_EQ(t.Position(), 0);
    EXPECT_EQ(t.ReadBytes(2), QByteArray::fromHex("0102"));
    EXPECT_THROW(t.ReadByte(), EReadError);
}

TEST(Streams, WritingAfterTheEndFillsTheGapWithZeros) {
    TBytesStream s(QByteArray("ab"));
    // Position 4 lies past the 2-byte end, so the write fills bytes 2 and 3 with zeros and the
    // size becomes 5.
    s.SetPosition(4);
    s.WriteByte('c');
    EXPECT_EQ(s.Bytes(), QByteArray("ab\0\0c", 5));
    // Writing inside the data overwrites in place rather than inserting.
    s.SetPosition(1);
    s.WriteByte('X');
    EXPECT_EQ(s.Bytes(), QByteArray("aX\0\0c", 5));
    EXPECT_EQ(s.Size(), 5);
}
}  // namespace
