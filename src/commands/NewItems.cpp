// The New submenu and the wait that puts a newly created item into rename as soon as its pane
// lists it.
#include "app/MainImpl.h"
#include "shell/model/ImageLists.h"
#include "shell/pane/ExplorerCombobox.h"
#include "shell/ui/NewMenu.h"
#include "toolkit/Menus.h"
#include "toolkit/Timer.h"

namespace {
constexpr int NameBufferLength = 260;
// 20 attempts 200 ms apart: the menus come back after about four seconds at the latest.
constexpr int MaxRenameAttempts = 20;
}  // namespace

void TMain::RebuildNewMenu() {
    MINew->Clear();
    delete NewMenu;
    NewMenu = nullptr;
    NewMenu = new TVirtualShellNewMenu(this);
    NewMenu->OnCreateNewFile = [this](QObject* s, TVirtualShellNewItem* i, QString& p, QString& f,
                                      bool& a) { NewMenuCreateNewFile(s, i, p, f, a); };
    NewMenu->OnAfterFileCreate = [this](QObject* s, TVirtualShellNewItem* i, const QString& f) {
        NewMenuAfterFileCreate(s, i, f);
    };
    NewItemList->BuildList();
    NewItemList->StripDuplicates();

    auto addFixed = [this](TNewShellKind kind, const QString& text, TDefaultFolderIcon icon,
                           const QKeySequence& keys) {
        auto* entry = new TVirtualShellNewMenuItem(NewMenu);
        entry->Menu = NewMenu;
        auto* record = new TVirtualShellNewItem();
        entry->SetNewItem(record);
        record->Kind = kind;
        record->DisplayName = text;
        entry->Action = NewMenu->DefaultAction;
        entry->ImageIndex = DefaultSystemImageIndex(icon);
        entry->SetCaption(text);
        entry->ShortCut = keys;
        MINew->Add(entry);
    };
    // The pane's own key for a new folder, as a hint.
    addFixed(nmk_Folder, S_FOLDER, diNormalFolder,
             QKeySequence(Qt::ControlModifier | Qt::ShiftModifier | Qt::Key_N));
    addFixed(nmk_Shortcut, S_SHORTCUT, diLink, QKeySequence());

    auto* separator = new TMenuItem(PopupMenu, QString(), QStringLiteral("-"));
    MINew->Add(separator);

    for (int i = 0; i < NewItemList->Count(); ++i) {
        auto* entry = new TVirtualShellNewMenuItem(NewMenu);
        entry->Menu = NewMenu;
        TVirtualShellNewItem* record = NewItemList->GetItems(i);
        entry->SetNewItem(record);
        entry->Action = NewMenu->DefaultAction;
        entry->ImageIndex = record->SystemImageIndex;
        entry->SetCaption(record->DisplayName);
        MINew->Add(entry);
    }
}

void TMain::NewMenuCreateNewFile(QObject*, TVirtualShellNewItem*, QString& Path, QString&,
                                 bool& Allow) {
    TVirtualExplorerCombobox* box = PopupPane ? PopupPane->ExplorerComboBox() : nullptr;
    Path = box ? box->GetPath() : QString();
    Allow = true;
}

void TMain::NewMenuAfterFileCreate(QObject*, TVirtualShellNewItem*, const QString& FileName) {
    // A pane that leaves hidden items out still lists this one, so that the wait finds it.
    if (PopupPane)
        PopupPane->RevealItem(FileName);
    NewItemAtom = AddAtomW(FileName);
    NewItemSpelling = FileName;
    DetachPaneMenus();
    EditTimer->Tag = 0;
    EditTimer->SetEnabled(true);
}

void TMain::EditTimerTimer(QObject*) {
    EditTimer->SetEnabled(false);
    char16_t buffer[NameBufferLength];
    // An atom that could not be made (a name past 255 characters) leaves the buffer unfilled:
    // that tick counts as a failed attempt.
    const unsigned length = GetAtomNameW(NewItemAtom, buffer, NameBufferLength);
    PVirtualNode node = nullptr;
    if (length > 0 && PopupPane) {
        // The atom table folds letter case: a name that differs from an earlier one only in case
        // gets the earlier atom, whose text is the earlier spelling. File names are
        // case-sensitive, so the item is looked up by the text exactly as it was reported.
        QString name = QString::fromUtf16(buffer, qsizetype(length));
        if (name.compare(NewItemSpelling, Qt::CaseInsensitive) == 0)
            name = NewItemSpelling;
        node = PopupPane->FindNode(name);
    }
    if (node) {
        AttachPaneMenus();
        PopupPane->ClearSelection();
        PopupPane->SetSelected(node, true);
        PopupPane->EditNode(node, -1);
        PopupPane->EditNode(node, -1);
        // The name typed now is part of the item's making: one step for undo.
        PopupPane->MarkNewItem(node);
        return;
    }
    EditTimer->Tag = EditTimer->Tag + 1;
    if (EditTimer->Tag >= MaxRenameAttempts) {
        AttachPaneMenus();
        return;
    }
    EditTimer->SetEnabled(true);
}

void TMain::AttachPaneMenus() {
    for (std::size_t i = 0; i < PaneList.size(); ++i) PaneList[i]->SetPopupMenu(PopupMenu);
}

void TMain::DetachPaneMenus() {
    for (std::size_t i = 0; i < PaneList.size(); ++i) PaneList[i]->SetPopupMenu(nullptr);
}
