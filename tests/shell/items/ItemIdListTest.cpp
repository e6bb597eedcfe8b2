#include <gtest/gtest.h>

#include "shell/items/ItemIdList.h"
#include "toolkit/base/Exceptions.h"

namespace {
QByteArray Sized(const QByteArray& data) {
    const int size = int(data.size()) + 2;
    QByteArray out;
    out.append(char(size & 0xFF));
    out.append(char(size >> 8));
    return out + data;
}
const QByteArray End("\0\0", 2);

TEST(ItemIdList, OddNamesRoundTripExactly) {
    const QList<QByteArray> names = {
        QByteArray("caf\xe9 \xff\xfe", 7),  // not UTF-8
        QByteArray("line\nbreak"),         QByteArray("-rf"), QByteArray(255, 'n'),
        QByteArray("sp ace \t tab"),
    };
    for (const QByteArray& name : names) {
        TItemIdList list;
        list.Items = {TItemIdList::MakeItem(TItemKind::Computer),
                      TItemIdList::MakeItem(TItemKind::Root), TItemIdList::NameItem(name)};
        const TItemIdList back = TItemIdList::FromBytes(list.ToBytes());
        EXPECT_EQ(back, list);
        EXPECT_EQ(TItemIdList::PayloadOf(back.Item(2)), name);
    }
}

TEST(ItemIdList, DesktopIsTheEmptyList) {
    EXPECT_EQ(TItemIdList().ToBytes(), End);
    EXPECT_TRUE(TItemIdList::FromBytes(End).IsEmpty());
}

TEST(ItemIdList, BinaryFormCountsItsOwnSize) {
    TItemIdList list;
    list.Items = {TItemIdList::NameItem("ab")};
    EXPECT_EQ(list.ToBytes(), QByteArray("\x05\x00"
                                         "fab"
                                         "\x00\x00",
                                         7));
}

TEST(ItemIdList, MalformedBytesAreRejected) {
    const QList<QByteArray> cases = {
        QByteArray(),           // nothing at all
        QByteArray("\x00", 1),  // half a terminator
        QByteArray("\x05\x00"
                   "fab",
                   5),  // no terminator
        QByteArray("\x09\x00"
                   "fab\x00\x00",
                   7),                      // size past the end
        QByteArray("\x01\x00\x00\x00", 4),  // size smaller than itself
        QByteArray("\x02\x00\x00\x00", 4),  // an item without a kind
        Sized("zab") + End,                 // unknown kind
        Sized("f..") + End,                 // climbs out of its folder
        Sized("f.") + End,
        Sized("fa/b") + End,  // a path, not a name
        Sized(QByteArray("fa\0b", 4)) + End,
        Sized("f") + End,          // empty name
        Sized("hx") + End,         // Home carries nothing
        Sized("mrelative") + End,  // mount points are absolute
        Sized("m/media/../etc") + End,
        Sized("t") + Sized("x/vol/.Trash-1000/info/a") + End,  // a trashed item is in "files"
        Sized("t") + Sized("x/vol/.Trash-1000/files/") + End,
        Sized("t") + Sized("x/vol/.Trash-1000/files/../../etc") + End,
        Sized("t") + Sized("xvol/files/a") + End,  // absolute only
        Sized("x/vol/.Trash-1000/files/a") + End,  // only directly below Trash
        Sized("c") + Sized("x/vol/.Trash-1000/files/a") + End,
        Sized("fa") + End + "junk",          // bytes after the end
        Sized("h") + Sized("aentry") + End,  // an archive entry below no archive file
        Sized("c") + Sized("aentry") + End,
        Sized("fz.zip") + Sized("aentry") + Sized("fname") + End,  // a name below an entry
        Sized("a..") + End,                                        // an entry that climbs out
        // A place on another machine: its root only, never a password, only below Computer.
        Sized("c") + Sized("usftp://host/home/") + End,
        Sized("c") + Sized("usftp://me:secret@host/") + End,
        Sized("c") + Sized("uhttp://host/") + End,
        Sized("c") + Sized("u/local/path") + End,
        Sized("c") + Sized("usftp://HOST/") + End,  // not in its one spelling
        Sized("h") + Sized("usftp://host/") + End,
        Sized("c") + Sized("usftp://host/") + Sized("usftp://other/") + End,
    };
    for (const QByteArray& bytes : cases)
        EXPECT_THROW(TItemIdList::FromBytes(bytes), EReadError) << bytes.toHex().constData();
}

TEST(ItemIdList, WellFormedShapesAreAccepted) {
    const QList<QByteArray> cases = {
        Sized("c") + Sized("r") + Sized("fz.zip") + Sized("adocs") + Sized("aa.txt") + End,
        Sized("aa.txt") + End,                    // an entry relative to its archive folder
        Sized(QByteArray("a\xff\xfe", 3)) + End,  // such an entry with a non-UTF-8 name
        Sized("adocs") + Sized("aa.txt") + End,
        Sized("h") + End,
        Sized("fname") + End,
        // A volume trash's item below Trash, and a name inside it (a trashed folder).
        Sized("t") + Sized("x/vol/.Trash-1000/files/caf\xe9") + Sized("finner") + End,
        // A place on another machine and a name below it; its root alone, relative to Computer.
        Sized("c") + Sized("usftp://me@host:2222/") + Sized("fcaf\xe9") + End,
        Sized("usmb://nas/") + End,
    };
    for (const QByteArray& bytes : cases) {
        const TItemIdList list = TItemIdList::FromBytes(bytes);
        EXPECT_EQ(list.ToBytes(), bytes) << bytes.toHex().constData();
    }
}

TEST(ItemIdList, TrailingBytesAllowedWhenTheCallerCounts) {
    qsizetype consumed = 0;
    const TItemIdList list = TItemIdList::FromBytes(Sized("fa") + End + "rest", &consumed);
    EXPECT_EQ(list.Count(), 1);
    EXPECT_EQ(consumed, 6);
}

TEST(ItemIdList, ParentAndAncestry) {
    TItemIdList list;
    list.Items = {TItemIdList::MakeItem(TItemKind::Computer),
                  TItemIdList::MakeItem(TItemKind::Root), TItemIdList::NameItem("usr")};
    EXPECT_EQ(list.Parent().Count(), 2);
    EXPECT_TRUE(list.Parent().IsAncestorOf(list));
    EXPECT_FALSE(list.IsAncestorOf(list.Parent()));
    EXPECT_TRUE(TItemIdList().IsAncestorOf(list));
    EXPECT_TRUE(TItemIdList().Parent().IsEmpty());
}
}  // namespace
