/*
 * Keeps a tree of menu items apart from Qt and builds a fresh QMenu from it each time the popup
 * opens. Items hold their own check marks, radio groups and enabled state. Build copies these into
 * QActions, and a chosen action calls back into the item's Click, so the marks last between
 * popups. An item's QObject owner and its menu parent are separate; Clear and the destructor
 * delete the menu children.
 */
#include "Menus.h"

#include <QAction>
#include <QActionGroup>
#include <QMenu>
#include <map>

#include "Application.h"
#include "ImageList.h"

TMenuItem::TMenuItem(QObject* owner, const QString& name, const QString& caption)
    : QObject(owner), CaptionText(caption) {
    setObjectName(name);
}

TMenuItem::~TMenuItem() {
    // Children are destroyed first, and then the item leaves its own parent's list so that list
    // holds no dangling pointer.
    Clear();
    if (ParentItem)
        ParentItem->Remove(this);
}

void TMenuItem::SetChecked(bool value) {
    IsChecked = value;
    // Only siblings under the same parent with the same GroupIndex are cleared, and only their
    // stored marks; the actions already shown are kept exclusive by the action group Build made.
    if (value && RadioItem && ParentItem) {
        for (TMenuItem* sibling : ParentItem->Children)
            if (sibling != this && sibling->RadioItem && sibling->GroupIndex == GroupIndex)
                sibling->IsChecked = false;
    }
    if (Shown)
        Shown->setChecked(value);
}

int TMenuItem::IndexOf(const TMenuItem* item) const {
    for (std::size_t i = 0; i < Children.size(); ++i)
        if (Children[i] == item)
            return int(i);
    return -1;
}

void TMenuItem::Add(TMenuItem* item) {
    // An item has one parent, so adding it elsewhere first takes it out of the old list.
    if (item->ParentItem)
        item->ParentItem->Remove(item);
    item->ParentItem = this;
    Children.push_back(item);
}

void TMenuItem::Remove(TMenuItem* item) {
    const int i = IndexOf(item);
    if (i < 0)
        return;
    Children.erase(Children.begin() + i);
    item->ParentItem = nullptr;
}

void TMenuItem::Clear() {
    while (!Children.empty()) {
        // The child is taken off the list and unlinked before delete, so its destructor does not
        // call Remove on this item during the loop.
        TMenuItem* child = Children.back();
        Children.pop_back();
        child->ParentItem = nullptr;
        delete child;
    }
}

void TMenuItem::Click() {
    // The mark is toggled before OnClick runs, so the handler sees the new state; an exception
    // from the handler is shown by the guard and does not reach Qt.
    if (AutoCheck)
        SetChecked(!IsChecked);
    Application().Guard([this] {
        if (OnClick)
            OnClick(this);
    });
}

TPopupMenu::TPopupMenu(QObject* owner, const QString& name)
    : QObject(owner), Root(new TMenuItem(this)) {
    setObjectName(name);
}

TPopupMenu::~TPopupMenu() {
    CloseMenu();
    delete Root;
}

void TPopupMenu::CloseMenu() {
    // Menu is a QPointer, so it already reads null once Qt has deleted a menu the user closed.
    if (Menu) {
        Menu->close();
        Menu->deleteLater();
    }
    Menu = nullptr;
}

void SetShortcutHint(QAction* action, const QKeySequence& keys) {
    if (keys.isEmpty())
        return;
    // Bound to the menu alone: the key stays with whoever handles it outside the menu (a
    // window-wide binding would take it from the views that handle it).
    action->setShortcut(keys);
    action->setShortcutContext(Qt::WidgetShortcut);
    action->setShortcutVisibleInContextMenu(true);
}

void TPopupMenu::Build(QMenu* menu, TMenuItem* parent) {
    // Radio items show as radio buttons; the marks themselves are kept by the items.
    std::map<int, QActionGroup*> groups;
    for (TMenuItem* item : parent->Children) {
        if (item->IsSeparator()) {
            item->Shown = menu->addSeparator();
            continue;
        }
        QAction* action;
        if (item->Count() > 0) {
            QMenu* sub = menu->addMenu(item->Caption());
            Build(sub, item);
            action = sub->menuAction();
        } else {
            action = menu->addAction(item->Caption());
            // The item may be destroyed while the menu is open; the QPointer then skips the click.
            QPointer<TMenuItem> target(item);
            QObject::connect(action, &QAction::triggered, item, [target] {
                if (target)
                    target->Click();
            });
        }
        action->setEnabled(item->Enabled);
        SetShortcutHint(action, item->ShortCut);
        if (Images && item->ImageIndex >= 0)
            action->setIcon(Images->Icon(item->ImageIndex));
        if (item->Count() > 0) {
            item->Shown = action;
            continue;  // a submenu shows no mark of its own
        }
        // An item that is checked but neither AutoCheck nor radio still shows its mark.
        if (item->AutoCheck || item->RadioItem || item->Checked()) {
            action->setCheckable(true);
            action->setChecked(item->Checked());
        }
        if (item->RadioItem) {
            // The map is local to this call, so there is one group per GroupIndex per menu level,
            // which matches SetChecked clearing only siblings.
            QActionGroup*& group = groups[item->GroupIndex];
            if (!group) {
                group = new QActionGroup(menu);
                group->setExclusionPolicy(QActionGroup::ExclusionPolicy::Exclusive);
            }
            group->addAction(action);
        }
        item->Shown = action;
    }
}

void TPopupMenu::Popup(int x, int y) {
    CloseMenu();
    Point = QPoint(x, y);
    if (!Application().Guard([this] {
            if (OnPopup)
                OnPopup(this);
        }))
        return;
    // The menu has no parent widget; WA_DeleteOnClose and CloseMenu end its life.
    Menu = new QMenu();
    Menu->setAttribute(Qt::WA_DeleteOnClose);
    Menu->setObjectName(objectName());
    Build(Menu, Root);
    Menu->popup(Point);
}
