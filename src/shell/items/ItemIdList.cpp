#include "ItemIdList.h"

#include <algorithm>

#include "shell/items/RemoteUri.h"
#include "toolkit/base/Exceptions.h"

namespace {
// The one shape check every item passes, so that no identifier from a stream can name a path
// outside the folder it claims.
bool IsValidItem(const QByteArray& item) {
    if (item.isEmpty())
        return false;
    const QByteArrayView payload = QByteArrayView(item).sliced(1);
    switch (TItemKind(item[0])) {
        case TItemKind::Home:
        case TItemKind::Computer:
        case TItemKind::Trash:
        case TItemKind::Root:
            return payload.isEmpty();
        case TItemKind::Name:
        case TItemKind::ArchiveEntry:
            return TItemIdList::IsValidName(payload);
        case TItemKind::SearchResults:
            return !payload.isEmpty() && std::all_of(payload.begin(), payload.end(),
                                                     [](char c) { return c >= '0' && c <= '9'; });
        case TItemKind::Remote:
            return ParseRemoteRoot(payload.toByteArray()).has_value();
        case TItemKind::Mount:
        case TItemKind::TrashedItem: {
            if (!payload.startsWith('/') || payload.contains('\0'))
                return false;
            const QList<QByteArray> parts = payload.toByteArray().split('/');
            for (const QByteArray& part : parts)
                if (part == "." || part == "..")
                    return false;
            // A trashed item is a name directly inside a trash's "files" folder.
            if (TItemKind(item[0]) == TItemKind::TrashedItem)
                return parts.size() >= 3 && !parts.last().isEmpty() &&
                       parts[parts.size() - 2] == "files";
            return true;
        }
    }
    return false;
}
}  // namespace

bool TItemIdList::IsValidName(QByteArrayView rawName) {
    return !rawName.isEmpty() && rawName != "." && rawName != ".." && !rawName.contains('/') &&
           !rawName.contains('\0');
}

QByteArray TItemIdList::MakeItem(TItemKind kind, const QByteArray& payload) {
    QByteArray item;
    item.reserve(payload.size() + 1);
    item.append(char(kind));
    item.append(payload);
    return item;
}

TItemIdList TItemIdList::FromBytes(const QByteArray& bytes, qsizetype* consumed) {
    TItemIdList list;
    qsizetype pos = 0;
    for (;;) {
        if (pos + 2 > bytes.size())
            throw EReadError();
        const int size = quint8(bytes[pos]) | (quint8(bytes[pos + 1]) << 8);
        if (size == 0)
            break;
        if (size < 3 || pos + size > bytes.size())
            throw EReadError();
        QByteArray item = bytes.mid(pos + 2, size - 2);
        if (!IsValidItem(item))
            throw EReadError();
        // An archive entry hangs below the archive's own file item or another entry: an entry
        // below anything else would name nothing, or a path the archive cannot vouch for. At the
        // start it is an entry relative to its archive folder (a selected item is stored so);
        // as an absolute identifier such a list names nothing and resolves to no path.
        if (TItemIdList::KindOf(item) == TItemKind::ArchiveEntry && !list.Items.isEmpty() &&
            KindOf(list.Items.last()) != TItemKind::Name &&
            KindOf(list.Items.last()) != TItemKind::ArchiveEntry)
            throw EReadError();
        if (TItemIdList::KindOf(item) == TItemKind::TrashedItem &&
            (list.Items.size() != 1 || KindOf(list.Items.first()) != TItemKind::Trash))
            throw EReadError();
        if (TItemIdList::KindOf(item) == TItemKind::Remote && !list.Items.isEmpty() &&
            (list.Items.size() != 1 || KindOf(list.Items.first()) != TItemKind::Computer))
            throw EReadError();
        // A search's results are a place of their own: nothing lies below them.
        if (!list.Items.isEmpty() && KindOf(list.Items.last()) == TItemKind::SearchResults)
            throw EReadError();
        if (!list.Items.isEmpty() && KindOf(list.Items.last()) == TItemKind::ArchiveEntry &&
            TItemIdList::KindOf(item) != TItemKind::ArchiveEntry)
            throw EReadError();
        list.Items.append(std::move(item));
        pos += size;
    }
    pos += 2;
    if (consumed)
        *consumed = pos;
    else if (pos != bytes.size())
        throw EReadError();
    return list;
}

QByteArray TItemIdList::ToBytes() const {
    QByteArray out;
    for (const QByteArray& item : Items) {
        const int size = int(item.size()) + 2;
        out.append(char(size & 0xFF));
        out.append(char((size >> 8) & 0xFF));
        out.append(item);
    }
    out.append(2, '\0');
    return out;
}

TItemIdList TItemIdList::Parent() const {
    TItemIdList p = *this;
    if (!p.Items.isEmpty())
        p.Items.removeLast();
    return p;
}

TItemIdList TItemIdList::Last() const {
    TItemIdList l;
    if (!Items.isEmpty())
        l.Items.append(Items.last());
    return l;
}

TItemIdList TItemIdList::Appended(const QByteArray& item) const {
    TItemIdList l = *this;
    l.Items.append(item);
    return l;
}

TItemIdList TItemIdList::Appended(const TItemIdList& relative) const {
    TItemIdList l = *this;
    l.Items.append(relative.Items);
    return l;
}

bool TItemIdList::IsAncestorOf(const TItemIdList& other) const {
    if (other.Items.size() < Items.size())
        return false;
    for (qsizetype i = 0; i < Items.size(); ++i)
        if (Items[i] != other.Items[i])
            return false;
    return true;
}
