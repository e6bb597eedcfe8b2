// Places handed in from outside: command-line arguments and URIs as raw paths, and back.
#include <gtest/gtest.h>

#include <pwd.h>
#include <QFile>

#include "navigation/places/Places.h"
#include "shell/items/RawPaths.h"
#include "support/TempDir.h"

namespace {
TPlace Path(const QByteArray& path) {
    TPlace p;
    p.Kind = TPlace::pkPath;
    p.Path = path;
    return p;
}
TPlace Trash() {
    TPlace p;
    p.Kind = TPlace::pkTrash;
    return p;
}
TPlace Remote(const QByteArray& uri) {
    TPlace p;
    p.Kind = TPlace::pkRemote;
    p.Path = uri;
    return p;
}
TPlace Unsupported(const QString& given) {
    TPlace p;
    p.Kind = TPlace::pkUnsupported;
    p.Given = given;
    return p;
}
TPlace Invalid(const QString& given) {
    TPlace p = Unsupported(given);
    p.Kind = TPlace::pkInvalid;
    return p;
}

std::string Describe(const TPlace& p) {
    return std::to_string(p.Kind) + " [" + p.Path.toStdString() + "] [" + p.Given.toStdString() +
           "]";
}
}  // namespace

TEST(Places, ArgumentsResolveAgainstTheWorkingFolderAndHome) {
    struct TCase {
        QByteArray Argument;
        TPlace Expected;
    };
    const TCase cases[] = {
        {"/srv/music", Path("/srv/music")},
        {"/srv//music/./", Path("/srv/music")},
        {"/srv/music/../photos", Path("/srv/photos")},
        {"/..", Path("/")},
        {"Music", Path("/work/here/Music")},
        {"./Music/../Pictures/photo.jpg", Path("/work/here/Pictures/photo.jpg")},
        {"..", Path("/work")},
        {".", Path("/work/here")},
        {"~", Path("/home/me")},
        {"~/", Path("/home/me")},
        {"~/Music", Path("/home/me/Music")},
        {"~no-such-user-here/x", Path("/work/here/~no-such-user-here/x")},
        {"caf\xE9", Path("/work/here/caf\xE9")},
        {"file:///srv/a%20b", Path("/srv/a b")},
        {"file:///srv/caf%E9", Path("/srv/caf\xE9")},
        {"trash:///", Trash()},
        {"smb://server/share", Remote("smb://server/share")},
        {"http://server/share", Unsupported(QStringLiteral("http://server/share"))},
        {"file:///srv/x/%ZZ/SURPRISE", Invalid(QStringLiteral("file:///srv/x/%ZZ/SURPRISE"))},
        {"", Unsupported(QString())},
    };
    for (const TCase& c : cases) {
        const TPlace place = PlaceFromArgument(c.Argument, "/work/here", "/home/me");
        EXPECT_EQ(place, c.Expected) << c.Argument.toStdString() << " gave " << Describe(place);
    }
}

TEST(Places, AnExistingRelativeNameThatLooksLikeAUriIsTheFile) {
    TTempDir dir;
    dir.MakeFile(QStringLiteral("notes:today"));
    const QByteArray folder = QFile::encodeName(dir.Path());
    EXPECT_EQ(PlaceFromArgument("notes:today", folder, "/home/me"), Path(folder + "/notes:today"));
    EXPECT_EQ(PlaceFromArgument("notes:tomorrow", folder, "/home/me").Kind, TPlace::pkUnsupported);
}

TEST(Places, UserHomeByName) {
    // root's entry exists on every system this runs on.
    const struct passwd* root = ::getpwnam("root");
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(PlaceFromArgument("~root/x", "/work", "/home/me"),
              Path(CleanAbsolutePath(QByteArray(root->pw_dir) + "/x")));
}

