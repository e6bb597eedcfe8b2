#pragma once
// file:// URIs, the one reader of them for every way one reaches the program: the command line,
// D-Bus requests, the clipboard, drops and the Path values of .trashinfo files. Paths are raw
// bytes; a URI carries the bytes outside the unreserved set percent-encoded, so a name that is
// not UTF-8 survives the round trip.
//
// A URI is taken only when it is well formed: every "%" starts an escape of two hex digits
// (either case). An escaped "/" or NUL, which no file name holds, makes the URI name no file.
// Bytes that are not escaped stay as they are, ASCII or not.
#include <QByteArray>
#include <optional>

struct TFileUri {
    enum TKind {
        fuLocal,    // a file:// URI of this machine (empty host or "localhost"): Path
        fuOther,    // well formed, but another scheme or another host: no local path
        fuInvalid,  // not a valid address: a malformed escape, an encoded "/" or NUL, no path
        fuNotUri,   // no "scheme:" in front
    };
    TKind Kind = fuNotUri;
    QByteArray Scheme;  // lower case
    QByteArray Path;    // fuLocal: absolute, decoded, as the URI gives it (not cleaned)

    bool operator==(const TFileUri&) const = default;
};

// Reads any URI (a query and a fragment name no file and are left out).
TFileUri ParseFileUri(const QByteArray& uri);
// The local path a file:// URI names; empty for anything else.
QByteArray PathFromFileUri(const QByteArray& uri);
// Percent-decodes a path as a URI or a .trashinfo Path value carries it: nothing when an escape is
// malformed or decodes to "/" or NUL.
std::optional<QByteArray> DecodeUriPath(const QByteArray& encoded);
// "file:///a%20b" for "/a b": every byte outside the unreserved set, the sub-delimiters, ":", "@"
// and "/" is escaped.
QByteArray FileUriFromPath(const QByteArray& path);
