/*
 * Keeps one process-wide table that maps case-folded text to 16-bit atoms, handed out in order
 * from 0xC000. The text first added for an atom is stored at index atom − 0xC000 in Names, and
 * GetAtomNameW reads it back from there.
 */
#include "Atoms.h"

#include <QHash>
#include <vector>

namespace {
// String atoms live in 0xC000..0xFFFF, as on the platform.
constexpr TAtom FirstAtom = 0xC000;
constexpr int MaxAtomLength = 255;

struct TAtomTable {
    std::vector<QString> Names;
    QHash<QString, TAtom> ByName;  // case-insensitive, keyed by the folded text
};

TAtomTable& Table() {
    static TAtomTable table;
    return table;
}
}  // namespace

TAtom AddAtomW(const QString& text) {
    if (text.isEmpty() || text.size() > MaxAtomLength)
        return 0;
    TAtomTable& t = Table();
    // Folding makes "Foo" and "FOO" the same atom; the stored name keeps the spelling first added.
    const QString key = text.toCaseFolded();
    auto it = t.ByName.constFind(key);
    if (it != t.ByName.constEnd())
        return *it;
    // At most 0x4000 names fit in 0xC000..0xFFFF; once the table is full, new text gets 0.
    if (t.Names.size() >= std::size_t(0x10000 - FirstAtom))
        return 0;
    const TAtom atom = TAtom(FirstAtom + t.Names.size());
    t.Names.push_back(text);
    t.ByName.insert(key, atom);
    return atom;
}

unsigned GetAtomNameW(TAtom atom, char16_t* buffer, int size) {
    TAtomTable& t = Table();
    if (atom < FirstAtom || std::size_t(atom - FirstAtom) >= t.Names.size() || size <= 0)
        return 0;
    const QString& name = t.Names[atom - FirstAtom];
    // One unit is kept for the terminator: a 5-character name in a buffer of size 4 copies 3 units
    // and answers 3.
    const int n = std::min<int>(name.size(), size - 1);
    for (int i = 0; i < n; ++i) buffer[i] = name[i].unicode();
    buffer[n] = 0;
    return unsigned(n);
}
