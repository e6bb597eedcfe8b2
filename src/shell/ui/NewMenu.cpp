/*
 * Creates the items of the New submenu and reads the user's templates into records for its
 * entries. BuildList fills TVirtualShellNewItemList with one heap record per regular template
 * file. SetNewItem hands each record to a TVirtualShellNewMenuItem, which then owns and deletes
 * it, while the list only forgets its pointers. Click asks the menu's OnCreateNewFile for the
 * target folder and an optional name, then makes a folder, a symbolic link or a template copy
 * under a free name, records it for undo and reports it through OnAfterFileCreate.
 */
#include "NewMenu.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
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

#include "shell/fileops/UndoHistory.h"
#include "shell/items/Namespace.h"
#include "shell/items/RawPaths.h"
#include "shell/items/SafeFileOpen.h"
#include "shell/model/ImageLists.h"
#include "toolkit/Application.h"
#include "toolkit/base/Exceptions.h"
#include "toolkit/base/FileNameCodec.h"

namespace {
const QString DefaultFolderName = QStringLiteral("New Folder");

QString TemplatesFolder() {
    // The test override is used whenever one is set; otherwise Qt's writable templates location is
    // used, and it may be empty.
    if (TVirtualShellNewItemList::TemplatesFolderOverride)
        return TVirtualShellNewItemList::TemplatesFolderOverride();
    return QStandardPaths::writableLocation(QStandardPaths::TemplatesLocation);
}

QString JoinPath(const QString& folder, const QString& name) {
    return folder.endsWith(u'/') ? folder + name : folder + u'/' + name;
}

// Loops because write may take only part of the buffer. EINTR is retried, and any other failure or
// a zero-byte write answers false, with errno as write left it.
bool WriteAll(int fd, const char* data, ssize_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, std::size_t(size));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= n;
    }
    return true;
}

// Copies a template to a new file by raw paths, so that neither name passes through text; the
// new file never replaces one that appeared meanwhile. Answers an error text, empty on success.
QString CopyTemplate(const QByteArray& from, const QByteArray& to) {
    struct stat st;
    const int in = OpenRegularFileForReading(from, &st);
    if (in < 0)
        return ErrnoText(errno);
    // O_EXCL makes open fail with EEXIST instead of overwriting a file created after the name was
    // chosen. The template's rwx bits are kept without setuid, setgid or sticky, and the umask
    // still applies.
    const int out =
        ::open(to.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, st.st_mode & 0777);
    if (out < 0) {
        const int error = errno;
        ::close(in);
        return ErrnoText(error);
    }
    char buffer[64 * 1024];
    int error = 0;
    for (;;) {
        const ssize_t n = ::read(in, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            error = errno;
        if (n <= 0)
            break;
        if (!WriteAll(out, buffer, n)) {
            // A write that returned zero may leave errno at zero, so EIO is reported in that case.
            error = errno ? errno : EIO;
            break;
        }
    }
    ::close(in);
    // Closing can report a delayed write error. It counts only when the copy itself succeeded, so
    // the first error is the one reported.
    if (::close(out) != 0 && error == 0)
        error = errno;
    // Any failure removes the partly written file, so no truncated copy is left under the new
    // name.
    if (error == 0)
        return QString();
    ::unlink(to.constData());
    return ErrnoText(error);
}
}  // namespace

QString UniqueNameInFolder(const QString& folder, const QString& name) {
    const QByteArray base = EncodeFileName(folder) + '/';
    if (!PathExists(base + EncodeFileName(name)))
        return name;
    // "Report.odt" becomes "Report (2).odt"; a leading dot is part of the name, not an extension.
    const qsizetype dot = name.lastIndexOf(u'.');
    // A dot at position 0 does not split the name: ".profile" becomes ".profile (2)". Only the
    // last dot splits, so "a.tar.gz" becomes "a.tar (2).gz".
    const QString stem = dot > 0 ? name.left(dot) : name;
    const QString extension = dot > 0 ? name.mid(dot) : QString();
    // Counts up from 2 until a name is free. This check is separate from the later creation, and
    // the callers create with O_EXCL or symlink, so they fail rather than overwrite if the name is
    // taken in between.
    for (int n = 2;; ++n) {
        const QString candidate = QStringLiteral("%1 (%2)%3").arg(stem).arg(n).arg(extension);
        if (!PathExists(base + EncodeFileName(candidate)))
            return candidate;
    }
}

