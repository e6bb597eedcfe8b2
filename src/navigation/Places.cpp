/*
 * Turns command-line arguments and URIs into TPlace values, and a place back into a URI, keeping
 * paths as raw bytes. PlaceFromArgument tries an absolute path, then "~" or "~user", then a name
 * in the working folder. It hands the argument to PlaceFromUri only when the argument starts with
 * a scheme and no such entry exists there. PlaceFromUri sorts by scheme into remote, Trash, local
 * file or unsupported, and each local path passes through CleanAbsolutePath by way of PathPlace.
 */
#include "navigation/Places.h"

#include <pwd.h>
#include <sys/stat.h>

#include <cctype>

#include "shell/items/RemoteUri.h"
#include "toolkit/base/FileNameCodec.h"

namespace {
// RFC 3986: a letter, then letters, digits, "+", "-" or ".", up to the ":".
qsizetype SchemeLength(const QByteArray& text) {
    if (text.isEmpty() || !std::isalpha(static_cast<unsigned char>(text[0])))
        return -1;
    for (qsizetype i = 1; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == ':')
            return i;
        if (!std::isalnum(c) && c != '+' && c != '-' && c != '.')
            return -1;
    }
    return -1;
}

// Uses lstat rather than stat, so a symlink whose target is missing still counts as existing.
bool Exists(const QByteArray& path) {
    struct stat st;
    return ::lstat(path.constData(), &st) == 0;
}

// Any failure gives an empty result, which the caller reads as no user: no such user, no home
// folder, or a record too large for the 4096-byte buffer.
QByteArray HomeOfUser(const QByteArray& user) {
    struct passwd entry;
    struct passwd* found = nullptr;
    char buffer[4096];
    if (::getpwnam_r(user.constData(), &entry, buffer, sizeof buffer, &found) != 0 || !found ||
        !found->pw_dir)
        return QByteArray();
    return QByteArray(found->pw_dir);
}

TPlace Unsupported(const QByteArray& given) {
    TPlace place;
    place.Kind = TPlace::pkUnsupported;
    place.Given = DisplayFileName(given);
    return place;
}

TPlace PathPlace(const QByteArray& absolute) {
    TPlace place;
    place.Kind = TPlace::pkPath;
    place.Path = CleanAbsolutePath(absolute);
    return place;
}
}  // namespace

// Splits on '/', drops empty and "." names, and pops one name per ".." but never above the root.
// "/a/./b//../c" gives "/a/c", "/../x" gives "/x", and "" or "/.." give "/". Input without a
// leading slash is read from the root.
QByteArray CleanAbsolutePath(const QByteArray& absolute) {
    QList<QByteArray> names;
    for (const QByteArray& name : absolute.split('/')) {
        if (name.isEmpty() || name == ".")
            continue;
        if (name == "..") {
            if (!names.isEmpty())
                names.removeLast();
            continue;
        }
        names.append(name);
    }
    QByteArray clean;
    for (const QByteArray& name : names) clean += '/' + name;
    return clean.isEmpty() ? QByteArray("/") : clean;
}

// Expects a cleaned absolute path: "/a/b" gives "/a", while "/a" or a path with no slash gives
// "/".
QByteArray ParentOfPath(const QByteArray& path) {
    const qsizetype slash = path.lastIndexOf('/');
    if (slash <= 0)
        return QByteArray("/");
    return path.left(slash);
}

// Returns everything after the last '/'. With no slash, lastIndexOf gives -1, so the whole path
// comes back; "/" gives an empty name.
QByteArray NameOfPath(const QByteArray& path) {
    return path.mid(path.lastIndexOf('/') + 1);
}

TPlace PlaceFromUri(const QByteArray& uri) {
    const qsizetype colon = SchemeLength(uri);
    if (colon < 0)
        return Unsupported(uri);
    // Remote schemes go whole to ParseRemoteUri, and the place keeps its rebuilt URI rather than
    // the given text.
    if (IsRemoteScheme(uri.left(colon))) {
        const std::optional<TRemoteUri> remote = ParseRemoteUri(uri);
        if (!remote)
            return Unsupported(uri);
        TPlace place;
        place.Kind = TPlace::pkRemote;
        place.Path = remote->Uri();
        return place;
    }
    // Lower-cased so that "FILE:" and "Trash:" match below.
    const QByteArray scheme = uri.left(colon).toLower();
    QByteArray rest = uri.mid(colon + 1);
    // Neither the query nor the fragment names a file.
    const qsizetype end = rest.indexOf('#');
    if (end >= 0)
        rest.truncate(end);
    const qsizetype query = rest.indexOf('?');
    if (query >= 0)
        rest.truncate(query);
    QByteArray host;
    // Splits off an authority: "//host/tmp/a" gives host "host" and rest "/tmp/a", while "//host"
    // alone leaves rest empty.
    if (rest.startsWith("//")) {
        const qsizetype slash = rest.indexOf('/', 2);
        host = rest.mid(2, slash < 0 ? -1 : slash - 2);
        rest = slash < 0 ? QByteArray() : rest.mid(slash);
    }
    if (scheme == "trash") {
        if (!host.isEmpty() || (!rest.isEmpty() && CleanAbsolutePath(rest) != "/"))
            return Unsupported(uri);
        TPlace place;
        place.Kind = TPlace::pkTrash;
        return place;
    }
    // A file URI must end in an absolute path and carry no host other than "localhost":
    // "file:/tmp" passes, "file:tmp" does not.
    if (scheme != "file" || (!host.isEmpty() && host.toLower() != "localhost") ||
        !rest.startsWith('/'))
        return Unsupported(uri);
    // Decoding comes after the '?' and '#' cuts, so an encoded "%3F" stays part of the name;
    // "/tmp/a%20b" becomes "/tmp/a b".
    const QByteArray path = QByteArray::fromPercentEncoding(rest);
    // A NUL would cut the name short at the system's boundary: it names no file.
    if (path.contains('\0'))
        return Unsupported(uri);
    return PathPlace(path);
}

TPlace PlaceFromArgument(const QByteArray& argument, const QByteArray& workingFolder,
                         const QByteArray& home) {
    if (argument.isEmpty())
        return Unsupported(argument);
    if (argument.contains('\0'))
        return Unsupported(argument);
    if (argument.startsWith('/'))
        return PathPlace(argument);
    // With no '/', rest is empty. "~/docs" gives home + "//docs", whose doubled slash PathPlace
    // cleans away.
    if (argument.startsWith('~')) {
        const qsizetype slash = argument.indexOf('/');
        const QByteArray user = argument.mid(1, slash < 0 ? -1 : slash - 1);
        const QByteArray rest = slash < 0 ? QByteArray() : argument.mid(slash);
        const QByteArray base = user.isEmpty() ? home : HomeOfUser(user);
        if (!base.isEmpty())
            return PathPlace(base + '/' + rest);
        // "~name" of no user is a relative name like any other.
    }
    const QByteArray relative = workingFolder + '/' + argument;
    if (SchemeLength(argument) > 0 && !Exists(relative))
        return PlaceFromUri(argument);
    return PathPlace(relative);
}

QString UriOfPlace(const TPlace& place) {
    switch (place.Kind) {
        case TPlace::pkPath:
            return QStringLiteral("file://") +
                   QString::fromLatin1(place.Path.toPercentEncoding(QByteArrayLiteral("/")));
        case TPlace::pkTrash:
            return QStringLiteral("trash:///");
        case TPlace::pkRemote:
            return QString::fromLatin1(place.Path);
        case TPlace::pkUnsupported:
            break;
    }
    return place.Given;
}
