/*
 * Converts item lists to and from the length-prefixed binary form, and derives new lists (parent,
 * last item, appended) as copies, leaving the original unchanged.
 */
#include "ItemIdList.h"

#include "toolkit/Exceptions.h"

TItemIdList TItemIdList::FromBytes(const QByteArray& bytes) {
    TItemIdList list;
    qsizetype pos = 0;
    for (;;) {
        if (pos + 2 > bytes.size()) throw EReadError();
        // The count is little-endian and includes its own two bytes. For example, 05 00 'a' 'b'
        // 'c' is the item "abc", and pos then advances by 5.
        const int size = quint8(bytes[pos]) | (quint8(bytes[pos + 1]) << 8);
        if (size == 0) break;
        // A count of 1 cannot cover its own prefix, so it is rejected. An item that runs past the
        // end is rejected too, and so is input without the zero terminator (checked above).
        if (size < 2 || pos + size > bytes.size()) throw EReadError();
        list.Items.append(bytes.mid(pos + 2, size - 2));
        pos += size;
    }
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
    // The parent of the empty list (the desktop) stays empty.
    if (!p.Items.isEmpty()) p.Items.removeLast();
    return p;
}

TItemIdList TItemIdList::Last() const {
    TItemIdList l;
    if (!Items.isEmpty()) l.Items.append(Items.last());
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
