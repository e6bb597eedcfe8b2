// The one reader of file:// URIs, as the command line, D-Bus, the clipboard, drops and the trash's
// restore information use it.
#include <gtest/gtest.h>

#include "shell/items/FileUri.h"

namespace {
// Indexes kinds by Kind, so it relies on the enum values running 0 to 3 in this order; used only
// in failure messages.
std::string Describe(const TFileUri& uri) {
    static const char* const kinds[] = {"local", "other", "invalid", "not a uri"};
    return std::string(kinds[uri.Kind]) + " '" + uri.Path.toStdString() + "'";
}

// Expected result for a local URI: kind local, scheme file and the decoded path.
TFileUri Local(const QByteArray& path) {
    TFileUri uri;
    uri.Kind = TFileUri::fuLocal;
    uri.Scheme = "file";
    uri.Path = path;
    return uri;
}

// Expected result with no path, for a refused or non-local URI.
TFileUri Of(TFileUri::TKind kind, const QByteArray& scheme) {
    TFileUri uri;
    uri.Kind = kind;
    uri.Scheme = scheme;
    return uri;
}

const TFileUri Invalid = Of(TFileUri::fuInvalid, "file");
}  // namespace

// Each row checks the whole parse result and also PathFromFileUri, which must give the same path,
// empty for every refused or non-local form.
TEST(FileUri, EveryEscapeFormDecodesOrIsRefused) {
    struct TCase {
        QByteArray Uri;
        TFileUri Expected;
    };
    // %25ZZ decodes to a literal %ZZ because %25 is the escape, while a bare %ZZ is refused; %2F
    // and %00 are refused since no name holds a slash or a NUL. Malformed escapes count even
    // inside a query or fragment, and the scheme and localhost match in any case.
    const TCase cases[] = {
        // Well formed escapes, upper and lower case hex alike.
        {"file:///a%20b", Local("/a b")},
        {"file:///caf%C3%A9", Local("/caf\xC3\xA9")},
        {"file:///caf%c3%a9", Local("/caf\xC3\xA9")},
        {"file:///caf%C3%a9", Local("/caf\xC3\xA9")},
        {"file:///%41%5a%7E%7e", Local("/AZ~~")},
        {"file:///100%25", Local("/100%")},
        {"file:///%25ZZ", Local("/%ZZ")},
        {"file:///x%23y%3Fz", Local("/x#y?z")},
        // Bytes that are no UTF-8, escaped or as they come.
        {"file:///caf%E9", Local("/caf\xE9")},
        {"file:///%FF%fe%80", Local("/\xFF\xFE\x80")},
        {"file:///raw\xFA\xFF", Local("/raw\xFA\xFF")},
        {"file:///raw\xC3\xA9 space", Local("/raw\xC3\xA9 space")},
        // Malformed escapes: no hex, one digit, a trailing "%", a sign, a second "%".
        {"file:///srv/x/%ZZ/SURPRISE", Invalid},
        {"file:///%G0", Invalid},
        {"file:///%0G", Invalid},
        {"file:///a%zz", Invalid},
        {"file:///a%4", Invalid},
        {"file:///a%", Invalid},
        {"file:///a%%41", Invalid},
        {"file:///a%-1", Invalid},
        {"file:///a% 1", Invalid},
        {"file:///a%\xC3\xA9", Invalid},
        {"file:///a?q=%ZZ", Invalid},
        {"file:///a#%G", Invalid},
        // Escapes of a byte no name holds.
        {"file:///srv%2Fx", Invalid},
        {"file:///srv%2fx", Invalid},
        {"file:///srv/a%2F..%2F..%2Fetc", Invalid},
        {"file:///%2F", Invalid},
        {"file:///etc/bad%00name", Invalid},
        {"file:///%00", Invalid},
        // The forms of the address itself.
        {"file:///", Local("/")},
        {"file://localhost/etc", Local("/etc")},
        {"file://LocalHost/etc", Local("/etc")},
        {"FILE:///etc", Local("/etc")},
        {"file:/etc", Local("/etc")},
        {"file:///x?query", Local("/x")},
        {"file:///x#fragment", Local("/x")},
        {"file://", Invalid},
        {"file:relative", Invalid},
        {"file://elsewhere/etc", Of(TFileUri::fuOther, "file")},
        {"file://elsewhere/%ZZ", Of(TFileUri::fuInvalid, "file")},
        {"sftp://host/home", Of(TFileUri::fuOther, "sftp")},
        {"smb://host/%G0", Of(TFileUri::fuInvalid, "smb")},
        {"trash:///", Of(TFileUri::fuOther, "trash")},
        {"/etc/passwd", TFileUri()},
        {"no scheme", TFileUri()},
        {"", TFileUri()},
    };
    for (const TCase& c : cases) {
        const TFileUri got = ParseFileUri(c.Uri);
        EXPECT_EQ(got, c.Expected) << c.Uri.toStdString() << " gave " << Describe(got);
        EXPECT_EQ(PathFromFileUri(c.Uri), c.Expected.Path) << c.Uri.toStdString();
    }
}

// Encoding and then parsing must give back the same bytes, and the encoded form may hold no space
// or control byte.
TEST(FileUri, PathsMakeTheRoundTripByteForByte) {
    const QByteArray paths[] = {"/",     "/a b",          "/100%",
                                "/#x?y", "/\x01\x7F\xFF", "/caf\xE9",
                                "/%41",  "/a/b/c",        "/\xC3\xA9t\xC3\xA9"};
    for (const QByteArray& path : paths) {
        const QByteArray uri = FileUriFromPath(path);
        for (char c : uri) EXPECT_GT(c, 0x20) << uri.toStdString();
        EXPECT_EQ(ParseFileUri(uri), Local(path)) << uri.toStdString();
    }
}

// DecodeUriPath decodes a bare path value, relative or absolute, and leaves # and ? as they are;
// malformed escapes, an escaped NUL or an escaped slash give nullopt.
TEST(FileUri, PathValuesDecodeAlone) {
    EXPECT_EQ(DecodeUriPath("/home/u/a%20b"), QByteArray("/home/u/a b"));
    EXPECT_EQ(DecodeUriPath("rel/x%e9"), QByteArray("rel/x\xE9"));
    EXPECT_EQ(DecodeUriPath("/a#b?c"), QByteArray("/a#b?c"));
    for (const char* bad : {"/a%ZZ", "/a%", "/a%4", "/a%00b", "/a%2Fb", "rel%2fx"})
        EXPECT_EQ(DecodeUriPath(bad), std::nullopt) << bad;
}
