// Feeds arbitrary bytes to the item identifier parser: it must either throw EReadError or give a
// list that writes back to the same bytes and names only well-formed items.
#include <cstdint>
#include <cstdlib>

#include "shell/items/ItemIdList.h"
#include "shell/items/Namespace.h"
#include "toolkit/base/Exceptions.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    try {
        const TItemIdList list = TItemIdList::FromBytes(bytes);
        if (list.ToBytes() != bytes)
            std::abort();
        for (const QByteArray& item : list.Items)
            if ((TItemIdList::KindOf(item) == TItemKind::Name ||
                 TItemIdList::KindOf(item) == TItemKind::ArchiveEntry) &&
                !TItemIdList::IsValidName(TItemIdList::PayloadOf(item)))
                std::abort();
        // Inside an archive, the inner path never climbs either.
        if (const auto inside = ArchiveOfPIDL(list))
            for (const QByteArray& part : inside->InnerPath.split('/'))
                if (part.isEmpty() || part == "." || part == "..")
                    std::abort();
        // Whatever path it names has no ".." in it.
        const QByteArray path = PathOfPIDL(list);
        if (path.contains("/../") || path.endsWith("/.."))
            std::abort();
    } catch (const EReadError&) {
    }
    qsizetype consumed = 0;
    try {
        TItemIdList::FromBytes(bytes, &consumed);
        if (consumed > bytes.size())
            std::abort();
    } catch (const EReadError&) {
    }
    return 0;
}
