#pragma once
// Byte streams with a position: the reading side fails with EReadError ("Stream read error") as
// soon as a read would reach past the data, and the typed reads are little-endian.
#include <QByteArray>
#include <cstdint>

class TStream {
public:
    virtual ~TStream() = default;
    // Reads or writes up to count bytes at the position and advances it; answers the count moved.
    virtual std::int64_t Read(void* buffer, std::int64_t count) = 0;
    virtual std::int64_t Write(const void* buffer, std::int64_t count) = 0;
    virtual std::int64_t Position() const = 0;
    virtual void SetPosition(std::int64_t position) = 0;
    virtual std::int64_t Size() const = 0;
    std::int64_t Remaining() const;

    // Reads exactly count bytes or throws EReadError.
    void ReadBuffer(void* buffer, std::int64_t count);
    void WriteBuffer(const void* buffer, std::int64_t count);
    // Checks count against what is left before allocating anything.
    QByteArray ReadBytes(std::int64_t count);

    std::uint8_t ReadByte();
    std::uint16_t ReadUInt16();
    std::int32_t ReadInt32();
    void WriteByte(std::uint8_t value);
    void WriteUInt16(std::uint16_t value);
    void WriteInt32(std::int32_t value);
};

// A stream over bytes held in memory; writing past the end grows it.
class TBytesStream : public TStream {
public:
    explicit TBytesStream(QByteArray bytes = QByteArray()) : Data(std::move(bytes)) {}
    std::int64_t Read(void* buffer, std::int64_t count) override;
    std::int64_t Write(const void* buffer, std::int64_t count) override;
    std::int64_t Position() const override { return Pos; }
    void SetPosition(std::int64_t position) override;
    std::int64_t Size() const override { return Data.size(); }
    const QByteArray& Bytes() const { return Data; }

private:
    QByteArray Data;
    std::int64_t Pos = 0;
};

// A bytes stream made over a text and giving its bytes back as that text, positioned at the start.
class TStringStream : public TBytesStream {
public:
    explicit TStringStream(const QByteArray& text = QByteArray()) : TBytesStream(text) {}
    const QByteArray& DataString() const { return Bytes(); }
};
