#pragma once
// Matching file names against what the user typed to find them. Plain text matches anywhere in
// the name; a text holding "*", "?" or a closed "[...]" is a wildcard pattern for the whole name
// ("*" any run of characters, "?" one character, "[abc]", "[a-z]", "[!a-z]" or "[^a-z]" one
// character of a set; "[*]" matches a star itself).
//
// Names and patterns are compared as the sort's collation compares them at its first level, in
// the user's language: case and accents make no difference ("cafe" finds "Café", "CAFÉ" and a
// decomposed "cafe\u0301"), while letters the language tells apart stay apart (Swedish "a" does
// not find "ä"). Each character is compared by its own primary weights, so "ss" finds "ß". A
// name that is not valid UTF-8 is compared as it is shown, each bad byte as U+FFFD.
#include <QByteArrayView>
#include <QString>
#include <array>
#include <cstdint>
#include <span>
#include <unordered_map>
#include <vector>

struct UCollator;
struct UCollationElements;

// The primary weights of characters in the user's collation, cached. One per thread.
class TNameFolder {
public:
    TNameFolder();
    ~TNameFolder();
    TNameFolder(const TNameFolder&) = delete;
    TNameFolder& operator=(const TNameFolder&) = delete;

    // The weights of one code point (empty for one the collation ignores, such as a combining
    // accent).
    std::span<const std::uint32_t> Weights(char32_t c);

    // One character of a name: its code point and where its weights lie in UnitWeights.
    struct TUnit {
        char32_t Code;
        std::uint32_t Begin;
        std::uint32_t Count;
    };
    // Decodes a raw name into UnitWeights, the weights of its characters one after another, and
    // (when units is set) into Units, the characters that carry weights. Characters without
    // weights are left out of both.
    void Split(QByteArrayView rawName, bool units);
    std::vector<TUnit> Units;
    std::vector<std::uint32_t> UnitWeights;

    // Names of plain ASCII (nearly all) are matched a byte at a time: each ASCII character stands
    // for its class, the lowest ASCII character with the same weights ('a' for 'A'). A character
    // with no weights is left out; one with several sends the name down the general way.
    static constexpr std::uint8_t NoWeights = 0xFF;
    static constexpr std::uint8_t SeveralWeights = 0xFE;
    std::uint8_t AsciiClass(unsigned char c) const { return Classes[c]; }

private:
    struct TSpan {
        std::uint32_t Begin = 0;
        std::uint32_t Count = 0;
    };
    TSpan Compute(char32_t c);

    UCollator* Collator = nullptr;
    UCollationElements* Elements = nullptr;
    std::vector<std::uint32_t> Pool;
    std::array<TSpan, 128> Ascii{};
    std::array<std::uint8_t, 128> Classes{};
    std::unordered_map<char32_t, TSpan> Others;
};

class TNamePattern {
public:
    TNamePattern() = default;  // matches every name
    TNamePattern(const QString& text, TNameFolder& folder);

    bool IsWildcard() const { return Wildcard; }
    bool MatchesEverything() const { return Everything; }
    // Any thread, each with a folder of its own.
    bool Matches(QByteArrayView rawName, TNameFolder& folder) const;

private:
    enum class TKind : std::uint8_t { Literal, AnyOne, AnyRun, Set };
    struct TElement {
        TKind Kind = TKind::Literal;
        bool Negated = false;     // Set: matches a character outside it
        std::uint32_t Begin = 0;  // Literal: weights; Set: first item
        std::uint32_t Count = 0;
    };
    // An item of a set: a character (Low == High) or a range, each as weights in Weights.
    struct TSetItem {
        std::uint32_t LowBegin, LowCount, HighBegin, HighCount;
    };
    bool MatchPlain(const std::vector<std::uint32_t>& weights) const;
    bool MatchWildcard(const TNameFolder& folder) const;
    bool UnitMatches(const TElement& e, const std::uint32_t* w, std::uint32_t count) const;
    // The pattern in ASCII classes, for names of plain ASCII.
    void CompileAscii(TNameFolder& folder);
    bool MatchAscii(const std::uint8_t* name, std::size_t n) const;

    // ASCII names: never a match (the pattern needs a character no ASCII one equals), or the
    // plain text as classes, or per wildcard element its class (Literal) or set of classes.
    bool AsciiNever = false;
    std::vector<std::uint8_t> AsciiText;
    std::vector<std::uint32_t> AsciiLiterals;
    std::vector<std::array<bool, 128>> AsciiSets;

    bool Wildcard = false;
    bool Everything = true;
    std::vector<std::uint32_t> Weights;  // plain text: the weights of the whole text
    std::vector<TElement> Elements;      // wildcard pattern
    std::vector<TSetItem> SetItems;
};
