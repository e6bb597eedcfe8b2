#pragma once
// Shell items. A TNamespace is one item of the shell namespace: the desktop (the virtual root),
// Home, Computer, Trash, a file-system item or an item inside an archive. It is named by its
// absolute item identifier list; the file system is always reached through raw byte names.
//
// The namespace: the desktop lists Home, Computer, Trash and the desktop folder's own entries;
// Computer lists the file system root and the user-visible mounts; a path's canonical
// identifier is Computer, the root, then one item per name. Up from "/" is Computer, Up from
// Computer the desktop.
#include <QByteArray>
#include <QString>
#include <memory>
#include <optional>

#include "shell/items/ArchivePath.h"
#include "shell/items/ItemIdList.h"
#include "shell/items/RemoteUri.h"
#include "shell/items/ShellTypes.h"

// What a listing already knows of an item, so that asking the namespace needs no disk access.
struct TItemAttributes {
    bool Folder = false;
    bool Link = false;
    quint32 Mime = 0;    // MimeTable index
    bool Exists = true;  // a listed item is there; a read one answers whether it was found
    // Whether the item's path is a folder on disk, when known: what DirExistsW answers for the
    // item's parsing name. An archive browsed as a folder is a Folder but no folder on disk.
    std::optional<bool> FolderOnDisk;
};

class TNamespace {
public:
    explicit TNamespace(TItemIdList absolute);
    TNamespace(TItemIdList absolute, const TItemAttributes& known);
    // The item for a parsing name: a file-system path (raw bytes via EncodeFileName; "~" for
    // home), "computer:///", "trash:///" or the URI of a place on another machine (sftp, smb,
    // ftp, dav, davs). Answers null when the name names nothing known.
    static std::unique_ptr<TNamespace> FromParsingName(const QString& name);
    static std::unique_ptr<TNamespace> FromPath(const QByteArray& rawAbsolutePath);
    static std::unique_ptr<TNamespace> Desktop();
    // The folder an archive path names: the archive browsed as a folder, or a folder inside it.
    // Taken for a folder without looking (the archive is read when the folder is listed); null
    // when an inner name cannot name an item.
    static std::unique_ptr<TNamespace> FromArchivePath(const TArchivePath& path);
    // The folder a root-folder kind stands for here (documents, pictures, home, trash, ...);
    // kinds without a counterpart, and counterparts that do not exist, give the desktop.
    static std::unique_ptr<TNamespace> FromRootFolder(TRootFolder kind);

    const TItemIdList& AbsolutePIDL() const { return Absolute; }
    // Paths come as DecodeFileName text, so that EncodeFileName gives the raw bytes back.
    // For an item inside an archive the archive's path, "/" and the inner path (no folder on
    // disk: New and Paste create nothing there). For a file-system item its full path; the desktop
    // its folder's path; Computer and Trash "computer:///" and "trash:///", which are no folders on
    // disk; an item on another machine its URI, every name percent-encoded.
    QString GetNameForParsing() const;
    // What the list shows for the item inside its folder (display form: no lone surrogates).
    QString GetNameInFolder() const;
    // The file-system path as raw bytes; empty for Computer and Trash.
    QByteArray FileSystemPath() const;
    bool FileSystem() const;
    bool Folder() const;
    bool Link() const;
    bool Hidden() const;
    bool IsDesktop() const { return Absolute.IsEmpty(); }
    bool IsComputer() const;
    bool IsTrash() const;
    // A search's results (SearchResultsPIDL): no folder on disk; its parent is the folder
    // searched, whose parsing name it answers.
    bool IsSearchResults() const;
    // An item inside an archive (not the archive file itself).
    bool InArchive() const;
    // An item of a place on another machine (RemoteOfPIDL): reached through GIO, never the disk.
    bool IsRemote() const;
    QString TypeName() const;
    // The theme icon that stands for the item when its kind decides it (the desktop, Computer,
    // Trash, Home, the root and mounts); empty when its MIME type does (see Mime).
    QString IconName() const;
    // The item's MIME type (MimeTable index).
    quint32 Mime() const;
    std::unique_ptr<TNamespace> Parent() const;

    // What the namespace reads of the item is read once and kept: the first question that needs
    // the disk asks it. A worker calls Examine before it hands the namespace to the GUI thread,
    // which then asks the disk nothing more about the item.
    void Examine() const;
    // Everything Examine reads is known (read, or given by the listing the item came from).
    bool Examined() const;
    // The item was found (a listed item, or one examined and there).
    bool Exists() const;
    // Leaves the examined answer to "is the parsing name a folder on disk" where DirExistsW
    // takes it, once, so that the folder-change handler's test asks the disk nothing.
    void RememberFolderAnswer() const;

private:
    TItemIdList Absolute;
    mutable std::optional<TItemAttributes> Known;
    const TItemAttributes& Attributes() const;
    TItemAttributes ReadAttributes() const;
};

// The file-system path an identifier names (raw bytes); empty for Computer, Trash and anything
// malformed.
QByteArray PathOfPIDL(const TItemIdList& absolute);

// The place that shows the results of search number serial of the folder searched.
TItemIdList SearchResultsPIDL(const TItemIdList& folderSearched, quint64 serial);

// For an item of a place on another machine (Computer, a 'u' root, then names): the place.
// Nothing for any other identifier, a malformed one included.
std::optional<TRemoteUri> RemoteOfPIDL(const TItemIdList& absolute);
// The identifier of a place on another machine (its password is not part of it).
TItemIdList PIDLOfRemote(const TRemoteUri& place);

// For an item inside an archive (an identifier with 'a' items): the archive file's path and the
// entry's inner path ("docs/a.txt"). Nothing for any other identifier, a malformed one included.
std::optional<TArchivePath> ArchiveOfPIDL(const TItemIdList& absolute);

// True exactly when name is a path whose attributes can be read and that is a directory. The
// answer a namespace left for the name (RememberFolderAnswer) is taken first, without a look at
// the disk; otherwise the disk is asked.
bool DirExistsW(const QString& name);
// Wide-character functions are available: always, here.
inline bool IsUnicode() {
    return true;
}

inline const QString ComputerParsingName = QStringLiteral("computer:///");
inline const QString TrashParsingName = QStringLiteral("trash:///");