QByteArray MakeNewFolder(const QByteArray& folder, QString* error, const QString& name) {
    const QByteArray stem = EncodeFileName(name.isEmpty() ? DefaultFolderName : name);
    const QByteArray base = folder.endsWith('/') ? folder : folder + '/';
    // The name is taken by mkdir itself: one that appears meanwhile is skipped, never reused.
    for (int n = 1;; ++n) {
        // Attempt 1 uses the bare name, attempt 2 uses "New Folder (2)", and so on; an empty name
        // means "New Folder". An mkdir that fails with EEXIST moves on to the next number.
        const QByteArray made = n == 1 ? stem : stem + " (" + QByteArray::number(n) + ')';
        // Mode 0777 is narrowed by the process umask. Only a successful mkdir is recorded, as a
        // Create step holding the full raw path of the new folder.
        if (::mkdir((base + made).constData(), 0777) == 0) {
            TUndoHistory::Instance()->Record(
                {QStringLiteral("New Folder"), {{TUndoKind::Create, {}, base + made}}});
            return made;
        }
        const int failure = errno;
        // Any error other than EEXIST, such as no permission or a missing parent, ends the search
        // and answers an empty name. The reason is written to error only when a pointer was given.
        if (failure != EEXIST) {
            if (error)
                *error = QStringLiteral("Unable to create the folder \"%1\": %2")
                             .arg(DisplayFileName(made), ErrnoText(failure));
            return QByteArray();
        }
    }
}

TVirtualShellNewItemList::~TVirtualShellNewItemList() {
    Empty();
}

void TVirtualShellNewItemList::Empty() {
    // Every record the list hands out goes to a menu entry, which owns it and may have destroyed
    // it already: the list only forgets its pointers.
    Items.clear();
}

void TVirtualShellNewItemList::BuildList() {
    Empty();
    const QString folder = TemplatesFolder();
    if (folder.isEmpty() || !DirExistsW(folder))
        return;
    // The home folder itself is never a templates folder (xdg-user-dirs points an unset
    // entry there).
    if (QDir(folder) == QDir::home())
        return;
    QDir dir(folder);
    // Hidden templates are included and dot entries are not. Sorting by name decides which of two
    // same-named templates StripDuplicates keeps.
    const QFileInfoList files =
        dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    QMimeDatabase mimes;
    for (const QFileInfo& file : files) {
        // Regular files only: a FIFO or device there is no template.
        struct stat st;
        // stat follows symbolic links, so a link to a regular file counts as a template and a
        // dangling link is skipped.
        if (::stat(QFile::encodeName(file.absoluteFilePath()).constData(), &st) != 0 ||
            !S_ISREG(st.st_mode))
            continue;
        auto* item = new TVirtualShellNewItem();
        const QString name = file.fileName();
        const qsizetype dot = name.lastIndexOf(u'.');
        // "Letter.odt" shows as "Letter", while ".hidden" keeps its whole name because its dot is
        // at position 0.
        item->DisplayName = dot > 0 ? name.left(dot) : name;
        item->Kind = nmk_File;
        item->TemplatePath = QFile::encodeName(file.absoluteFilePath());
        const QMimeType type = mimes.mimeTypeForFile(file, QMimeDatabase::MatchExtension);
        item->SystemImageIndex = SmallSysImages()->IndexOfThemeIcon(type.iconName());
        Items.push_back(item);
    }
}

void TVirtualShellNewItemList::StripDuplicates() {
    // Keeps the first record for each display name, in list order. When "Letter.odt" and
    // "Letter.txt" are both named "Letter", the .odt file sorts first and stays.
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

TVirtualShellNewMenuItem::~TVirtualShellNewMenuItem() {
    delete Record;
}

void TVirtualShellNewMenuItem::SetNewItem(TVirtualShellNewItem* item) {
    // The back pointer marks the record as owned, which keeps StripDuplicates from deleting it.
    Record = item;
    if (item)
        item->MenuItem = this;
}

namespace {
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
    QObject::connect(browse, &QPushButton::clicked, &dialog, [&] {
        const QString chosen =
            QFileDialog::getOpenFileName(&dialog, QStringLiteral("Link Target"), folder);
        if (!chosen.isEmpty())
            target->setText(chosen);
    });
    // Fills the link name from the last part of the target until the user edits the name field.
    // setText clears the modified flag, so only typing in the field stops this.
    QObject::connect(target, &QLineEdit::textChanged, &dialog, [name](const QString& text) {
        if (!name->isModified())
            name->setText(QFileInfo(text).fileName());
    });
    dialog.resize(480, dialog.sizeHint().height());
    TVirtualShellNewMenuItem::TLinkRequest request;
    // exec blocks in a local event loop until the dialog closes. The texts are returned even after
    // a cancel, and Accepted decides whether they are used.
    request.Accepted = dialog.exec() == QDialog::Accepted;
    request.Target = target->text();
    request.Name = name->text();
    return request;
}
}  // namespace

