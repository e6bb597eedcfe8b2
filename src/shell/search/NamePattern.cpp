/*
 * Matches raw file names against typed text by comparing a collator's primary weights, so letters
 * differing only in case or accent compare equal. TNameFolder turns characters into weights and
 * caches them in one pool: ASCII at construction, others on first use. It also splits a name into
 * weights per code point, and its caches change as it is used. TNamePattern compiles the text
 * once, either as plain text found anywhere in the name's weights or, when it holds *, ? or a
 * closed [set], as elements that must cover the whole name. Short names of single-weight ASCII
 * characters are matched on class bytes without decoding.
 */
#include "NamePattern.h"

#include <unicode/ucol.h>
#include <unicode/ucoleitr.h>
#include <algorithm>

#include "shell/items/CollationKey.h"

namespace {
constexpr char32_t Replacement = 0xFFFD;

// The code point at s[i] (advancing i), decoded strictly; each byte that starts no valid sequence
// is one U+FFFD, as the name is shown.
char32_t NextCodePoint(const unsigned char* s, qsizetype len, qsizetype& i) {
    const unsigned char c = s[i];
    if (c < 0x80) {
        ++i;
        return c;
    }
    int extra = 0;
    char32_t cp = 0;
    // 0xC0 and 0xC1 would only give overlong forms, so they are refused here.
    if ((c & 0xE0) == 0xC0 && c >= 0xC2) {
        cp = c & 0x1F;
        extra = 1;
    } else if ((c & 0xF0) == 0xE0) {
        cp = c & 0x0F;
        extra = 2;
    } else if ((c & 0xF8) == 0xF0 && c <= 0xF4) {
        cp = c & 0x07;
        extra = 3;
    } else {
        ++i;
        return Replacement;
    }
    // Example: at i = 1 of a 3-byte name, a 3-byte lead needs s[3], which lies past the end, so it
    // becomes U+FFFD.
    if (i + extra >= len) {
        ++i;
        return Replacement;
    }
    // On a bad byte only the lead is consumed, so the byte that broke the sequence is decoded
    // afresh.
    for (int k = 1; k <= extra; ++k) {
        const unsigned char cc = s[i + k];
        if ((cc & 0xC0) != 0x80) {
            ++i;
            return Replacement;
        }
        cp = (cp << 6) | (cc & 0x3F);
    }
    const char32_t min = extra == 1 ? 0x80 : extra == 2 ? 0x800 : 0x10000;
    // Overlong forms, code points beyond Unicode and encoded surrogates become U+FFFD as well.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        ++i;
        return Replacement;
    }
    i += extra + 1;
    return cp;
}

// The code points of typed text; a lone surrogate counts as U+FFFD.
std::vector<char32_t> CodePoints(const QString& text) {
    std::vector<char32_t> out;
    out.reserve(std::size_t(text.size()));
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t u = text[i].unicode();
        if (QChar::isHighSurrogate(u) && i + 1 < text.size() &&
            QChar::isLowSurrogate(text[i + 1].unicode())) {
            out.push_back(QChar::surrogateToUcs4(u, text[i + 1].unicode()));
            ++i;
        } else if (QChar::isSurrogate(u)) {
            out.push_back(Replacement);
        } else {
            out.push_back(u);
        }
    }
    return out;
}

// Text counts as a pattern only when it holds * or ?, or a [ with a ] after it; "a[b" is searched
// as plain text.
bool IsWildcardText(const std::vector<char32_t>& cps) {
    for (std::size_t i = 0; i < cps.size(); ++i) {
        if (cps[i] == '*' || cps[i] == '?')
            return true;
        if (cps[i] == '[') {
            std::size_t j = i + 1;
            if (j < cps.size() && (cps[j] == '!' || cps[j] == '^'))
                ++j;
            // A "]" right after the opening (or its negation) is a member, not the end.
            if (j < cps.size() && cps[j] == ']')
                ++j;
            for (; j < cps.size(); ++j)
                if (cps[j] == ']')
                    return true;
        }
    }
    return false;
}
}  // namespace

