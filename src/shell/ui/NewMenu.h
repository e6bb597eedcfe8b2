#pragma once
// The New submenu's builder: one entry for a new folder, one for a new link, and one per template
// of the user's templates folder. Choosing an entry asks its menu where to create the item, creates
// it with a unique name and reports the created item's full path.
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <vector>

#include "toolkit/Menus.h"

class TVirtualShellNewMenuItem;

enum TNewShellKind {
    nmk_Null,
    nmk_Data,
    nmk_FileName,
    nmk_Command,
    nmk_File,
    nmk_Folder,
    nmk_Shortcut
};

// One template record.
class TVirtualShellNewItem {
public:
    QString DisplayName;  // the template's file name without its extension
    TNewShellKind Kind = nmk_Null;
    int SystemImageIndex = -1;
    QByteArray TemplatePath;  // the template file, raw bytes; empty for Folder and Shortcut
    TVirtualShellNewMenuItem* MenuItem = nullptr;  // the entry that owns this record
};

// The templates the user has: every regular file of the XDG templates folder.
class TVirtualShellNewItemList {
public:
    TVirtualShellNewItemList() = default;
    ~TVirtualShellNewItemList();
    TVirtualShellNewItemList(const TVirtualShellNewItemList&) = delete;
    TVirtualShellNewItemList& operator=(const TVirtualShellNewItemList&) = delete;

    // Empties the list and fills it with one record per template, read anew.
    void BuildList();
    // Removes records until no two have the same display name (compared case-sensitively).
    void StripDuplicates();
    int Count() const { return int(Items.size()); }
    // Where templates are read from instead of the user's templates folder (tests).
    static inline std::function<QString()> TemplatesFolderOverride;
    TVirtualShellNewItem* GetItems(int index) const { return Items.at(std::size_t(index)); }

private:
    void Empty();
    // The records are the New submenu entries' (each entry frees its own); the list never
    // reads a record again once it has listed it.
    std::vector<TVirtualShellNewItem*> Items;
};

using TOnCreateNewFile = std::function<void(QObject* Sender, TVirtualShellNewItem* NewMenuItem,
                                            QString& Path, QString& FileName, bool& Allow)>;
using TOnAfterFileCreate = std::function<void(QObject* Sender, TVirtualShellNewItem* NewMenuItem,
                                              const QString& FileName)>;

class TVirtualShellNewMenu : public QObject {
    Q_OBJECT
public:
    explicit TVirtualShellNewMenu(QObject* owner);
    TOnCreateNewFile OnCreateNewFile;
    TOnAfterFileCreate OnAfterFileCreate;
    QObject* DefaultAction = nullptr;
};

// An entry of the New submenu; owns its template record.
class TVirtualShellNewMenuItem : public TMenuItem {
    Q_OBJECT
public:
    explicit TVirtualShellNewMenuItem(QObject* owner);
    ~TVirtualShellNewMenuItem() override;
    TVirtualShellNewMenu* Menu = nullptr;
    void SetNewItem(TVirtualShellNewItem* item);
    TVirtualShellNewItem* NewItem() const { return Record; }
    void Click() override;

    // The parent widget of the create-link dialog, and a test seam in its place.
    static inline QWidget* DialogParent = nullptr;
    struct TLinkRequest {
        QString Target;
        QString Name;
        bool Accepted = false;
    };
    static inline std::function<TLinkRequest(const QString& folder)> AskForLink;

private:
    TVirtualShellNewItem* Record = nullptr;
};

// Makes name unique in folder: "name", "name (2)", "name (3)", … keeping the extension.
QString UniqueNameInFolder(const QString& folder, const QString& name);
// Makes a folder in the folder at this raw path with the name New > Folder gives ("New Folder",
// "New Folder (2)", …, or name and its numbered forms when given) and records the step for undo
// ("New Folder"): the one way a new folder is made, from the New menu and from the keys. Answers
// its raw name; empty, with the reason in error, when it cannot.
QByteArray MakeNewFolder(const QByteArray& folder, QString* error, const QString& name = {});
