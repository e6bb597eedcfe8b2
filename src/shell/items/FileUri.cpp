#include "shell/items/FileUri.h"

namespace {
// Unreserved characters, sub-delimiters, ":", "@" and the separator stay as they are.
const QByteArray KeepInUri = "/-._~!$&'()*+,;=:@";

// The digit's value, 0 to 15, in either case; any negative answer is read by the callers as a
// malformed escape.
int HexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

bool IsAsciiLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// RFC 3986: a letter, then letters, digits, "+", "-" or ".", up to the ":"; -1 when there is none.
qsizetype SchemeLength(const QByteArray& text) {
    if (text.isEmpty() || !IsAsciiLetter(text[0]))
        return -1;
    for (qsizetype i = 1; i < text.size(); ++i) {
        const char c = text[i];
        if (c == ':')
            return i;
        if (!IsAsciiLetter(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.')
            return -1;
    }
    // A run of scheme characters with no colon after it, such as "abc", is no URI either.
    return -1;
}

// Every "%" is followed by two hex digits.
bool EscapesWellFormed(const QByteArray& text) {
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] != '%')
            continue;
        // Both hex digits must exist: for "a%4", size 3, the "%" at 1 has 1 + 2 >= 3, so the text
        // is rejected.
        if (i + 2 >= text.size())
            return false;
        if (HexValue(text[i + 1]) < 0 || HexValue(text[i + 2]) < 0)
            return false;
        // Skips the two digits, so "%25" is one escape and its "2" and "5" are never looked at
        // again.
        i += 2;
    }
    return true;
}

// Keeps the scheme so that a caller can still tell which scheme the malformed address had.
TFileUri Invalid(const QByteArray& scheme) {
    TFileUri uri;
    uri.Kind = TFileUri::fuInvalid;
    uri.Scheme = scheme;
    return uri;
}
}  // namespace

// "/a%20b" decodes to "/a b"; any failure answers nothing at all, never a partly decoded path.
std::optional<QByteArray> DecodeUriPath(const QByteArray& encoded) {
    QByteArray decoded;
    decoded.reserve(encoded.size());
    for (qsizetype i = 0; i < encoded.size(); ++i) {
        const char c = encoded[i];
        if (c != '%') {
            decoded += c;
            continue;
        }
        if (i + 2 >= encoded.size())
            return std::nullopt;
        const int high = HexValue(encoded[i + 1]), low = HexValue(encoded[i + 2]);
        if (high < 0 || low < 0)
            return std::nullopt;
        // "%2F" gives high 2 and low 15, so 47, which is "/", and the whole path is refused.
        const char byte = char(high * 16 + low);
        // No name holds either: an escaped "/" would split a name in two, a NUL would cut the
        // path short at the system's boundary.
        if (byte == '/' || byte == '\0')
            return std::nullopt;
        decoded += byte;
        i += 2;
    }
    // A NUL that came in unescaped is refused as well, not only an escaped one.
    if (decoded.contains('\0'))
        return std::nullopt;
    return decoded;
}

TFileUri ParseFileUri(const QByteArray& text) {
    TFileUri uri;
    const qsizetype colon = SchemeLength(text);
    if (colon < 0)
        return uri;
    uri.Scheme = text.left(colon).toLower();
    // The escapes of the query and the fragment are checked too, before they are cut off below.
    if (!EscapesWellFormed(text))
        return Invalid(uri.Scheme);
    QByteArray rest = text.mid(colon + 1);
    // Neither the fragment nor the query names a file.
    if (const qsizetype fragment = rest.indexOf('#'); fragment >= 0)
        rest.truncate(fragment);
    if (const qsizetype query = rest.indexOf('?'); query >= 0)
        rest.truncate(query);
    QByteArray host;
    if (rest.startsWith("//")) {
        const qsizetype slash = rest.indexOf('/', 2);
        host = rest.mid(2, slash < 0 ? -1 : slash - 2);
        rest = slash < 0 ? QByteArray() : rest.mid(slash);
    }
    if (uri.Scheme != "file" || (!host.isEmpty() && host.toLower() != "localhost")) {
        uri.Kind = TFileUri::fuOther;
        return uri;
    }
    if (!rest.startsWith('/'))
        return Invalid(uri.Scheme);
    const std::optional<QByteArray> path = DecodeUriPath(rest);
    if (!path)
        return Invalid(uri.Scheme);
    uri.Kind = TFileUri::fuLocal;
    uri.Path = *path;
    return uri;
}

QByteArray PathFromFileUri(const QByteArray& uri) {
    const TFileUri parsed = ParseFileUri(uri);
    // Every kind other than fuLocal, fuOther, fuInvalid and fuNotUri alike, gives the empty path.
    return parsed.Kind == TFileUri::fuLocal ? parsed.Path : QByteArray();
}

QByteArray FileUriFromPath(const QByteArray& path) {
    return "file://" + path.toPercentEncoding(KeepInUri);
}
