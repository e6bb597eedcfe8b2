// GIO first: its headers and Qt's keyword macros must not meet.
#include <gio/gio.h>

#include "ItemMenu.h"

#include <sys/stat.h>

#include <QDialog>
#include <QDialogButtonBox>
#include <QFile>
#include <QHash>
#include <QIcon>
#include <QKeyEvent>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QVBoxLayout>
#include <memory>

#include "shell/fileops/FileOperation.h"
#include "shell/fileops/RemoteOperation.h"
#include "shell/fileops/Trash.h"
#include "shell/fileops/UndoHistory.h"
#include "shell/remote/RemoteMount.h"
#include "shell/ui/ArchiveActions.h"
#include "shell/ui/ArchiveEntryOpen.h"
#include "shell/ui/Clipboard.h"
#include "shell/ui/FileOperationUi.h"
#include "shell/ui/PropertiesDialog.h"
#include "shell/ui/UndoRunner.h"
#include "toolkit/Menus.h"
#include "toolkit/base/FileNameCodec.h"

namespace {
using TAppInfo = std::shared_ptr<GAppInfo>;

// Takes over one reference the caller already owns and releases it when the last copy goes. A null
// pointer gives an empty holder whose deleter does nothing.
TAppInfo Hold(GAppInfo* app) {
    return TAppInfo(app, [](GAppInfo* a) {
        if (a)
            g_object_unref(a);
    });
}

// Shown with open() and deleted on close, so the message never blocks the code that reports it.
void ShowError(QWidget* parent, const QString& text) {
    auto* box = new QMessageBox(QMessageBox::Warning, QStringLiteral("Gridfold"), text,
                                QMessageBox::Ok, parent);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

// Each path becomes a GFile in a list handed to GIO. On failure the message names the application
// and carries GLib's text, or nothing if no error came back. The GFiles are released whether or
// not the launch succeeded.
void Launch(GAppInfo* app, const QList<QByteArray>& paths, QWidget* parent) {
    GList* files = nullptr;
    for (const QByteArray& p : paths)
        files = g_list_append(files, g_file_new_for_path(p.constData()));
    GError* error = nullptr;
    if (!g_app_info_launch(app, files, nullptr, &error)) {
        ShowError(parent, QStringLiteral("%1 could not be started: %2")
                              .arg(QString::fromUtf8(g_app_info_get_display_name(app)),
                                   QString::fromUtf8(error ? error->message : "")));
        if (error)
            g_error_free(error);
    }
    g_list_free_full(files, g_object_unref);
}

// Folders get a fixed type with no lookup.
QByteArray ContentType(const QByteArray& path, bool isFolder) {
    if (isFolder)
        return "inode/directory";
    gboolean uncertain = FALSE;
    // By name only: the menu must open without reading the file.
    gchar* type = g_content_type_guess(path.constData(), nullptr, 0, &uncertain);
    const QByteArray result(type);
    g_free(type);
    return result;
}

// The GIcon is turned into a string and looked up in the current Qt icon theme. An application
// with no icon gives an empty QIcon.
QIcon AppIcon(GAppInfo* app) {
    GIcon* icon = g_app_info_get_icon(app);
    if (!icon)
        return QIcon();
    gchar* name = g_icon_to_string(icon);
    const QIcon result = name ? QIcon::fromTheme(QString::fromUtf8(name)) : QIcon();
    g_free(name);
    return result;
}

// Lists every application that shows in menus; the chosen one opens the items.
void ChooseOtherApplication(const QList<QByteArray>& paths, QWidget* parent) {
    auto* dialog = new QDialog(parent);
    dialog->setObjectName(QStringLiteral("OtherApplication"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(QStringLiteral("Open With"));
    auto* list = new QListWidget(dialog);
    // The list is shared so the accepted handler keeps the application references alive after this
    // function returns. Row i of the widget matches apps[i], because each append here is paired
    // with one addItem.
    auto apps = std::make_shared<QList<TAppInfo>>();
    GList* all = g_app_info_get_all();
    for (GList* l = all; l; l = l->next) {
        auto* app = G_APP_INFO(l->data);
        if (!g_app_info_should_show(app))
            continue;
        apps->append(Hold(G_APP_INFO(g_object_ref(app))));
        list->addItem(
            new QListWidgetItem(AppIcon(app), QString::fromUtf8(g_app_info_get_display_name(app))));
    }
    // Freeing the list drops GIO's references; the entries kept above took their own with
    // g_object_ref.
    g_list_free_full(all, g_object_unref);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Open | QDialogButtonBox::Cancel, dialog);
    auto* layout = new QVBoxLayout(dialog);
    layout->addWidget(list);
    layout->addWidget(buttons);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(list, &QListWidget::itemActivated, dialog, &QDialog::accept);
    // The parent may be gone before the user answers. The guard then yields null, and any error
    // box opens without a parent.
    QPointer<QWidget> guard = parent;
    QObject::connect(dialog, &QDialog::accepted, dialog, [list, apps, paths, guard] {
        // With no row selected, currentRow is -1 and nothing launches.
        const int row = list->currentRow();
        if (row >= 0 && row < apps->size())
            Launch(apps->at(row).get(), paths, guard);
    });
    dialog->open();
}

void MoveToTrash(const QList<QByteArray>& paths, QWidget* pane) {
    // The operation is handed to the undo history, so the move can be undone once it has finished.
    TUndoHistory::Instance()->RecordWhenFinished(
        RunFileOperation(TFileOpKind::Trash, paths, QByteArray(), pane), TUndoKind::Trash,
        QStringLiteral("Move to Trash"));
}

// "Undo <what>" and "Redo <what>" while the program's undo list holds a step.
void AddUndoEntries(QMenu* menu, QWidget* pane) {
    const TUndoHistory* history = TUndoHistory::Instance();
    // With nothing to undo or redo, the menu gets neither entries nor the separator.
    if (!history->CanUndo() && !history->CanRedo())
        return;
    QPointer<QWidget> guard = pane;
    if (history->CanUndo()) {
        QAction* a = menu->addAction(QStringLiteral("Undo %1").arg(history->UndoLabel()));
        a->setObjectName(QStringLiteral("Undo"));
        QObject::connect(a, &QAction::triggered, menu, [guard] { TUndoRun::Undo(guard); });
    }
    if (history->CanRedo()) {
        QAction* a = menu->addAction(QStringLiteral("Redo %1").arg(history->RedoLabel()));
        a->setObjectName(QStringLiteral("Redo"));
        QObject::connect(a, &QAction::triggered, menu, [guard] { TUndoRun::Redo(guard); });
    }
    menu->addSeparator();
}

QList<bool> FolderFlags(const TItemMenuContext& c) {
    // The context's flags are used only when they cover every path. Otherwise each path is checked
    // with stat, which follows symlinks, so a link to a folder counts as a folder and a failed
    // stat counts as a file.
    if (c.Folders.size() == c.Paths.size())
        return c.Folders;
    QList<bool> flags;
    for (const QByteArray& p : c.Paths) {
        struct stat st;
        flags.append(::stat(p.constData(), &st) == 0 && S_ISDIR(st.st_mode));
    }
    return flags;
}

void AddOpenWith(QMenu* menu, const QList<QByteArray>& paths, const QByteArray& type,
                 QWidget* pane) {
    QMenu* sub = menu->addMenu(QStringLiteral("Open With"));
    sub->setObjectName(QStringLiteral("OpenWith"));
    // The default application comes first and is skipped in the full list, so it appears once. Its
    // reference is already owned, so it is held without an extra ref.
    GAppInfo* defaultApp = g_app_info_get_default_for_type(type.constData(), FALSE);
    QList<TAppInfo> apps;
    if (defaultApp)
        apps.append(Hold(defaultApp));
    GList* all = g_app_info_get_all_for_type(type.constData());
    for (GList* l = all; l; l = l->next) {
        auto* app = G_APP_INFO(l->data);
        if (defaultApp && g_app_info_equal(app, defaultApp))
            continue;
        apps.append(Hold(G_APP_INFO(g_object_ref(app))));
    }
    g_list_free_full(all, g_object_unref);
    QPointer<QWidget> guard = pane;
    for (const TAppInfo& app : apps) {
        QAction* a = sub->addAction(AppIcon(app.get()),
                                    QString::fromUtf8(g_app_info_get_display_name(app.get())));
        // The desktop id becomes the action's object name, so each entry can be told apart by
        // application.
        a->setObjectName(QString::fromUtf8(g_app_info_get_id(app.get())));
        QObject::connect(a, &QAction::triggered, sub,
                         [app, paths, guard] { Launch(app.get(), paths, guard); });
    }
    // The separator is added only when some application was listed above "Other Application…".
    if (!apps.isEmpty())
        sub->addSeparator();
    QAction* other = sub->addAction(QStringLiteral("Other Application…"));
    other->setObjectName(QStringLiteral("OtherApplication"));
    QObject::connect(other, &QAction::triggered, sub,
                     [paths, guard] { ChooseOtherApplication(paths, guard); });
}
}  // namespace

void OpenWithDefault(const QList<QByteArray>& paths, QWidget* parent) {
    // Each path is opened separately by URI. A failure shows its own message and the loop goes on
    // with the next path.
    for (const QByteArray& p : paths) {
        GError* error = nullptr;
        const QByteArray uri = ItemUri(p);
        if (!g_app_info_launch_default_for_uri(uri.constData(), nullptr, &error)) {
            ShowError(parent,
                      QStringLiteral("“%1” could not be opened: %2")
                          .arg(DisplayFileName(p), QString::fromUtf8(error ? error->message : "")));
            if (error)
                g_error_free(error);
        }
    }
}

namespace {
// Declared ahead so BuildItemMenu can add key hints to the menu it returns.
QMenu* BuildEntries(const TItemMenuContext& c);

// The keys the pane handles for the same commands, on the right of each entry.
void AddKeyHints(QMenu* menu, bool inTrash) {
    const QHash<QString, QKeySequence> keys = {
        {QStringLiteral("Cut"), QKeySequence(Qt::ControlModifier | Qt::Key_X)},
        {QStringLiteral("Copy"), QKeySequence(Qt::ControlModifier | Qt::Key_C)},
        {QStringLiteral("Rename"), QKeySequence(Qt::Key_F2)},
        {QStringLiteral("Trash"), QKeySequence(Qt::Key_Delete)},
        // In the trash Delete itself deletes for good.
        {QStringLiteral("Delete"),
         inTrash ? QKeySequence(Qt::Key_Delete) : QKeySequence(Qt::ShiftModifier | Qt::Key_Delete)},
        {QStringLiteral("Undo"), QKeySequence(Qt::ControlModifier | Qt::Key_Z)},
        {QStringLiteral("Redo"), QKeySequence(Qt::ControlModifier | Qt::ShiftModifier | Qt::Key_Z)},
        {QStringLiteral("Properties"), QKeySequence(Qt::AltModifier | Qt::Key_Return)},
    };
    // Hints match by object name and cover only the menu's top-level actions. Entries missing from
    // the table get an empty sequence, and so no hint.
    for (QAction* action : menu->actions())
        SetShortcutHint(action, keys.value(action->objectName()));
}
}  // namespace

QMenu* BuildItemMenu(const TItemMenuContext& c) {
    QMenu* menu = BuildEntries(c);
    // Delete is hinted as permanent only when every path is in the trash, outside an archive, and
    // there is at least one path. This is the same test HandleItemKey uses to choose what Delete
    // does.
    bool inTrash = !c.Paths.isEmpty() && c.ArchiveItems.isEmpty();
    for (const QByteArray& p : c.Paths) inTrash = inTrash && IsInTrash(p);
    AddKeyHints(menu, inTrash);
    return menu;
}

namespace {
// The first matching case returns its own menu: archive members, then remote places in the
// Computer listing, then items in the trash, then ordinary files and folders.
QMenu* BuildEntries(const TItemMenuContext& c) {
    auto* menu = new QMenu(c.Pane);
    menu->setObjectName(QStringLiteral("ItemMenu"));
    // With no paths the menu stays empty; the branches below rely on paths[0] existing.
    if (c.Paths.isEmpty())
        return menu;
    QPointer<QWidget> pane = c.Pane;
    const QList<QByteArray> paths = c.Paths;
    // The menu is the connection context, so no slot can run after the menu is gone.
    auto add = [menu](const QString& text, const char* name, auto slot) {
        QAction* a = menu->addAction(text);
        a->setObjectName(QString::fromLatin1(name));
        QObject::connect(a, &QAction::triggered, menu, slot);
        return a;
    };
    if (!c.ArchiveItems.isEmpty()) {
        const QList<TArchivePath> items = c.ArchiveItems;
        const QList<bool> folders = c.Folders;
        auto openFolder = c.OpenFolder;
        add(QStringLiteral("Open"), "Open", [paths, items, folders, pane, openFolder] {
            if (!pane)
                return;
            // A single folder inside an archive opens in the pane. Otherwise only files are
            // opened, and folders are skipped; folders.value returns false past its end, so items
            // with no flag count as files.
            if (paths.size() == 1 && folders.value(0)) {
                if (openFolder)
                    openFolder(paths[0]);
                return;
            }
            // Each file is extracted to the private temporary folder and opened from there.
            for (int i = 0; i < items.size(); ++i) {
                if (folders.value(i))
                    continue;
                OpenArchiveEntry(items[i].ArchiveFile, items[i].InnerPath, pane, nullptr,
                                 [pane](const QString& error) {
                                     if (!error.isEmpty() && pane)
                                         ShowError(pane, error);
                                 });
            }
        });
        menu->addSeparator();
        add(QStringLiteral("Copy"), "Copy",
            [paths] { TFileClipboard::Instance()->CopyArchiveItems(paths); });
        return menu;
    }
    // Places on other machines as the Computer folder lists them: opened, or unmounted.
    bool allMounts = c.Folder.isEmpty();
    for (const QByteArray& p : paths) allMounts = allMounts && IsRemoteLocation(p);
    if (allMounts) {
        auto openFolder = c.OpenFolder;
        add(QStringLiteral("Open"), "Open", [paths, openFolder] {
            // Open follows only the first path, even when several places are selected.
            if (openFolder)
                openFolder(paths[0]);
        });
        add(QStringLiteral("Unmount"), "Unmount", [paths, pane] {
            for (const QByteArray& p : paths)
                if (const std::optional<TRemoteUri> place = ParseRemoteUri(p))
                    UnmountRemote(*place, [pane, shown = place->Display()](const QString& error) {
                        if (!error.isEmpty() && pane)
                            ShowError(pane, QStringLiteral("“%1” could not be unmounted: %2")
                                                .arg(shown, error));
                    });
        });
        return menu;
    }
    bool allInTrash = true;
    for (const QByteArray& p : paths) allInTrash = allInTrash && IsInTrash(p);
    if (allInTrash) {
        add(QStringLiteral("Restore"), "Restore",
            [paths, pane] { RunFileOperation(TFileOpKind::Restore, paths, QByteArray(), pane); });
        add(QStringLiteral("Delete Permanently"), "Delete",
            [paths, pane] { ConfirmAndDeletePermanently(paths, pane); });
        menu->addSeparator();
        add(QStringLiteral("Empty Trash"), "EmptyTrash", [pane] { ConfirmAndEmptyTrash(pane); });
        menu->addSeparator();
        AddUndoEntries(menu, c.Pane);
        add(QStringLiteral("Properties"), "Properties",
            [paths, pane] { ShowProperties(paths, pane); });
        return menu;
    }
    const QList<bool> folders = FolderFlags(c);
    const bool single = paths.size() == 1;
    const bool singleFolder = single && folders.value(0);
    auto openFolder = c.OpenFolder;
    add(QStringLiteral("Open"), "Open", [paths, folders, pane, openFolder] {
        if (paths.size() == 1 && folders.value(0) && openFolder)
            openFolder(paths[0]);
        else
            OpenWithDefault(paths, pane);
    });
    // Open With appears only when all items share one content type: a.txt with b.txt gets it,
    // a.txt with b.png does not.
    bool sameType = true;
    const QByteArray type = ContentType(paths[0], folders.value(0));
    for (int i = 1; i < paths.size() && sameType; ++i)
        sameType = ContentType(paths[i], folders.value(i)) == type;
    if (sameType)
        AddOpenWith(menu, paths, type, c.Pane);
    if (singleFolder && c.FindInFolder) {
        auto find = c.FindInFolder;
        add(QStringLiteral("Find in This Folder…"), "FindInFolder",
            [paths, find] { find(paths[0]); });
    }
    menu->addSeparator();
    add(QStringLiteral("Cut"), "Cut", [paths] { TFileClipboard::Instance()->Cut(paths); });
    add(QStringLiteral("Copy"), "Copy", [paths] { TFileClipboard::Instance()->Copy(paths); });
    // Copy To comes first, then Move To; both are filled from the same targets.
    for (const bool move : {false, true}) {
        QMenu* sub = menu->addMenu(move ? QStringLiteral("Move To") : QStringLiteral("Copy To"));
        sub->setObjectName(move ? QStringLiteral("MoveTo") : QStringLiteral("CopyTo"));
        FillSendToMenu(sub, paths, c.Targets, move, c.Pane);
    }
    if (singleFolder) {
        QAction* paste = add(QStringLiteral("Paste into Folder"), "PasteInto", [paths, pane] {
            TFileClipboard::Instance()->PasteInto(paths[0], pane);
        });
        // Whether paste is possible is read once, when the menu is built.
        paste->setEnabled(TFileClipboard::Instance()->CanPaste());
    }
    menu->addSeparator();
    // The separator is added only when the archive actions added entries.
    if (AddArchiveEntries(menu, c, folders))
        menu->addSeparator();
    const QByteArray folder = c.Folder;
    // The links are made in the folder shown in the pane, which is captured when the menu is
    // built.
    add(QStringLiteral("Create Link"), "CreateLink", [paths, folder, pane] {
        TUndoHistory::Instance()->RecordWhenFinished(
            RunFileOperation(TFileOpKind::Link, paths, folder, pane), TUndoKind::Link,
            QStringLiteral("Create Link"));
    });
    if (single && c.Rename) {
        auto rename = c.Rename;
        add(QStringLiteral("Rename"), "Rename", [rename, paths] { rename(paths[0]); });
    }
    menu->addSeparator();
    add(QStringLiteral("Move to Trash"), "Trash", [paths, pane] { MoveToTrash(paths, pane); });
    add(QStringLiteral("Delete Permanently"), "Delete",
        [paths, pane] { ConfirmAndDeletePermanently(paths, pane); });
    menu->addSeparator();
    AddUndoEntries(menu, c.Pane);
    add(QStringLiteral("Properties"), "Properties", [paths, pane] { ShowProperties(paths, pane); });
    return menu;
}
}  // namespace

void ShowItemMenu(const TItemMenuContext& context, QPoint globalPos) {
    QMenu* menu = BuildItemMenu(context);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(globalPos);
}

bool HandleItemKey(const TItemMenuContext& c, const QKeyEvent* event) {
    // The keypad flag is dropped, so Delete and letter keys on the keypad compare like the main
    // ones.
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    if (!c.ArchiveItems.isEmpty()) {
        // Read-only: Delete, Shift+Delete and Ctrl+X are taken and do nothing.
        if (mods == Qt::ControlModifier && event->key() == Qt::Key_C)
            TFileClipboard::Instance()->CopyArchiveItems(c.Paths);
        return event->key() == Qt::Key_Delete ||
               (mods == Qt::ControlModifier &&
                (event->key() == Qt::Key_C || event->key() == Qt::Key_X));
    }
    // A mounted place the Computer folder lists is no item to delete, cut or copy: its files are.
    bool allMounts = c.Folder.isEmpty() && !c.Paths.isEmpty();
    for (const QByteArray& p : c.Paths) allMounts = allMounts && IsRemoteLocation(p);
    if (allMounts)
        return event->key() == Qt::Key_Delete ||
               (mods == Qt::ControlModifier &&
                (event->key() == Qt::Key_C || event->key() == Qt::Key_X));
    // Delete acts only on a selection. Shift+Delete always deletes permanently, and any other
    // modifier leaves the key unhandled.
    if (event->key() == Qt::Key_Delete && !c.Paths.isEmpty()) {
        if (mods == Qt::ShiftModifier)
            ConfirmAndDeletePermanently(c.Paths, c.Pane);
        else if (mods == Qt::NoModifier) {
            bool inTrash = true;
            for (const QByteArray& p : c.Paths) inTrash = inTrash && IsInTrash(p);
            // In the trash there is no further trash: deleting is permanent and asks first.
            if (inTrash)
                ConfirmAndDeletePermanently(c.Paths, c.Pane);
            else
                MoveToTrash(c.Paths, c.Pane);
        } else {
            return false;
        }
        return true;
    }
    // The remaining commands need Ctrl alone; Ctrl+Shift or Alt combinations are left to others.
    if (mods != Qt::ControlModifier)
        return false;
    switch (event->key()) {
        case Qt::Key_C:
            if (c.Paths.isEmpty())
                return false;
            TFileClipboard::Instance()->Copy(c.Paths);
            return true;
        case Qt::Key_X:
            if (c.Paths.isEmpty())
                return false;
            TFileClipboard::Instance()->Cut(c.Paths);
            return true;
        case Qt::Key_V:
            // Paste goes into the pane's folder and counts as handled only when PasteInto returned
            // an operation.
            return TFileClipboard::Instance()->PasteInto(c.Folder, c.Pane) != nullptr;
        default:
            return false;
    }
}
