#pragma once
// The items of a listed folder as the readers make them and the models show them: one node per
// item, its extra details when it is not a plain name, and the arena that holds the names.
#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>
#include <QString>
#include <memory>
#include <mutex>
#include <vector>

struct TNodeExtra;

// One listed item. Owned by its folder listing; the pointer stays valid while the model shows
// that folder (until SetFolder, Clear or Refresh), also after the item was removed from the rows.
struct TVirtualNode {
    const char* NameData = nullptr;  // raw name bytes, then the name's collation key
    quint16 NameLength = 0;
    quint16 KeyLength = 0;
    quint32 Mode = 0;  // st_mode of the item itself (lstat)
    qint64 Size = 0;
    qint64 MTime = 0;       // nanoseconds since the epoch
    quint32 Rank = 0;       // position in the listing's name order
    quint32 Mime = 0;       // index into the MIME table (MimeTable.h)
    quint32 Extension = 0;  // interned extension id (0: none)
    qint32 IconIndex = -1;  // system image index, made on the GUI thread on first use
    quint8 Flags = 0;
    TNodeExtra* Extra = nullptr;  // virtual items, trash and mount details

    enum : quint8 {
        nfFolder = 1,  // a folder, or a link to one
        nfLink = 2,
        nfHidden = 4,
        nfStatFailed = 8,  // listed but unreadable: no size, date or type
        nfRemoved = 16,    // gone from the folder; kept only so that handles stay valid
        nfVirtual = 32,    // Home, Computer, Trash, a mount: described by Extra
        nfRanked = 64,
    };
    QByteArray Name() const { return QByteArray(NameData, NameLength); }
    QByteArrayView NameView() const { return QByteArrayView(NameData, NameLength); }
    QByteArrayView Key() const { return QByteArrayView(NameData + NameLength, KeyLength); }
    bool IsFolder() const { return Flags & nfFolder; }
};

// Details of items that are not plain names in a folder.
struct TNodeExtra {
    QByteArray Item;  // item data (kind byte and payload) when not a plain name
    QByteArray Path;  // file-system path of a virtual item (Home, a mount); may be empty
    QString DisplayName;
    QString TypeText;
    qint64 TotalSize = -1;
    qint64 FreeSpace = -1;
    QString OriginalLocation;  // trash
    QDateTime Deleted;         // trash
};

// Append-only storage for names and keys; blocks never move, so a node's NameData stays valid
// for as long as the arena lives (a listing and its reads share it).
class TNameArena {
public:
    // Space for n bytes; thread-safe. Each caller keeps a TCursor to carve without the lock.
    struct TCursor {
        char* Next = nullptr;
        char* End = nullptr;
    };
    char* Allocate(TCursor& cursor, int n);
    std::size_t BytesReserved() const;

private:
    // Large enough that the lock is taken rarely; small enough that a tiny folder stays small.
    static constexpr int BlockSize = 64 * 1024;
    mutable std::mutex Lock;
    std::vector<std::unique_ptr<char[]>> Blocks;
    std::size_t Reserved = 0;
};
