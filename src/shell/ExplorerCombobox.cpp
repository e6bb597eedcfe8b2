#include "ExplorerCombobox.h"

#include <QComboBox>
#include <QFont>
#include <QHBoxLayout>
#include <QPointer>

#include "shell/ExplorerListview.h"
#include "shell/Namespace.h"

struct TVirtualExplorerCombobox::TPrivate {
    bool Active = false;
    QPointer<TVirtualExplorerListviewEx> Tree;
    QComboBox* Box = nullptr;
};

TVirtualExplorerCombobox::TVirtualExplorerCombobox(QWidget* parent, const QString& name)
    : QWidget(parent), D(std::make_unique<TPrivate>()) {
    setObjectName(name);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    D->Box = new QComboBox(this);
    D->Box->setEditable(true);
    D->Box->setEditText(name);
    layout->addWidget(D->Box);
}

TVirtualExplorerCombobox::~TVirtualExplorerCombobox() = default;

bool TVirtualExplorerCombobox::Active() const { return D->Active; }
void TVirtualExplorerCombobox::SetActive(bool value) {
    D->Active = value;
    D->Box->setEditText(Path());
}
TVirtualExplorerListviewEx* TVirtualExplorerCombobox::VirtualExplorerTree() const { return D->Tree; }
void TVirtualExplorerCombobox::SetVirtualExplorerTree(TVirtualExplorerListviewEx* tree) { D->Tree = tree; }
QString TVirtualExplorerCombobox::Path() const {
    if (!D->Active || !D->Tree) return objectName();
    return GetPath();
}
QString TVirtualExplorerCombobox::GetPath() const {
    if (!D->Tree || !D->Tree->RootFolderNamespace()) return QString();
    return D->Tree->RootFolderNamespace()->GetNameForParsing();
}
int TVirtualExplorerCombobox::FontSize() const { return font().pointSize(); }
void TVirtualExplorerCombobox::SetFontSize(int points) {
    QFont f = font();
    f.setPointSize(points);
    setFont(f);
}
