#pragma once
// File names are bytes. Names become text for the user to see and edit, and text becomes a name
// again, only through this codec, so that a name that is not valid UTF-8 keeps every byte it has.
//
// Decoding reads UTF-8 strictly (no overlong forms, no encoded surrogates, nothing above
// U+10FFFF, no truncated sequences); each byte that is not part of a valid sequence becomes the
// lone surrogate U+DC00 + byte (U+DC80..U+DCFF), which no valid UTF-8 can produce. Encoding maps
// those lone surrogates back to their bytes and everything else to UTF-8, so
// EncodeFileName(DecodeFileName(b)) == b for every byte string b.
#include <QByteArray>
#include <QString>

// Never loses a byte.
QString DecodeFileName(const QByteArray& bytes);
// The inverse of DecodeFileName. Lone surrogates U+DC80..U+DCFF give the bytes 0x80..0xFF; any
// other lone surrogate (text that no decoding made, and no keyboard types) gives U+FFFD's bytes.
QByteArray EncodeFileName(const QString& text);

// The decoded name as it is shown: every lone surrogate is drawn as U+FFFD, so that painting,
// fonts and text layout never meet an unpaired surrogate. Never used to reach the file.
QString FileNameForDisplay(const QString& decoded);
// True when the text holds an escaped byte (or any other lone surrogate).
bool HasEscapedBytes(const QString& decoded);
// FileNameForDisplay(DecodeFileName(bytes)): a name or path as a message or label shows it.
QString DisplayFileName(const QByteArray& bytes);
