/*
 * Turns the text of a place on another machine (sftp, smb, ftp, dav or davs) into a TRemoteUri and
 * builds text back from it. A TRemoteUri holds a lowercased scheme and host, a percent-encoded
 * user, a decoded password, a port and a list of raw names. ParseRemoteUri unescapes each part,
 * drops the query and fragment, folds "." and "..", and refuses names that cannot be one file
 * name. Root, Uri and Display write the place out again: Uri percent-encodes the names, while
 * Display shows them decoded. ParseRemoteRoot takes only text that is already its own Root, and
 * Typable falls back to Uri when the shown text would not read back as the same place.
 */
#include "shell/items/RemoteUri.h"

#include <cctype>

#include "toolkit/base/FileNameCodec.h"

namespace {
// Sub-delimiters stay as typed in a user name: "DOMAIN;user" is how smb users name a domain.
constexpr char UserKeeps[] = "!$&'()*+,;=";

int HexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// "%XX" becomes its byte; a "%" that starts no such pair stays itself, so a name typed as it is
// shown (spaces and all) reads the same as its encoded form.
QByteArray Unescape(QByteArrayView text) {
    QByteArray bytes;
    bytes.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        // "i + 2 < size" keeps both hex digits inside the text, so a "%4" at the very end is
        // copied as it is.
        if (text[i] == '%' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 &&
            HexValue(text[i + 2]) >= 0) {
            // Example: "%2F" becomes '/', which ValidName then refuses in a path part. "100%" and
            // "%zz" stay as typed.
            bytes += char(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
            i += 2;
        } else {
            bytes += text[i];
        }
    }
    return bytes;
}

bool ValidName(const QByteArray& name) {
    return !name.isEmpty() && name != "." && name != ".." && !name.contains('/') &&
           !name.contains('\0');
}
}  // namespace

bool IsRemoteScheme(const QByteArray& scheme) {
    const QByteArray lower = scheme.toLower();
    return lower == "sftp" || lower == "smb" || lower == "ftp" || lower == "dav" || lower == "davs";
}

bool LooksLikeRemoteUri(const QByteArray& text) {
    const qsizetype colon = text.indexOf("://");
    return colon > 0 && IsRemoteScheme(text.left(colon));
}

std::optional<TRemoteUri> ParseRemoteUri(const QByteArray& text) {
    const qsizetype colon = text.indexOf("://");
    if (colon <= 0 || !IsRemoteScheme(text.left(colon)))
        return std::nullopt;
    TRemoteUri uri;
    uri.Scheme = text.left(colon).toLower();
    QByteArray rest = text.mid(colon + 3);
    // Neither the query nor the fragment names a file.
    for (const char end : {'#', '?'}) {
        const qsizetype at = rest.indexOf(end);
        if (at >= 0)
            rest.truncate(at);
    }
    const qsizetype slash = rest.indexOf('/');
    QByteArray authority = slash < 0 ? rest : rest.left(slash);
    const QByteArray path = slash < 0 ? QByteArray() : rest.mid(slash);

    // The last '@' splits off the user info, so an earlier '@' stays in it. Within the user info,
    // the first ':' splits user from password, so the password may hold ':'.
    const qsizetype at = authority.lastIndexOf('@');
    if (at >= 0) {
        const QByteArray userInfo = authority.left(at);
        authority = authority.mid(at + 1);
        const qsizetype split = userInfo.indexOf(':');
        const QByteArray user = Unescape(split < 0 ? userInfo : userInfo.left(split));
        if (user.contains('\0'))
            return std::nullopt;
        // The user is kept percent-encoded, with sub-delimiters as typed, while the password is
        // kept decoded.
        uri.User = user.toPercentEncoding(UserKeeps);
        if (split >= 0)
            uri.Password = Unescape(userInfo.mid(split + 1));
    }
    QByteArray port;
    // A bracketed IPv6 literal keeps its brackets and is not unescaped. After ']' only nothing or
    // ":port" may follow.
    if (authority.startsWith('[')) {
        const qsizetype close = authority.indexOf(']');
        if (close < 0)
            return std::nullopt;
        uri.Host = authority.left(close + 1).toLower();
        const QByteArray after = authority.mid(close + 1);
        if (!after.isEmpty() && !after.startsWith(':'))
            return std::nullopt;
        port = after.mid(1);
    } else {
        const qsizetype split = authority.indexOf(':');
        uri.Host = Unescape(split < 0 ? authority : authority.left(split)).toLower();
        port = split < 0 ? QByteArray() : authority.mid(split + 1);
    }
    if (uri.Host.isEmpty() || uri.Host.contains('\0') || uri.Host.contains('/') ||
        uri.Host.contains(' '))
        return std::nullopt;
    if (!port.isEmpty()) {
        bool ok = false;
        const int number = port.toInt(&ok);
        // The first byte must itself be a digit, so "+21" is refused whatever toInt makes of it.
        // An empty port after ':' leaves Port unset.
        if (!ok || number < 1 || number > 65535 || !std::isdigit(uchar(port[0])))
            return std::nullopt;
        uri.Port = number;
    }
    for (const QByteArray& part : path.split('/')) {
        const QByteArray name = Unescape(part);
        if (name.isEmpty() || name == ".")
            continue;
        if (name == "..") {
            if (!uri.Names.isEmpty())
                uri.Names.removeLast();
            continue;
        }
        if (!ValidName(name))
            return std::nullopt;
        uri.Names.append(name);
    }
    return uri;
}

std::optional<TRemoteUri> ParseRemoteRoot(const QByteArray& root) {
    std::optional<TRemoteUri> uri = ParseRemoteUri(root);
    if (!uri || !uri->IsRoot() || !uri->Password.isEmpty() || uri->Root() != root)
        return std::nullopt;
    return uri;
}

QByteArray TRemoteUri::Root() const {
    QByteArray root = Scheme + "://";
    if (!User.isEmpty())
        root += User + '@';
    // A host without brackets is percent-encoded except for sub-delimiters and ':'.
    root += Host.startsWith('[') ? Host : Host.toPercentEncoding("!$&'()*+,;=:");
    if (Port > 0)
        root += ':' + QByteArray::number(Port);
    return root + '/';
}

QByteArray TRemoteUri::Uri() const {
    QByteArray uri = Root();
    for (qsizetype i = 0; i < Names.size(); ++i) {
        if (i > 0)
            uri += '/';
        uri += Names[i].toPercentEncoding();
    }
    return uri;
}

TRemoteUri TRemoteUri::Parent() const {
    TRemoteUri parent = *this;
    // At the root, the copy is answered unchanged.
    if (!parent.Names.isEmpty())
        parent.Names.removeLast();
    return parent;
}

TRemoteUri TRemoteUri::Child(const QByteArray& rawName) const {
    TRemoteUri child = *this;
    child.Names.append(rawName);
    return child;
}

QString TRemoteUri::Typable() const {
    const QString shown = Display();
    const std::optional<TRemoteUri> again = ParseRemoteUri(shown.toUtf8());
    // Display shows names decoded, and that text may read back as another place, because a name
    // holding "%41" is unescaped on the way back. In that case the encoded Uri is answered.
    return again && *again == *this ? shown : QString::fromLatin1(Uri());
}

QString TRemoteUri::Display() const {
    QString text = QString::fromUtf8(Root());
    for (qsizetype i = 0; i < Names.size(); ++i) {
        if (i > 0)
            text += QLatin1Char('/');
        text += DisplayFileName(Names[i]);
    }
    return text;
}
