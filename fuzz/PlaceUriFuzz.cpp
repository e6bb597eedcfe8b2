// Places handed in from outside: command-line arguments and URIs from other programs (the
// command line, D-Bus requests) through the one URI reader.
#include <cstddef>
#include <cstdint>

#include "navigation/Places.h"
#include "shell/items/FileUri.h"

namespace {
bool IsHex(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Any "%" in the text that does not start two hex digits.
bool HasMalformedEscape(const QByteArray& text) {
    for (qsizetype i = 0; i < text.size(); ++i)
        if (text[i] == '%' && (i + 2 >= text.size() || !IsHex(text[i + 1]) || !IsHex(text[i + 2])))
            return true;
    return false;
}

void CheckPlace(const TPlace& place) {
    if (place.Kind != TPlace::pkPath)
        return;
    // A clean absolute path without NUL, and its URI names it again byte for byte.
    if (!place.Path.startsWith('/') || place.Path.contains('\0') ||
        CleanAbsolutePath(place.Path) != place.Path)
        __builtin_trap();
    if (PlaceFromUri(UriOfPlace(place).toUtf8()) != place)
        __builtin_trap();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const TPlace place = PlaceFromUri(bytes);
    CheckPlace(place);
    const TFileUri uri = ParseFileUri(bytes);
    // A malformed escape anywhere in a URI makes it no valid address.
    if (uri.Kind != TFileUri::fuNotUri && HasMalformedEscape(bytes) &&
        (uri.Kind != TFileUri::fuInvalid || place.Kind != TPlace::pkInvalid))
        __builtin_trap();
    if (uri.Kind == TFileUri::fuLocal) {
        // A local path never holds a byte that no name holds, nor a NUL.
        if (!uri.Path.startsWith('/') || uri.Path.contains('\0') || place.Kind != TPlace::pkPath ||
            PathFromFileUri(FileUriFromPath(uri.Path)) != uri.Path)
            __builtin_trap();
        qsizetype end = bytes.size();
        for (char stop : {'?', '#'})
            if (const qsizetype at = bytes.indexOf(stop); at >= 0 && at < end)
                end = at;
        if (bytes.left(end).toLower().contains("%2f") || bytes.left(end).contains("%00"))
            __builtin_trap();  // an escaped "/" or NUL was taken into a name
    }
    if (const auto decoded = DecodeUriPath(bytes))
        if (decoded->contains('\0') || HasMalformedEscape(bytes))
            __builtin_trap();
    CheckPlace(PlaceFromArgument(bytes, "/work/here", "/home/me"));
    return 0;
}
