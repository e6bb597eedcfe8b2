/*
 * Builds the New menu's records from the templates folder and carries out a chosen entry: it
 * creates a folder, a symbolic link, or a copy of a template in the folder that the menu's
 * OnCreateNewFile handler names. Each created item gets a name not yet taken there. A record built
 * by BuildList passes to a menu item through SetNewItem, and that menu item deletes it; the list
 * itself only drops its pointers. A click runs in a fixed order: the handler supplies the path and
 * name and may veto, the item is created (a failure throws Exception), and OnAfterFileCreate is
 * told what was made.
 */
#include "NewMenu.h"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMimeDatabase>
#include <QPushButton>
#include <QStandardPaths>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

#include "shell/ImageLists.h"
#include "shell/Namespace.h"
#include "toolkit/Application.h"
#include "toolkit/Exceptions.h"

namespace {
const QString DefaultFolderName = QStringLiteral("New Folder");

// lstat does not follow links, so a dangling link still counts as a taken name.
bool Exists(const QByteArray& path) {
    struct stat st;
    return ::lstat(path.constData(), &st) == 0;
}

// When the override is set, it replaces the XDG templates location, for example to point at a
// different folder.
QString TemplatesFolder() {
    if (TVirtualShellNewItemList::TemplatesFolderOverride)
        return TVirtualShellNewItemList::TemplatesFolderOverride();
    return QStandardPaths::writableLocation(QStandardPaths::TemplatesLocation);
}

QString SystemError(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

// Avoids a double slash when the folder is "/" or already ends in one.
QString JoinPath(const QString& folder, const QString& name) {
    return folder.endsWith(u'/') ? folder + name : folder + u'/' + name;
}
}  // namespace

// Answers name unchanged when it is free. Otherwise it tries "stem (n)extension" from n = 2 upward
// until the name is free. With "Report.odt" and "Report (2).odt" taken, the answer is "Report
// (3).odt". ".bashrc" has its dot at position 0, so its whole text is the stem and the next try is
// ".bashrc (2)".
QString UniqueNameInFolder(const QString& folder, const QString& name) {
    const QByteArray base = QFile::encodeName(folder) + '/';
    if (!Exists(base + QFile::encodeName(name))) return name;
    // "Report.odt" becomes "Report (2).odt"; a leading dot is part of the name, not an extension.
    const qsizetype dot = name.lastIndexOf(u'.');
    const QString stem = dot > 0 ? name.left(dot) : name;
    const QString extension = dot > 0 ? name.mid(dot) : QString();
    for (int n = 2;; ++n) {
        const QString candidate = QStringLiteral("%1 (%2)%3").arg(stem).arg(n).arg(extension);
        if (!Exists(base + QFile::encodeName(candidate))) return candidate;
    }
}

TVirtualShellNewItemList::~TVirtualShellNewItemList() { Empty(); }

void TVirtualShellNewItemList::Empty() {
    // Every record the list hands out goes to a menu entry, which owns it and may have destroyed
    // it already: the list only forgets its pointers.
    Items.clear();
}

void TVirtualShellNewItemList::BuildList() {
    Empty();
    const QString folder = TemplatesFolder();
    // A missing or non-directory templates folder leaves the list empty.
    if (folder.isEmpty() || !DirExistsW(folder)) return;
    // The home folder itself is never a templates folder (xdg-user-dirs points an unset
    // entry there).
    if (QDir(folder) == QDir::home()) return;
    QDir dir(folder);
    const QFileInfoList files =
        dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    QMimeDatabase mimes;
    for (const QFileInfo& file : files) {
        // Regular files only: a FIFO or device there is no template.
        struct stat st;
        // stat follows links, so a link to a regular file counts as a template.
        if (::stat(QFile::encodeName(file.absoluteFilePath()).constData(), &st) != 0 ||
            !S_ISREG(st.st_mode))
            continue;
        auto* item = new TVirtualShellNewItem();
        const QString name = file.fileName();
        const qsizetype dot = name.lastIndexOf(u'.');
        // Only the last extension is dropped: "Letter.odt" shows as "Letter", and "Notes.tar.gz"
        // as "Notes.tar".
        item->DisplayName = dot > 0 ? name.left(dot) : name;
        item->Kind = nmk_File;
        item->TemplatePath = QFile::encodeName(file.absoluteFilePath());
        // MatchExtension picks the type from the file name alone, without reading the content; the
        // type's icon name is then turned into a shared icon index.
        const QMimeType type = mimes.mimeTypeForFile(file, QMimeDatabase::MatchExtension);
        item->SystemImageIndex = SmallSysImages()->IndexOfThemeIcon(type.iconName());
        Items.push_back(item);
    }
}

// Keeps the first record of each display name, in order. A later duplicate with no menu item is
// deleted here; one that already has a menu item is only dropped from the list, because its menu
// item still owns it. Since the list is sorted, "Letter.odt" wins over "Letter.txt".
void TVirtualShellNewItemList::StripDuplicates() {
    std::set<QString> seen;
    std::vector<TVirtualShellNewItem*> kept;
    for (TVirtualShellNewItem* item : Items) {
        if (seen.insert(item->DisplayName).second) {
            kept.push_back(item);
        } else if (!item->MenuItem) {
            delete item;
        }
    }
    Items = std::move(kept);
}

TVirtualShellNewMenu::TVirtualShellNewMenu(QObject* owner) : QObject(owner) {}

TVirtualShellNewMenuItem::TVirtualShellNewMenuItem(QObject* owner) : TMenuItem(owner) {}

// The menu item owns its record.
TVirtualShellNewMenuItem::~TVirtualShellNewMenuItem() { delete Record; }

// The back-link is what StripDuplicates uses to tell an owned record from a free one.
void TVirtualShellNewMenuItem::SetNewItem(TVirtualShellNewItem* item) {
    Record = item;
    if (item) item->MenuItem = this;
}

namespace {
// Shows a modal dialog and answers its two texts together with whether OK was pressed; the texts
// are read even after Cancel.
TVirtualShellNewMenuItem::TLinkRequest AskForLinkWithDialog(const QString& folder) {
    QDialog dialog(TVirtualShellNewMenuItem::DialogParent ? TVirtualShellNewMenuItem::DialogParent
                                                           : QApplication::activeWindow());
    dialog.setWindowTitle(QStringLiteral("Create Link"));
    auto* target = new QLineEdit(&dialog);
    target->setPlaceholderText(QStringLiteral("File or folder the link points to"));
    auto* browse = new QPushButton(QStringLiteral("Browse…"), &dialog);
    auto* name = new QLineEdit(&dialog);
    auto* targetRow = new QHBoxLayout();
    targetRow->addWidget(target, 1);
    targetRow->addWidget(browse);
    auto* form = new QFormLayout(&dialog);
    form->addRow(QStringLiteral("Target:"), targetRow);
    form->addRow(QStringLiteral("Link name:"), name);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    form->addRow(buttons);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    // Browse starts in the folder where the link will be made and offers files only; a chosen file
    // replaces the Target text.
    QObject::connect(browse, &QPushButton::clicked, &dialog, [&] {
        const QString chosen = QFileDialog::getOpenFileName(&dialog, QStringLiteral("Link Target"),
                                                            folder);
        if (!chosen.isEmpty()) target->setText(chosen);
    });
    // The link name follows the target's file name until the user edits the name field
    // (isModified).
    QObject::connect(target, &QLineEdit::textChanged, &dialog, [name](const QString& text) {
        if (!name->isModified()) name->setText(QFileInfo(text).fileName());
    });
    dialog.resize(480, dialog.sizeHint().height());
    TVirtualShellNewMenuItem::TLinkRequest request;
    request.Accepted = dialog.exec() == QDialog::Accepted;
    request.Target = target->text();
    request.Name = name->text();
    return request;
}
}  // namespace

// Without an OnCreateNewFile handler, path stays empty and DirExistsW fails, so nothing is
// created. A handler can cancel by setting allow to false, and can supply a name in fileName.
void TVirtualShellNewMenuItem::Click() {
    Application().Guard([this] {
        QString path, fileName;
        bool allow = true;
        if (Menu && Menu->OnCreateNewFile) Menu->OnCreateNewFile(Menu, Record, path, fileName, allow);
        // A folder without a file-system path (a virtual folder, an archive) gets nothing.
        if (!allow || !Record || !DirExistsW(path)) return;
        // A trailing slash is removed so that folder + '/' + name has no double slash. For "/" the
        // folder becomes empty, and the joined path "/name" is still right.
        const QByteArray folder = QFile::encodeName(path.endsWith(u'/') ? path.chopped(1) : path);
        QString created;
        switch (Record->Kind) {
            case nmk_Folder: {
                const QString name =
                    UniqueNameInFolder(path, fileName.isEmpty() ? DefaultFolderName : fileName);
                // The 0777 mode is reduced by the process umask.
                if (::mkdir((folder + '/' + QFile::encodeName(name)).constData(), 0777) != 0)
                    throw Exception(QStringLiteral("Unable to create the folder \"%1\": %2")
                                        .arg(name, SystemError(errno)));
                created = JoinPath(path, name);
                break;
            }
            case nmk_Shortcut: {
                // The AskForLink hook, when set, replaces the dialog.
                const TLinkRequest request =
                    AskForLink ? AskForLink(path) : AskForLinkWithDialog(path);
                // Cancelling, or leaving the target empty, creates nothing and reports no error.
                if (!request.Accepted || request.Target.isEmpty()) return;
                QString name = request.Name.isEmpty() ? QFileInfo(request.Target).fileName()
                                                      : request.Name;
                // A slash would make the name a path into another folder, so it is rejected.
                if (name.isEmpty() || name.contains(u'/'))
                    throw Exception(QStringLiteral("\"%1\" is not a valid link name").arg(name));
                name = UniqueNameInFolder(path, name);
                const QByteArray target = QFile::encodeName(request.Target);
                // The target text is stored as given and is not checked for existence; a relative
                // target is resolved from the link's folder.
                if (::symlink(target.constData(), (folder + '/' + QFile::encodeName(name)).constData()) != 0)
                    throw Exception(QStringLiteral("Unable to create the link \"%1\": %2")
                                        .arg(name, SystemError(errno)));
                // The report names the folder, not the link: no item is put into rename.
                created = path;
                break;
            }
            default: {
                // The template's own file name, extension included, is used when the handler
                // supplied no name.
                const QString templateName = QFile::decodeName(Record->TemplatePath.mid(
                    Record->TemplatePath.lastIndexOf('/') + 1));
                const QString name =
                    UniqueNameInFolder(path, fileName.isEmpty() ? templateName : fileName);
                const QString target = JoinPath(path, name);
                QFile source(QFile::decodeName(Record->TemplatePath));
                // QFile::copy does not overwrite an existing file, so a name taken in the meantime
                // makes this throw.
                if (!source.copy(target))
                    throw Exception(QStringLiteral("Unable to create \"%1\": %2")
                                        .arg(name, source.errorString()));
                created = target;
                break;
            }
        }
        // created is the new folder's path, the copy's path, or, for a link, the containing
        // folder.
        if (Menu && Menu->OnAfterFileCreate) Menu->OnAfterFileCreate(Menu, Record, created);
    });
}
