#pragma once
// Places handed to the program from outside (its command line, another process, the desktop's
// file-manager requests): what each one names, and its form for handing it on. Paths stay raw
// bytes throughout, so a name that is not valid UTF-8 arrives exactly.
#include <QByteArray>
#include <QList>
#include <QString>

struct TPlace {
    enum TKind { pkPath, pkTrash, pkUnsupported, pkInvalid, pkRemote };
    TKind Kind = pkUnsupported;
    // pkPath: the absolute path, cleaned of "." and ".." names and doubled slashes.
    // pkRemote: the URI of a place on another machine (sftp, smb, ftp, dav, davs), its names
    // percent-encoded, without a password.
    QByteArray Path;
    // pkUnsupported (no place this program opens) and pkInvalid (no valid address): the place as
    // it was given, for the message that names it.
    QString Given;

    bool operator==(const TPlace&) const = default;
};

// A command-line argument: an absolute path, a path relative to workingFolder, one starting with
// "~" (home) or "~user", or a URI (see PlaceFromUri). A relative name that looks like a URI
// but exists in workingFolder is the file.
TPlace PlaceFromArgument(const QByteArray& argument, const QByteArray& workingFolder,
                         const QByteArray& home);
// "file://" URIs (empty host or "localhost"), percent-decoded to raw bytes (see FileUri.h);
// "trash:///"; places on other machines (sftp, smb, ftp, dav, davs) with a host; a malformed URI
// is invalid; any other scheme or a file URI of another host is unsupported.
TPlace PlaceFromUri(const QByteArray& uri);
// The URI that names the place again: file URIs percent-encode every byte outside the
// unreserved set and "/"; an unsupported place gives back what was given.
QString UriOfPlace(const TPlace& place);
// Removes "." and empty names and resolves ".." by name, as a shell's cd does, taking a relative
// path from the root; the result is absolute ("/" at least). NormalizePath of the raw paths.
QByteArray CleanAbsolutePath(const QByteArray& absolute);
