#pragma once
// Places on other machines, named by URI: sftp, smb, ftp, dav and davs. GIO and GVfs reach them;
// this is only what the names say. A place is its root ("sftp://user@host:22/", the scheme and
// the authority) and the raw names of the folders below it, so that a name that is not valid
// UTF-8 keeps every byte, exactly as a local path does. A password given in the URI is kept
// apart: it answers the mount's first question and is never part of the place's name.
#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>

struct TRemoteUri {
    QByteArray Scheme;        // lower case: "sftp", "smb", "ftp", "dav" or "davs"
    QByteArray User;          // percent-encoded as given; empty when none was given
    QByteArray Host;          // lower case; an IPv6 address keeps its brackets
    int Port = -1;            // -1: the scheme's own
    QList<QByteArray> Names;  // raw names below the root, none empty, ".", ".." or with "/"
    QByteArray Password;      // decoded; never part of Root() or Uri()

    // "scheme://user@host:port/": where the place's names begin.
    QByteArray Root() const;
    // The root and the names, each percent-encoded (every byte outside A-Z a-z 0-9 - . _ ~),
    // joined by "/"; no trailing "/" after a name.
    QByteArray Uri() const;
    // The place one folder up; the root stays the root.
    TRemoteUri Parent() const;
    TRemoteUri Child(const QByteArray& rawName) const;
    bool IsRoot() const { return Names.isEmpty(); }
    // The URI as a person reads it: the names decoded (bytes that are not UTF-8 drawn as
    // U+FFFD), the root as it stands.
    QString Display() const;
    // What a path box shows, to be typed again: the display form when it reads back as this
    // very place, else the encoded URI.
    QString Typable() const;
    bool operator==(const TRemoteUri& other) const {
        return Root() == other.Root() && Names == other.Names;
    }
};

// True for the schemes of remote places (case does not matter).
bool IsRemoteScheme(const QByteArray& scheme);
// True when the text begins with one of those schemes and "://".
bool LooksLikeRemoteUri(const QByteArray& text);
// The place a URI names; nothing when the scheme is not one of ours, the host is missing, the
// port is no number, or a name holds a NUL byte. "." and empty names are dropped, ".." climbs
// (never above the root); a query or fragment names nothing and is dropped.
std::optional<TRemoteUri> ParseRemoteUri(const QByteArray& text);
// The root of a remote place's item: a URI that ParseRemoteUri reads back as a root.
std::optional<TRemoteUri> ParseRemoteRoot(const QByteArray& root);
