#pragma once
// The process's local atom table: a text is stored once and named by a 16-bit atom.
#include <QString>
#include <cstdint>

using TAtom = std::uint16_t;

// Answers 0 for an empty text or one longer than 255 characters, as the platform's table does.
TAtom AddAtomW(const QString& text);
// Copies the atom's text, terminated, into buffer (size in UTF-16 units); answers the number of
// units copied without the terminator, 0 when the atom is unknown (buffer left untouched).
unsigned GetAtomNameW(TAtom atom, char16_t* buffer, int size);