void TVirtualShellNewMenuItem::Click() {
    // The whole action runs inside Application().Guard, and every failure below is raised there as
    // an Exception.
    Application().Guard([this] {
        QString path, fileName;
        bool allow = true;
        // The menu's handler supplies the target folder in path, and it may set fileName or clear
        // allow to stop the action.
        if (Menu && Menu->OnCreateNewFile)
            Menu->OnCreateNewFile(Menu, Record, path, fileName, allow);
        // A folder without a file-system path (a virtual folder, an archive) gets nothing.
        if (!allow || !Record || !DirExistsW(path))
            return;
        const QByteArray folder = EncodeFileName(path.endsWith(u'/') ? path.chopped(1) : path);
        QString created;
        QByteArray made;  // the new item, for the undo list
        QString label;
        switch (Record->Kind) {
            case nmk_Folder: {
                // The one way a folder is made, from here and from the keys; it records itself.
                QString error;
                // made stays empty here because MakeNewFolder records its own undo step; filling
                // it would record the folder twice.
                const QByteArray name = MakeNewFolder(folder, &error, fileName);
                if (name.isEmpty())
                    throw Exception(error);
                created = JoinPath(path, DecodeFileName(name));
                break;
            }
            case nmk_Shortcut: {
                const TLinkRequest request =
                    AskForLink ? AskForLink(path) : AskForLinkWithDialog(path);
                if (!request.Accepted || request.Target.isEmpty())
                    return;
                QString name =
                    request.Name.isEmpty() ? QFileInfo(request.Target).fileName() : request.Name;
                if (name.isEmpty() || name.contains(u'/'))
                    throw Exception(QStringLiteral("\"%1\" is not a valid link name")
                                        .arg(FileNameForDisplay(name)));
                name = UniqueNameInFolder(path, name);
                const QByteArray target = EncodeFileName(request.Target);
                // The target is stored as typed, whether relative or absolute. symlink fails with
                // EEXIST rather than replace an item that took the name in the meantime.
                if (::symlink(target.constData(),
                              (folder + '/' + EncodeFileName(name)).constData()) != 0)
                    throw Exception(QStringLiteral("Unable to create the link \"%1\": %2")
                                        .arg(FileNameForDisplay(name), ErrnoText(errno)));
                // The report names the folder, not the link: no item is put into rename.
                created = path;
                made = folder + '/' + EncodeFileName(name);
                label = QStringLiteral("New Shortcut");
                break;
            }
            default: {
                // The template's own file name, extension included, is the default name. For a
                // path without a slash, lastIndexOf answers -1, so mid starts at 0.
                const QString templateName = DecodeFileName(
                    Record->TemplatePath.mid(Record->TemplatePath.lastIndexOf('/') + 1));
                const QString name =
                    UniqueNameInFolder(path, fileName.isEmpty() ? templateName : fileName);
                const QString target = JoinPath(path, name);
                const QString error = CopyTemplate(Record->TemplatePath, EncodeFileName(target));
                if (!error.isEmpty())
                    throw Exception(QStringLiteral("Unable to create \"%1\": %2")
                                        .arg(FileNameForDisplay(name), error));
                created = target;
                made = EncodeFileName(target);
                label = QStringLiteral("New File");
                break;
            }
        }
        // Links and files are recorded here with the label chosen above; a folder leaves made
        // empty and is skipped.
        if (!made.isEmpty())
            TUndoHistory::Instance()->Record({label, {{TUndoKind::Create, {}, made}}});
        // created holds the new folder or file, or, for a link, the folder that contains it.
        if (Menu && Menu->OnAfterFileCreate)
            Menu->OnAfterFileCreate(Menu, Record, created);
    });
}
