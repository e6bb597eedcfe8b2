#pragma once
// MIME typing of listed items by name and kind, without reading contents, and the process-wide
// table of the types seen so far. Types are small integers so that a listed item carries four
// bytes, not a QMimeType; descriptions and icon names are worked out once per type.
#include <sys/types.h>
#include <QByteArray>
#include <QHash>
#include <QString>

struct TMimeInfo {
    QString Name;         // "text/plain"
    QString Comment;      // the shared MIME database's description, in the user's language
    QString IconName;     // "text-plain"
    QString GenericIcon;  // "text-x-generic"
};

namespace MimeTable {
// Fixed indexes that need no database look-up.
constexpr quint32 Unknown = 0;  // application/octet-stream
constexpr quint32 Directory = 1;
constexpr quint32 Symlink = 2;  // a link whose target is gone
constexpr quint32 Fifo = 3;
constexpr quint32 Socket = 4;
constexpr quint32 CharDevice = 5;
constexpr quint32 BlockDevice = 6;

// Thread-safe; the returned info never moves.
const TMimeInfo& Info(quint32 index);
quint32 IndexOfName(const QString& mimeName);
// By the file name's globs only (QMimeDatabase::MatchExtension).
quint32 IndexForFileName(const QByteArray& rawName);
// The extension id of a name (after the last dot, ASCII lower-cased; 0 for none), interned.
quint32 ExtensionId(QByteArrayView rawName);
QByteArray Extension(quint32 id);
// The number of types seen so far; every index below it is valid.
quint32 Count();
}  // namespace MimeTable

// A reader's private front of the table: answers repeated suffixes without taking the table's
// lock or asking the MIME database again. One per worker thread.
class TMimeTyper {
public:
    // mode: the st_mode of the item (after following a link); statOk false when it is unknown.
    quint32 TypeOf(QByteArrayView rawName, mode_t mode, bool statOk, bool danglingLink);
    quint32 ExtensionOf(QByteArrayView rawName);

private:
    // Names without a dot are looked up whole; beyond this many distinct ones the cache starts
    // again, so a folder of a million dot-less names cannot grow it without bound.
    static constexpr int WholeNameCacheLimit = 4096;
    QHash<QByteArray, quint32> BySuffix;
    QHash<QByteArray, quint32> ByWholeName;
    QHash<QByteArray, quint32> Extensions;
};
