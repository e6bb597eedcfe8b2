/*
 * Implements the positioned byte streams. Every typed read and write goes through ReadBuffer or
 * WriteBuffer, which turn a negative count or a short transfer into an exception, over the virtual
 * Read and Write that a subclass supplies. Multi-byte values are laid out low byte first.
 * TBytesStream keeps a byte array and a position, and the position may lie past the array's end
 * until a write fills the gap.
 */
#include "Streams.h"

#include <algorithm>
#include <cstring>

#include "Exceptions.h"

std::int64_t TStream::Remaining() const {
    // Zero, not negative, when the position was set past the end.
    return std::max<std::int64_t>(0, Size() - Position());
}

void TStream::ReadBuffer(void* buffer, std::int64_t count) {
    // A count beyond what is left throws before Read runs, so such a failure leaves the position
    // where it was.
    if (count < 0 || count > Remaining() || Read(buffer, count) != count)
        throw EReadError();
}

void TStream::WriteBuffer(const void* buffer, std::int64_t count) {
    if (count < 0 || Write(buffer, count) != count)
        throw EStreamError(QStringLiteral("Stream write error"));
}

QByteArray TStream::ReadBytes(std::int64_t count) {
    if (count < 0 || count > Remaining())
        throw EReadError();
    QByteArray bytes(qsizetype(count), Qt::Uninitialized);
    ReadBuffer(bytes.data(), count);
    return bytes;
}

std::uint8_t TStream::ReadByte() {
    std::uint8_t b;
    ReadBuffer(&b, 1);
    return b;
}

std::uint16_t TStream::ReadUInt16() {
    std::uint8_t b[2];
    ReadBuffer(b, 2);
    // Little-endian: the bytes 0x34, 0x12 give 0x1234.
    return std::uint16_t(b[0] | (b[1] << 8));
}

std::int32_t TStream::ReadInt32() {
    std::uint8_t b[4];
    ReadBuffer(b, 4);
    // Assembled unsigned so the top byte's shift cannot overflow an int; the bytes FF FF FF FF
    // give -1.
    return std::int32_t(std::uint32_t(b[0]) | (std::uint32_t(b[1]) << 8) |
                        (std::uint32_t(b[2]) << 16) | (std::uint32_t(b[3]) << 24));
}

void TStream::WriteByte(std::uint8_t value) {
    WriteBuffer(&value, 1);
}

void TStream::WriteUInt16(std::uint16_t value) {
    const std::uint8_t b[2] = {std::uint8_t(value), std::uint8_t(value >> 8)};
    WriteBuffer(b, 2);
}

void TStream::WriteInt32(std::int32_t value) {
    const auto u = std::uint32_t(value);
    const std::uint8_t b[4] = {std::uint8_t(u), std::uint8_t(u >> 8), std::uint8_t(u >> 16),
                               std::uint8_t(u >> 24)};
    WriteBuffer(b, 4);
}

std::int64_t TBytesStream::Read(void* buffer, std::int64_t count) {
    // Clamped, so a negative count or a position past the end copies nothing and leaves Pos as it
    // was.
    const std::int64_t n = std::clamp<std::int64_t>(count, 0, Remaining());
    if (n > 0)
        std::memcpy(buffer, Data.constData() + Pos, size_t(n));
    Pos += n;
    return n;
}

std::int64_t TBytesStream::Write(const void* buffer, std::int64_t count) {
    if (count <= 0)
        return 0;
    // A position past the end first gets the gap filled with zero bytes: writing 2 bytes at
    // position 5 of a 3-byte array first pads it to 5 zero-filled bytes, then grows it to 7.
    if (Pos > Data.size())
        Data.append(qsizetype(Pos - Data.size()), '\0');
    const std::int64_t end = Pos + count;
    if (end > Data.size())
        Data.resize(qsizetype(end));
    std::memcpy(Data.data() + Pos, buffer, size_t(count));
    Pos = end;
    return count;
}

void TBytesStream::SetPosition(std::int64_t position) {
    // Negative positions become 0; positions past the end are kept, for Write to fill.
    Pos = std::max<std::int64_t>(0, position);
}