// Opens a collator for the locale the collation keys use, falling back to en_US. Its strength is
// set to primary, and only primary weights are read below.
TNameFolder::TNameFolder() {
    UErrorCode status = U_ZERO_ERROR;
    Collator = ucol_open(TCollationKeyMaker::CollationLocale().constData(), &status);
    if (U_FAILURE(status) || !Collator) {
        status = U_ZERO_ERROR;
        Collator = ucol_open("en_US", &status);
    }
    if (Collator) {
        status = U_ZERO_ERROR;
        ucol_setAttribute(Collator, UCOL_STRENGTH, UCOL_PRIMARY, &status);
        status = U_ZERO_ERROR;
        const UChar none = 0;
        // The iterator is opened on empty text and given each character in Compute. Without it,
        // Compute falls back to code points.
        Elements = ucol_openElements(Collator, &none, 0, &status);
        if (U_FAILURE(status))
            Elements = nullptr;
    }
    // Each ASCII character with exactly one weight gets the smallest ASCII code sharing that
    // weight as its class. 'a' shares its primary weight with 'A', so both get 65. NoWeights and
    // SeveralWeights mark characters with no weight or with more than one.
    for (char32_t c = 0; c < 128; ++c) {
        Ascii[c] = Compute(c);
        const TSpan span = Ascii[c];
        if (span.Count == 0) {
            Classes[c] = NoWeights;
            continue;
        }
        if (span.Count > 1) {
            Classes[c] = SeveralWeights;
            continue;
        }
        Classes[c] = std::uint8_t(c);
        for (char32_t d = 0; d < c; ++d)
            if (Ascii[d].Count == 1 && Pool[Ascii[d].Begin] == Pool[span.Begin]) {
                Classes[c] = std::uint8_t(d);
                break;
            }
    }
}

TNameFolder::~TNameFolder() {
    if (Elements)
        ucol_closeElements(Elements);
    if (Collator)
        ucol_close(Collator);
}

