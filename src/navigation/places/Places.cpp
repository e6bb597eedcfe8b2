/*
 * Maps command-line arguments and URIs to TPlace values, and a place back to a URI, keeping paths
 * as raw bytes. URI syntax and local file URIs are left to ParseFileUri, and path cleaning to
 * NormalizePath; this code picks the place kind from their results. PlaceFromArgument tries an
 * absolute path, then "~" or "~user", then a name in the working folder.
 */
#include "navigation/places/Places.h"

#include <pwd.h>

#include "shell/items/FileUri.h"
#include "shell/items/RawPaths.h"
#include "shell/items/RemoteUri.h"
#include "toolkit/base/FileNameCodec.h"

namespace {
// Any failure gives an empty result, which the caller reads as no user: no such user, no home
// folder, or a record too large for the buffer.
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

// Keeps the same Given text as Unsupported; only the kind differs, so the message can say the
// address is not valid.
TPlace Invalid(const QByteArray& given) {
    TPlace place = Unsupported(given);
    place.Kind = TPlace::pkInvalid;
    return place;
}

TPlace TrashPlace() {
    TPlace place;
    place.Kind = TPlace::pkTrash;
    return place;
}

// "trash:", "trash:///" and the like: the Trash itself, not an item in it nor another host's.
bool NamesTrashRoot(const QByteArray& uri) {
    // Reached only after the scheme is "trash", so a ':' is present. The fragment is cut before
    // the query.
    QByteArray rest = uri.mid(uri.indexOf(':') + 1);
    if (const qsizetype fragment = rest.indexOf('#'); fragment >= 0)
        rest.truncate(fragment);
    if (const qsizetype query = rest.indexOf('?'); query >= 0)
        rest.truncate(query);
    if (rest.startsWith("//")) {
        const qsizetype slash = rest.indexOf('/', 2);
        if (!rest.mid(2, slash < 0 ? -1 : slash - 2).isEmpty())
            return false;  // another host's
        rest = slash < 0 ? QByteArray() : rest.mid(slash);
    }
    // An empty rest, or one that cleans to "/", is the root: "trash:" and "trash:/./" pass,
    // "trash:/x" does not.
    return rest.isEmpty() || CleanAbsolutePath(rest) == "/";
}

TPlace PathPlace(const QByteArray& absolute) {
    TPlace place;
    place.Kind = TPlace::pkPath;
    place.Path = CleanAbsolutePath(absolute);
    return place;
}
}  // namespace

// The added '/' reads a relative path from the root, so "a/b" gives "/a/b".
QByteArray CleanAbsolutePath(const QByteArray& absolute) {
    return NormalizePath('/' + absolute);
}

TPlace PlaceFromUri(const QByteArray& uri) {
    const TFileUri parsed = ParseFileUri(uri);
    switch (parsed.Kind) {
        case TFileUri::fuLocal:
            return PathPlace(parsed.Path);
        case TFileUri::fuInvalid:
            return Invalid(uri);
        case TFileUri::fuNotUri:
            return Unsupported(uri);
        case TFileUri::fuOther:
            break;
    }
    if (IsRemoteScheme(parsed.Scheme)) {
        const std::optional<TRemoteUri> remote = ParseRemoteUri(uri);
        if (!remote)
            return Unsupported(uri);
        TPlace place;
        place.Kind = TPlace::pkRemote;
        place.Path = remote->Uri();
        return place;
    }
    // Trash items and another host's Trash end up unsupported, not invalid.
    if (parsed.Scheme == "trash" && NamesTrashRoot(uri))
        return TrashPlace();
    return Unsupported(uri);
}

TPlace PlaceFromArgument(const QByteArray& argument, const QByteArray& workingFolder,
                         const QByteArray& home) {
    if (argument.isEmpty())
        return Unsupported(argument);
    if (argument.contains('\0'))
        return Unsupported(argument);
    if (argument.startsWith('/'))
        return PathPlace(argument);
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
    // Any URI form, malformed ones included, goes to PlaceFromUri when no such entry exists under
    // the working folder, so a malformed URI argument gives an invalid place.
    if (ParseFileUri(argument).Kind != TFileUri::fuNotUri && !PathExists(relative))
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
        // Both kinds lack a URI form and give back the text as given.
        case TPlace::pkInvalid:
            break;
    }
    return place.Given;
}
