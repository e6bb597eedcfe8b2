/*
 * Stores a set of enumeration values as the bits of one 64-bit word, bit n standing for the value
 * whose underlying number is n. Membership, union, difference and comparison are therefore single
 * bit operations. FromBits and ToBits convert to and from the raw word.
 */
#pragma once
// A set of enumeration values kept as bits, in the enumeration's declaration order.
#include <cstdint>
#include <initializer_list>

template <typename E>
class TSet {
public:
    constexpr TSet() = default;
    constexpr TSet(std::initializer_list<E> values) {
        for (E v : values) Bits |= Bit(v);
    }
    static constexpr TSet FromBits(std::uint64_t bits) {
        TSet s;
        s.Bits = bits;
        return s;
    }
    constexpr bool Contains(E v) const { return (Bits & Bit(v)) != 0; }
    constexpr void Include(E v) { Bits |= Bit(v); }
    constexpr void Exclude(E v) { Bits &= ~Bit(v); }
    constexpr std::uint64_t ToBits() const { return Bits; }
    constexpr bool Empty() const { return Bits == 0; }
    constexpr bool operator==(const TSet&) const = default;
    constexpr TSet operator+(TSet o) const { return FromBits(Bits | o.Bits); }
    // Difference clears the other set's bits: {A,B} − {B,C} is {A}.
    constexpr TSet operator-(TSet o) const { return FromBits(Bits & ~o.Bits); }

private:
    // Values must convert to 0..63, because a shift by 64 or more is undefined. E.g. the value 2
    // gives the word 0b100.
    static constexpr std::uint64_t Bit(E v) { return std::uint64_t{1} << static_cast<unsigned>(v); }
    std::uint64_t Bits = 0;
};
