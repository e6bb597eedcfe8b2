#pragma once
// Shell items. A TNamespace is one item of the shell namespace: the desktop (the virtual root),
// Home, Computer, Trash, a file-system item or an item inside an archive. It is named by its
// absolute item identifier list; the file system is always reached through raw byte names.
#include <QByteArray>
#include <QIcon>
#include <QString>
#include <memory>

#include "shell/ItemIdList.h"

class TNamespace {
public:
    explicit TNamespace(TItemIdList absolute);
    // The item for a parsing name: a file-system path (raw bytes via QFile::encodeName) or a
    // virtual folder's name. Answers null when the name names nothing known.
    static std::unique_ptr<TNamespace> FromParsingName(const QString& name);
    static std::unique_ptr<TNamespace> Desktop();

    const TItemIdList& AbsolutePIDL() const { return Absolute; }
    // For a file-system item its full path; for a virtual folder a name of its own.
    QString GetNameForParsing() const;
    // What the list shows for the item inside its folder.
    QString GetNameInFolder() const;
    // The file-system path as raw bytes; empty for a virtual item.
    QByteArray FileSystemPath() const;
    bool FileSystem() const;
    bool Folder() const;
    bool Link() const;
    bool Hidden() const;
    bool IsDesktop() const { return Absolute.IsEmpty(); }
    QString TypeName() const;
    QIcon Icon() const;
    std::unique_ptr<TNamespace> Parent() const;

private:
    TItemIdList Absolute;
};

// True exactly when name is a path whose attributes can be read and that is a directory.
bool DirExistsW(const QString& name);
// Wide-character functions are available: always, here.
inline bool IsUnicode() { return true; }
