#include "ExplorerListview.h"

#include <QFont>
#include <QPointer>

#include "shell/ExplorerCombobox.h"
#include "shell/Namespace.h"
#include "toolkit/Menus.h"

// First form of the pane: keeps its settings and its folder, lists nothing yet.

void TVTHeader::SetSortColumn(int index) {
    if (index < -1 || index >= ColumnList.Count()) index = -1;
    SortColumnIndex = index;
    if (OnChanged) OnChanged();
}

void TVTHeader::SetSortDirection(TSortDirection direction) {
    Direction = direction;
    if (OnChanged) OnChanged();
}

struct TVirtualExplorerListviewEx::TPrivate {
    bool Active = false;
    TRootFolder Root = rfDesktop;
    QString CustomPath;
    TItemIdList CustomPIDL;
    bool HasCustomPIDL = false;
    std::unique_ptr<TNamespace> Folder = TNamespace::Desktop();
    TViewStyleEx Style = vsxReport;
    TFileSort Sort = fsFileType;
    TVirtualExplorerTreeOptions Options;
    TThumbsOptions Thumbs;
    TVTHeader Header;
    QPointer<TPopupMenu> Popup;
    QPointer<TVirtualExplorerCombobox> Combo;
};

TVirtualExplorerListviewEx::TVirtualExplorerListviewEx(QWidget* parent, const QString& name)
    : QWidget(parent), D(std::make_unique<TPrivate>()) {
    setObjectName(name);
    D->Thumbs.CacheOptions.DefaultFilename = QStringLiteral("Thumbnails.Cache");
}

TVirtualExplorerListviewEx::~TVirtualExplorerListviewEx() = default;

bool TVirtualExplorerListviewEx::Active() const { return D->Active; }
void TVirtualExplorerListviewEx::SetActive(bool value) {
    if (value == D->Active) return;
    D->Active = value;
    D->Header.Columns().Clear();
    if (value) {
        for (const char* c : {"Name", "Size", "Type", "Date Modified"})
            D->Header.Columns().Add(QString::fromLatin1(c));
        D->Header.SetSortColumn(0);
    }
}
TRootFolder TVirtualExplorerListviewEx::RootFolder() const { return D->Root; }
void TVirtualExplorerListviewEx::SetRootFolder(TRootFolder value) { D->Root = value; }
QString TVirtualExplorerListviewEx::RootFolderCustomPath() const { return D->CustomPath; }
void TVirtualExplorerListviewEx::SetRootFolderCustomPath(const QString& path) { D->CustomPath = path; }
TItemIdList TVirtualExplorerListviewEx::RootFolderCustomPIDL() const { return D->CustomPIDL; }
bool TVirtualExplorerListviewEx::HasRootFolderCustomPIDL() const { return D->HasCustomPIDL; }
void TVirtualExplorerListviewEx::SetRootFolderCustomPIDL(const TItemIdList& pidl) {
    D->CustomPIDL = pidl;
    D->HasCustomPIDL = true;
}
const TNamespace* TVirtualExplorerListviewEx::RootFolderNamespace() const { return D->Folder.get(); }
bool TVirtualExplorerListviewEx::BrowseTo(const QString& parsingName) {
    auto ns = TNamespace::FromParsingName(parsingName);
    if (!ns || !ns->Folder()) return false;
    bool allow = true;
    if (OnRootChanging) OnRootChanging(this, rfCustomPIDL, D->Folder.get(), ns.get(), allow);
    if (!allow) return false;
    D->Folder = std::move(ns);
    Q_EMIT RootChanged();
    return true;
}
TViewStyleEx TVirtualExplorerListviewEx::ViewStyle() const { return D->Style; }
void TVirtualExplorerListviewEx::SetViewStyle(TViewStyleEx style) { D->Style = style; }
TFileSort TVirtualExplorerListviewEx::FileSort() const { return D->Sort; }
void TVirtualExplorerListviewEx::SetFileSort(TFileSort value) { D->Sort = value; }
TVirtualExplorerTreeOptions& TVirtualExplorerListviewEx::TreeOptions() { return D->Options; }
TThumbsOptions& TVirtualExplorerListviewEx::ThumbsOptions() { return D->Thumbs; }
TVTHeader& TVirtualExplorerListviewEx::Header() { return D->Header; }
int TVirtualExplorerListviewEx::FontSize() const { return font().pointSize(); }
void TVirtualExplorerListviewEx::SetFontSize(int points) {
    QFont f = font();
    f.setPointSize(points);
    setFont(f);
}
TPopupMenu* TVirtualExplorerListviewEx::PopupMenu() const { return D->Popup; }
void TVirtualExplorerListviewEx::SetPopupMenu(TPopupMenu* menu) { D->Popup = menu; }
TVirtualExplorerCombobox* TVirtualExplorerListviewEx::ExplorerComboBox() const { return D->Combo; }
void TVirtualExplorerListviewEx::SetExplorerComboBox(TVirtualExplorerCombobox* box) { D->Combo = box; }
void TVirtualExplorerListviewEx::SortTree(int, TSortDirection, bool) {}
void TVirtualExplorerListviewEx::SyncSelectedItems(bool) {}
void TVirtualExplorerListviewEx::SyncInvalidate() { update(); }
bool TVirtualExplorerListviewEx::PasteFromClipboard() { return false; }
bool TVirtualExplorerListviewEx::PasteShortcutFromClipboard() { return false; }
void TVirtualExplorerListviewEx::RefreshTree(bool) {}
void TVirtualExplorerListviewEx::BrowseToPrevLevel() {
    if (auto parent = D->Folder->Parent()) {
        bool allow = true;
        if (OnRootChanging) OnRootChanging(this, rfCustomPIDL, D->Folder.get(), parent.get(), allow);
        if (allow) D->Folder = std::move(parent);
    }
}
int TVirtualExplorerListviewEx::NodeCount() const { return 0; }
PVirtualNode TVirtualExplorerListviewEx::GetFirst() const { return nullptr; }
PVirtualNode TVirtualExplorerListviewEx::GetNext(PVirtualNode) const { return nullptr; }
PVirtualNode TVirtualExplorerListviewEx::FindNode(const QString&) const { return nullptr; }
PVirtualNode TVirtualExplorerListviewEx::FindNodeByPIDL(const TItemIdList&) const { return nullptr; }
bool TVirtualExplorerListviewEx::ValidateNamespace(PVirtualNode, const TNamespace*& ns) const {
    ns = nullptr;
    return false;
}
void TVirtualExplorerListviewEx::ClearSelection() {}
void TVirtualExplorerListviewEx::SetSelected(PVirtualNode, bool) {}
bool TVirtualExplorerListviewEx::Selected(PVirtualNode) const { return false; }
std::vector<PVirtualNode> TVirtualExplorerListviewEx::SelectedNodes() const { return {}; }
PVirtualNode TVirtualExplorerListviewEx::FocusedNode() const { return nullptr; }
void TVirtualExplorerListviewEx::SetFocusedNode(PVirtualNode) {}
PVirtualNode TVirtualExplorerListviewEx::TopNode() const { return nullptr; }
void TVirtualExplorerListviewEx::SetTopNode(PVirtualNode) {}
void TVirtualExplorerListviewEx::ScrollIntoView(PVirtualNode, bool) {}
void TVirtualExplorerListviewEx::EditNode(PVirtualNode, int) {}
bool TVirtualExplorerListviewEx::IsEditing() const { return false; }
void TVirtualExplorerListviewEx::ApplyChanges(const QByteArray&, const QList<QByteArray>&, bool) {}
