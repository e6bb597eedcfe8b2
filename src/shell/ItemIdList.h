#pragma once
// Item identifier lists in the standard binary form: a run of items, each a 16-bit little-endian
// byte count that counts its own two bytes followed by the item's data, ended by a 16-bit zero.
// The desktop is the empty list. Each item's data carry the raw bytes of one name, so a name that
// is not valid UTF-8 survives a round trip exactly.
#include <QByteArray>
#include <QList>

class TItemIdList {
public:
    TItemIdList() = default;
    // Parses the binary form; throws EReadError on malformed bytes.
    static TItemIdList FromBytes(const QByteArray& bytes);
    QByteArray ToBytes() const;

    bool IsEmpty() const { return Items.isEmpty(); }
    int Count() const { return int(Items.size()); }
    const QByteArray& Item(int i) const { return Items.at(i); }
    TItemIdList Parent() const;
    TItemIdList Last() const;
    TItemIdList Appended(const QByteArray& item) const;
    TItemIdList Appended(const TItemIdList& relative) const;
    bool operator==(const TItemIdList& other) const { return Items == other.Items; }
    bool operator!=(const TItemIdList& other) const { return !(*this == other); }

    QList<QByteArray> Items;
};
