#include "NewMenu.h"

TVirtualShellNewItemList::~TVirtualShellNewItemList() { Empty(); }

void TVirtualShellNewItemList::Empty() {
    for (TVirtualShellNewItem* item : Items)
        if (!item->MenuItem) delete item;
    Items.clear();
}

void TVirtualShellNewItemList::BuildList() { Empty(); }
void TVirtualShellNewItemList::StripDuplicates() {}

TVirtualShellNewMenu::TVirtualShellNewMenu(QObject* owner) : QObject(owner) {}

TVirtualShellNewMenuItem::TVirtualShellNewMenuItem(QObject* owner) : TMenuItem(owner) {}
TVirtualShellNewMenuItem::~TVirtualShellNewMenuItem() { delete Record; }
void TVirtualShellNewMenuItem::SetNewItem(TVirtualShellNewItem* item) {
    Record = item;
    if (item) item->MenuItem = this;
}
void TVirtualShellNewMenuItem::Click() {}

QString UniqueNameInFolder(const QString&, const QString& name) { return name; }
