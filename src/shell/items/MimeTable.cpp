/*
 * Keeps one process-wide table, behind one mutex, of the MIME types seen so far and of the
 * interned file extensions, and a per-reader cache in front of it. Table() builds the table on
 * first use and seeds it with seven types in an order that matches the fixed indexes 0 to 6. A
 * lookup by file name goes through IndexForFileName to IndexOfName and AddLocked, which adds a
 * type the first time its name is seen. TMimeTyper keeps its own suffix, whole-name and extension
 * hashes, so a repeated name reaches the locked table only once.
 */
#include "MimeTable.h"

#include <sys/stat.h>
#include <QFile>
#include <QMimeDatabase>
#include <QMutex>
#include <deque>

namespace {
// Extensions starts with one empty entry, so id 0 means "no extension" and every real extension
// gets an id of 1 or more.
struct TTable {
    QMutex Lock;
    std::deque<TMimeInfo> Infos;  // a deque: references stay valid while it grows
    QHash<QString, quint32> ByName;
    QList<QByteArray> Extensions{QByteArray()};
    QHash<QByteArray, quint32> ExtensionIds;
};

// The caller holds Lock, except while Table() seeds a table no other thread can see yet. A name
// the database does not know still gets an entry, with the name itself as its description and no
// icons.
quint32 AddLocked(TTable& t, const QString& name) {
    auto it = t.ByName.constFind(name);
    if (it != t.ByName.constEnd())
        return *it;
    // Static and reached only under the table's lock, so one database object serves every call.
    static QMimeDatabase db;
    const QMimeType type = db.mimeTypeForName(name);
    TMimeInfo info;
    info.Name = name;
    info.Comment = type.isValid() ? type.comment() : name;
    info.IconName = type.isValid() ? type.iconName() : QString();
    info.GenericIcon = type.isValid() ? type.genericIconName() : QString();
    const quint32 index = quint32(t.Infos.size());
    t.Infos.push_back(info);
    t.ByName.insert(name, index);
    return index;
}

TTable& Table() {
    // A function-local static is built once even when several threads call first; the table is
    // never freed, so references given out by Info stay valid until the process ends.
    static TTable* table = [] {
        auto* t = new TTable;
        for (const char* name :
             {"application/octet-stream", "inode/directory", "inode/symlink", "inode/fifo",
              "inode/socket", "inode/chardevice", "inode/blockdevice"})
            AddLocked(*t, QString::fromLatin1(name));
        return t;
    }();
    return *table;
}
}  // namespace

namespace MimeTable {
const TMimeInfo& Info(quint32 index) {
    TTable& t = Table();
    QMutexLocker lock(&t.Lock);
    // An index out of range answers the Unknown entry. The reference stays good after the lock is
    // released, because push_back on a deque never moves the entries already in it.
    return index < t.Infos.size() ? t.Infos[index] : t.Infos[Unknown];
}

quint32 IndexOfName(const QString& mimeName) {
    TTable& t = Table();
    QMutexLocker lock(&t.Lock);
    return AddLocked(t, mimeName);
}

// MatchExtension matches on the name's globs only, so no file is opened; a name no glob matches is
// typed application/octet-stream.
quint32 IndexForFileName(const QByteArray& rawName) {
    static QMimeDatabase db;  // thread-safe by Qt's contract
    const QMimeType type =
        db.mimeTypeForFile(QFile::decodeName(rawName), QMimeDatabase::MatchExtension);
    return IndexOfName(type.isValid() ? type.name() : QStringLiteral("application/octet-stream"));
}

quint32 ExtensionId(QByteArrayView rawName) {
    // "a.TAR.GZ" gives "gz"; ".bashrc" has its dot at 0 and "a." ends at its dot, so both give 0.
    const qsizetype dot = rawName.lastIndexOf('.');
    // A leading dot marks a hidden name, not an extension.
    if (dot <= 0 || dot + 1 == rawName.size())
        return 0;
    const QByteArray ext = rawName.sliced(dot + 1).toByteArray().toLower();
    TTable& t = Table();
    QMutexLocker lock(&t.Lock);
    auto it = t.ExtensionIds.constFind(ext);
    if (it != t.ExtensionIds.constEnd())
        return *it;
    const quint32 id = quint32(t.Extensions.size());
    t.Extensions.append(ext);
    t.ExtensionIds.insert(ext, id);
    return id;
}

QByteArray Extension(quint32 id) {
    TTable& t = Table();
    QMutexLocker lock(&t.Lock);
    return id < quint32(t.Extensions.size()) ? t.Extensions[id] : QByteArray();
}

quint32 Count() {
    TTable& t = Table();
    QMutexLocker lock(&t.Lock);
    return quint32(t.Infos.size());
}
}  // namespace MimeTable

// A link to nothing is typed first, then a special kind when stat worked; regular files and items
// whose mode is unknown are typed by name, so a folder named "x.txt" is still a folder.
quint32 TMimeTyper::TypeOf(QByteArrayView rawName, mode_t mode, bool statOk, bool danglingLink) {
    if (danglingLink)
        return MimeTable::Symlink;
    if (statOk) {
        if (S_ISDIR(mode))
            return MimeTable::Directory;
        if (S_ISFIFO(mode))
            return MimeTable::Fifo;
        if (S_ISSOCK(mode))
            return MimeTable::Socket;
        if (S_ISCHR(mode))
            return MimeTable::CharDevice;
        if (S_ISBLK(mode))
            return MimeTable::BlockDevice;
    }
    // The search starts at 1 so that a hidden name's leading dot is skipped: ".config.json" gives
    // ".json", and "a.tar.gz" gives ".tar.gz".
    const qsizetype dot = rawName.indexOf('.', 1);
    if (dot > 0) {
        // Globs match on the name's tail, so everything from the first dot on decides the type
        // (".tar.gz" and ".gz" differ); a hidden name's leading dot is not a suffix.
        const QByteArray suffix = rawName.sliced(dot).toByteArray();
        auto it = BySuffix.constFind(suffix);
        if (it != BySuffix.constEnd())
            return *it;
        // The database needs a whole file name, so any one letter in front of the suffix will do;
        // the answer then serves every name with this suffix.
        const quint32 type = MimeTable::IndexForFileName("x" + suffix);
        BySuffix.insert(suffix, type);
        return type;
    }
    const QByteArray whole = rawName.toByteArray();
    auto it = ByWholeName.constFind(whole);
    if (it != ByWholeName.constEnd())
        return *it;
    // Cleared all at once when full; the next names simply ask the table again.
    if (ByWholeName.size() >= WholeNameCacheLimit)
        ByWholeName.clear();
    const quint32 type = MimeTable::IndexForFileName(whole);
    ByWholeName.insert(whole, type);
    return type;
}

quint32 TMimeTyper::ExtensionOf(QByteArrayView rawName) {
    const qsizetype dot = rawName.lastIndexOf('.');
    if (dot <= 0 || dot + 1 == rawName.size())
        return 0;
    // The cache key keeps the name's case and the table lower-cases it, so "A.TXT" and "a.txt" are
    // two cache keys with the same id.
    const QByteArray ext = rawName.sliced(dot + 1).toByteArray();
    auto it = Extensions.constFind(ext);
    if (it != Extensions.constEnd())
        return *it;
    const quint32 id = MimeTable::ExtensionId(rawName);
    Extensions.insert(ext, id);
    return id;
}