// Appends c's primary weights to Pool and answers where they lie. A failed setText answers an
// empty span, so c then has no weights. Each weight holds a 16-bit primary in its high half and a
// continuation's primary in its low half.
TNameFolder::TSpan TNameFolder::Compute(char32_t c) {
    TSpan span;
    span.Begin = std::uint32_t(Pool.size());
    if (!Elements) {
        // No collation at all: the code point itself, ASCII letters folded.
        Pool.push_back(c >= 'A' && c <= 'Z' ? c + 32 : c);
        span.Count = 1;
        return span;
    }
    UChar units[2];
    int32_t n = 0;
    if (c >= 0x10000) {
        // UTF-16 surrogate pair: U+1F600 gives 0xF600 after the subtraction, so D83D and DE00.
        units[n++] = UChar(0xD800 + ((c - 0x10000) >> 10));
        units[n++] = UChar(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
        units[n++] = UChar(c);
    }
    UErrorCode status = U_ZERO_ERROR;
    ucol_setText(Elements, units, n, &status);
    if (U_FAILURE(status))
        return span;
    bool lastHadPrimary = false;
    for (;;) {
        status = U_ZERO_ERROR;
        const int32_t e = ucol_next(Elements, &status);
        if (e == UCOL_NULLORDER || U_FAILURE(status))
            break;
        const auto primary = std::uint32_t(ucol_primaryOrder(e));
        // A long primary comes in two halves; the second carries the continuation mark.
        if ((e & 0xC0) == 0xC0) {
            // A continuation whose first half had no primary is dropped with it.
            if (lastHadPrimary)
                Pool.back() |= primary;
        } else {
            // Elements with a zero primary, ignorable at this strength, add no weight.
            lastHadPrimary = primary != 0;
            if (lastHadPrimary) {
                Pool.push_back(primary << 16);
                ++span.Count;
            }
        }
    }
    return span;
}

// The span points into Pool and holds only until an uncached character is computed, since Pool may
// then reallocate; callers copy it or use it at once.
std::span<const std::uint32_t> TNameFolder::Weights(char32_t c) {
    TSpan span;
    if (c < 128) {
        span = Ascii[c];
    } else {
        const auto found = Others.find(c);
        if (found != Others.end()) {
            span = found->second;
        } else {
            span = Compute(c);
            Others.emplace(c, span);
        }
    }
    return std::span<const std::uint32_t>(Pool.data() + span.Begin, span.Count);
}

// UnitWeights gets every weight of the name in order. With units set, Units also records each code
// point with its slice of UnitWeights. Characters without weights leave no unit, so ? never stands
// for one.
void TNameFolder::Split(QByteArrayView rawName, bool units) {
    Units.clear();
    UnitWeights.clear();
    const auto* s = reinterpret_cast<const unsigned char*>(rawName.data());
    const qsizetype len = rawName.size();
    for (qsizetype i = 0; i < len;) {
        const char32_t c = NextCodePoint(s, len, i);
        const std::span<const std::uint32_t> w = Weights(c);
        if (w.empty())
            continue;
        if (units)
            Units.push_back({c, std::uint32_t(UnitWeights.size()), std::uint32_t(w.size())});
        UnitWeights.insert(UnitWeights.end(), w.begin(), w.end());
    }
}

// Weights gathers every weight the pattern needs; elements and set items refer to slices of it by
// begin and count.
TNamePattern::TNamePattern(const QString& text, TNameFolder& folder) {
    const std::vector<char32_t> cps = CodePoints(text);
    Wildcard = IsWildcardText(cps);
    auto addWeights = [&](char32_t c, std::uint32_t& begin, std::uint32_t& count) {
        const std::span<const std::uint32_t> w = folder.Weights(c);
        begin = std::uint32_t(Weights.size());
        count = std::uint32_t(w.size());
        Weights.insert(Weights.end(), w.begin(), w.end());
    };
    if (!Wildcard) {
        std::uint32_t begin = 0, count = 0;
        // Plain text is the weights of all its characters in a row. Everything is set when there
        // are none, as with empty text.
        for (const char32_t c : cps) addWeights(c, begin, count);
        Everything = Weights.empty();
        CompileAscii(folder);
        return;
    }
    Everything = false;
    for (std::size_t i = 0; i < cps.size(); ++i) {
        const char32_t c = cps[i];
        TElement e;
        if (c == '*') {
            // Runs of * collapse into one.
            if (!Elements.empty() && Elements.back().Kind == TKind::AnyRun)
                continue;
            e.Kind = TKind::AnyRun;
            Elements.push_back(e);
            continue;
        }
        if (c == '?') {
            e.Kind = TKind::AnyOne;
            Elements.push_back(e);
            continue;
        }
        if (c == '[') {
            std::size_t j = i + 1;
            TElement set;
            set.Kind = TKind::Set;
            if (j < cps.size() && (cps[j] == '!' || cps[j] == '^')) {
                set.Negated = true;
                ++j;
            }
            set.Begin = std::uint32_t(SetItems.size());
            bool closed = false;
            // A ] right after the opening is a member. "a-z" is a range from a to z, and a -
            // before ] is a member, so "[a-]" holds a and -.
            for (bool first = true; j < cps.size(); first = false) {
                if (cps[j] == ']' && !first) {
                    closed = true;
                    break;
                }
                const char32_t low = cps[j];
                char32_t high = low;
                if (j + 2 < cps.size() && cps[j + 1] == '-' && cps[j + 2] != ']') {
                    high = cps[j + 2];
                    j += 3;
                } else {
                    j += 1;
                }
                TSetItem item{};
                addWeights(low, item.LowBegin, item.LowCount);
                addWeights(high, item.HighBegin, item.HighCount);
                // An item with a weightless end is left out.
                if (item.LowCount > 0 && item.HighCount > 0)
                    SetItems.push_back(item);
            }
            if (closed) {
                set.Count = std::uint32_t(SetItems.size()) - set.Begin;
                Elements.push_back(set);
                // j stands on the ], which the loop's ++i then passes.
                i = j;
                continue;
            }
            // No closing bracket: a plain "[".
            SetItems.resize(set.Begin);
        }
        // Any other character, or a [ that starts no set, is a literal. A weightless one is
        // dropped, as Split drops such characters from names.
        e.Kind = TKind::Literal;
        addWeights(c, e.Begin, e.Count);
        if (e.Count > 0)
            Elements.push_back(e);
    }
    // Only a lone * matches everything; "**" has already collapsed to one.
    Everything = Elements.size() == 1 && Elements[0].Kind == TKind::AnyRun;
    CompileAscii(folder);
}

// Turns the pattern into class numbers from TNameFolder's ASCII table, so MatchAscii compares
// bytes.
void TNamePattern::CompileAscii(TNameFolder& folder) {
    // The class of an ASCII character with exactly these weights, or -1.
    auto classOf = [&](const std::uint32_t* w, std::uint32_t count) {
        // Only a class's own representative is tried, the code whose class is itself.
        if (count != 1)
            return -1;
        for (unsigned char c = 0; c < 128; ++c) {
            const std::uint8_t k = folder.AsciiClass(c);
            if (k == c && folder.Weights(c).size() == 1 && folder.Weights(c)[0] == w[0])
                return int(k);
        }
        return -1;
    };
    if (!Wildcard) {
        for (const std::uint32_t w : Weights) {
            const int k = classOf(&w, 1);
            if (k < 0) {
                // A weight that is no single ASCII character's weight can never appear among an
                // all-ASCII name's weights, so such names are refused at once.
                AsciiNever = true;
                return;
            }
            AsciiText.push_back(std::uint8_t(k));
        }
        return;
    }
    // Per element: a literal's class, or for a set its index in AsciiSets.
    AsciiLiterals.assign(Elements.size(), 0);
    for (std::size_t i = 0; i < Elements.size(); ++i) {
        const TElement& e = Elements[i];
        if (e.Kind == TKind::Literal) {
            const int k = classOf(Weights.data() + e.Begin, e.Count);
            if (k < 0) {
                AsciiNever = true;
                return;
            }
            AsciiLiterals[i] = std::uint8_t(k);
        } else if (e.Kind == TKind::Set) {
            // Only representative codes are tested, as names reach MatchAscii already mapped to
            // them.
            std::array<bool, 128> members{};
            for (unsigned char c = 0; c < 128; ++c) {
                const std::span<const std::uint32_t> w = folder.Weights(c);
                if (folder.AsciiClass(c) == c)
                    members[c] = UnitMatches(e, w.data(), std::uint32_t(w.size()));
            }
            AsciiLiterals[i] = std::uint32_t(AsciiSets.size());
            AsciiSets.push_back(members);
        }
    }
}

bool TNamePattern::MatchAscii(const std::uint8_t* name, std::size_t n) const {
    if (AsciiNever)
        return false;
    // Plain text is found anywhere in the name's classes.
    if (!Wildcard) {
        const std::size_t m = AsciiText.size();
        return m <= n &&
               std::search(name, name + n, AsciiText.begin(), AsciiText.end()) != name + n;
    }
    auto matches = [&](std::size_t p, std::uint8_t c) {
        switch (Elements[p].Kind) {
            case TKind::Literal:
                return AsciiLiterals[p] == c;
            case TKind::AnyOne:
                return true;
            case TKind::Set:
                return AsciiSets[AsciiLiterals[p]][c];
            case TKind::AnyRun:
                break;
        }
        return false;
    };
    // Greedy matching that returns to the last * on a mismatch, where the * swallows one more
    // unit. Example "*b" on "abb": a fails and * takes it; b matches, but the pattern ends before
    // the name, so * takes two and the last b matches.
    std::size_t p = 0, u = 0;
    std::size_t starP = SIZE_MAX, starU = 0;
    while (u < n) {
        if (p < Elements.size() && Elements[p].Kind == TKind::AnyRun) {
            starP = p++;
            starU = u;
            continue;
        }
        if (p < Elements.size() && matches(p, name[u])) {
            ++p;
            ++u;
            continue;
        }
        if (starP == SIZE_MAX)
            return false;
        p = starP + 1;
        u = ++starU;
    }
    while (p < Elements.size() && Elements[p].Kind == TKind::AnyRun) ++p;
    return p == Elements.size();
}

bool TNamePattern::Matches(QByteArrayView rawName, TNameFolder& folder) const {
    if (Everything)
        return true;
    std::uint8_t classes[256];
    // Each byte becomes its class, and weightless ones vanish as in Split. A byte of 0x80 or more,
    // or a character with several weights, needs the full path, and longer names always take it.
    if (rawName.size() <= qsizetype(sizeof classes)) {
        std::size_t n = 0;
        bool ascii = true;
        for (const char ch : rawName) {
            const auto c = static_cast<unsigned char>(ch);
            const std::uint8_t k = c < 0x80 ? folder.AsciiClass(c) : TNameFolder::SeveralWeights;
            if (k == TNameFolder::SeveralWeights) {
                ascii = false;
                break;
            }
            if (k != TNameFolder::NoWeights)
                classes[n++] = k;
        }
        if (ascii)
            return MatchAscii(classes, n);
    }
    // Units are only needed by the wildcard matcher.
    folder.Split(rawName, Wildcard);
    return Wildcard ? MatchWildcard(folder) : MatchPlain(folder.UnitWeights);
}

// Weights are matched without character bounds, so plain text may match part of a character that
// has several weights.
bool TNamePattern::MatchPlain(const std::vector<std::uint32_t>& weights) const {
    return std::search(weights.begin(), weights.end(), Weights.begin(), Weights.end()) !=
           weights.end();
}

bool TNamePattern::UnitMatches(const TElement& e, const std::uint32_t* w,
                               std::uint32_t count) const {
    const std::uint32_t* wEnd = w + count;
    switch (e.Kind) {
        case TKind::AnyOne:
            return true;
        case TKind::AnyRun:
            return false;
        case TKind::Literal:
            // A literal needs the unit's whole list of weights, no more and no fewer.
            return std::equal(w, wEnd, Weights.data() + e.Begin,
                              Weights.data() + e.Begin + e.Count);
        case TKind::Set:
            break;
    }
    bool inSet = false;
    // Stops at the first item holding w.
    for (std::uint32_t k = e.Begin; k < e.Begin + e.Count && !inSet; ++k) {
        const TSetItem& item = SetItems[k];
        const std::uint32_t* low = Weights.data() + item.LowBegin;
        const std::uint32_t* high = Weights.data() + item.HighBegin;
        // Within [low, high] in the collation's order.
        inSet = !std::lexicographical_compare(w, wEnd, low, low + item.LowCount) &&
                !std::lexicographical_compare(high, high + item.HighCount, w, wEnd);
    }
    // A negated set matches one unit that lies outside every item.
    return inSet != e.Negated;
}

// Uses the same backtracking walk as MatchAscii, over the units Split made. A set or ? takes one
// code point's weights as its unit.
bool TNamePattern::MatchWildcard(const TNameFolder& folder) const {
    const std::vector<TNameFolder::TUnit>& units = folder.Units;
    std::size_t p = 0, u = 0;
    std::size_t starP = SIZE_MAX, starU = 0;
    while (u < units.size()) {
        if (p < Elements.size() && Elements[p].Kind == TKind::AnyRun) {
            starP = p++;
            starU = u;
            continue;
        }
        if (p < Elements.size() &&
            UnitMatches(Elements[p], folder.UnitWeights.data() + units[u].Begin, units[u].Count)) {
            ++p;
            ++u;
            continue;
        }
        if (starP == SIZE_MAX)
            return false;
        p = starP + 1;
        u = ++starU;
    }
    while (p < Elements.size() && Elements[p].Kind == TKind::AnyRun) ++p;
    return p == Elements.size();
}