TEST(Places, Uris) {
    struct TCase {
        QByteArray Uri;
        TPlace Expected;
    };
    const TCase cases[] = {
        {"file:///", Path("/")},
        {"file:///home/me/My%20Music", Path("/home/me/My Music")},
        {"file:///home/me/%C3%A9t%C3%A9", Path("/home/me/\xC3\xA9t\xC3\xA9")},
        {"file:///home/me/caf%E9.txt", Path("/home/me/caf\xE9.txt")},
        {"file://localhost/etc", Path("/etc")},
        {"FILE:///etc", Path("/etc")},
        {"file:/etc", Path("/etc")},
        {"file:///etc/a%2Fb", Invalid(QStringLiteral("file:///etc/a%2Fb"))},
        {"file:///srv%2Fx", Invalid(QStringLiteral("file:///srv%2Fx"))},
        {"file:///home/me/x%23y#fragment", Path("/home/me/x#y")},
        {"file:///home/me/x?query", Path("/home/me/x")},
        {"file:///home/me/%2E%2E/%2E%2E/etc", Path("/etc")},
        {"trash:///", Trash()},
        {"trash:", Trash()},
        {"trash:///deleted-item", Unsupported(QStringLiteral("trash:///deleted-item"))},
        {"file://elsewhere/etc", Unsupported(QStringLiteral("file://elsewhere/etc"))},
        {"file:///etc/bad%00name", Invalid(QStringLiteral("file:///etc/bad%00name"))},
        {"file:///%G0", Invalid(QStringLiteral("file:///%G0"))},
        {"file:///a%", Invalid(QStringLiteral("file:///a%"))},
        {"file://", Invalid(QStringLiteral("file://"))},
        {"trash:///%ZZ", Invalid(QStringLiteral("trash:///%ZZ"))},
        {"trash://host/", Unsupported(QStringLiteral("trash://host/"))},
        {"sftp://host/home", Remote("sftp://host/home")},
        // A place on another machine is named without its password, its names encoded.
        {"SFTP://me:secret@Host:2222/My%20Files/caf%E9/",
         Remote("sftp://me@host:2222/My%20Files/caf%E9")},
        {"davs://nas/dav/a b", Remote("davs://nas/dav/a%20b")},
        {"ftp://host/../x?y", Remote("ftp://host/x")},
        {"dav://h/", Remote("dav://h/")},
        {"sftp:///no-host", Unsupported(QStringLiteral("sftp:///no-host"))},
        {"smb://h/bad%00name", Unsupported(QStringLiteral("smb://h/bad%00name"))},
        {"http://host/x", Unsupported(QStringLiteral("http://host/x"))},
        {"no scheme", Unsupported(QStringLiteral("no scheme"))},
    };
    for (const TCase& c : cases) {
        const TPlace place = PlaceFromUri(c.Uri);
        EXPECT_EQ(place, c.Expected) << c.Uri.toStdString() << " gave " << Describe(place);
    }
}

TEST(Places, UrisNameThePlaceAgainByteForByte) {
    const QByteArray paths[] = {"/",
                                "/home/me/My Music",
                                "/home/me/caf\xE9",
                                "/tmp/100%/#x?y",
                                "/tmp/\x01\x7F\xFF",
                                "/tmp/\xC3\xA9t\xC3\xA9"};
    for (const QByteArray& path : paths) {
        const QString uri = UriOfPlace(Path(path));
        EXPECT_TRUE(uri.startsWith(QStringLiteral("file:///")) || uri == QStringLiteral("file:///"))
            << uri.toStdString();
        for (QChar c : uri) EXPECT_LT(c.unicode(), 0x80) << uri.toStdString();
        EXPECT_EQ(PlaceFromUri(uri.toUtf8()), Path(path)) << uri.toStdString();
    }
    EXPECT_EQ(UriOfPlace(Trash()), QStringLiteral("trash:///"));
    EXPECT_EQ(UriOfPlace(Remote("sftp://me@host/caf%E9")), QStringLiteral("sftp://me@host/caf%E9"));
    EXPECT_EQ(PlaceFromUri("sftp://me@host/caf%E9"), Remote("sftp://me@host/caf%E9"));
    EXPECT_EQ(UriOfPlace(Unsupported(QStringLiteral("smb://x/y"))), QStringLiteral("smb://x/y"));
}

TEST(Places, ParentAndName) {
    struct TCase {
        QByteArray Path, Parent, Name;
    };
    const TCase cases[] = {
        {"/a/b/c.txt", "/a/b", "c.txt"},
        {"/a", "/", "a"},
        {"/", "/", ""},
    };
    for (const TCase& c : cases) {
        EXPECT_EQ(ParentPath(c.Path), c.Parent) << c.Path.toStdString();
        EXPECT_EQ(BaseName(c.Path), c.Name) << c.Path.toStdString();
    }
}
