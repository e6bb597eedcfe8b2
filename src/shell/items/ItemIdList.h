#pragma once
// Item identifier lists in the standard binary form: a run of items, each a 16-bit little-endian
// byte count that counts its own two bytes followed by the item's data, ended by a 16-bit zero.
// The desktop is the empty list.
//
// Item data: one kind byte, then the kind's payload. A file-system name carries its raw bytes, so
// a name that is not valid UTF-8 survives a round trip exactly.
//   'h' Home          (no payload; the user's home folder)
//   'c' Computer      (no payload; the virtual folder of "/" and the mounted volumes)
//   't' Trash         (no payload)
//   'r' the root "/"  (no payload; only directly below Computer)
//   'm' a mount       (payload: its absolute mount point; only directly below Computer)
//   'f' a name        (payload: one raw name, no "/" or NUL, not "." or "..")
//   'x' an item of a volume's trash (payload: its absolute path, "<trash>/files/<name>"; only
//                     directly below Trash; the home trash's items are 'f' names there)
//   'u' a place on another machine (payload: the root of its URI, "sftp://user@host:22/", as
//                     ParseRemoteRoot reads it, never with a password; only directly below
//                     Computer, or alone in a list relative to Computer); 'f' names below it
//   'a' inside an archive (payload: one raw entry name, as 'f'; only first, in a list relative
//                     to an archive folder, or after an 'f' item, which then names the archive
//                     file, or after another 'a' item)
#include <QByteArray>
#include <QList>

enum class TItemKind : char {
    Home = 'h',
    Computer = 'c',
    Trash = 't',
    Root = 'r',
    Mount = 'm',
    Name = 'f',
    ArchiveEntry = 'a',
    TrashedItem = 'x',
    Remote = 'u',
    // A search's results, below the folder searched; the payload is the search's serial number.
    SearchResults = 's'
};

class TItemIdList {
public:
    TItemIdList() = default;
    // Parses the binary form; throws EReadError on malformed bytes (also an item of an unknown
    // kind, or a name that could climb out of its folder). When consumed is given, bytes after
    // the terminator are allowed and their offset is stored there; otherwise they are an error.
    static TItemIdList FromBytes(const QByteArray& bytes, qsizetype* consumed = nullptr);
    QByteArray ToBytes() const;

    bool IsEmpty() const { return Items.isEmpty(); }
    int Count() const { return int(Items.size()); }
    const QByteArray& Item(int i) const { return Items.at(i); }
    TItemIdList Parent() const;
    TItemIdList Last() const;
    TItemIdList Appended(const QByteArray& item) const;
    TItemIdList Appended(const TItemIdList& relative) const;
    // True when other starts with all of this list's items.
    bool IsAncestorOf(const TItemIdList& other) const;
    bool operator==(const TItemIdList& other) const { return Items == other.Items; }
    bool operator!=(const TItemIdList& other) const { return !(*this == other); }

    // Item data builders and readers.
    static QByteArray MakeItem(TItemKind kind, const QByteArray& payload = QByteArray());
    static QByteArray NameItem(const QByteArray& rawName) {
        return MakeItem(TItemKind::Name, rawName);
    }
    static TItemKind KindOf(const QByteArray& item) {
        return TItemKind(item.isEmpty() ? 0 : item[0]);
    }
    static QByteArray PayloadOf(const QByteArray& item) { return item.mid(1); }
    // A raw name is one path component: not empty, not "." or "..", no "/" or NUL.
    static bool IsValidName(QByteArrayView rawName);

    QList<QByteArray> Items;
};
