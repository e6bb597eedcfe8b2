#include "ViewManager.h"

#include <QGuiApplication>
#include <QHash>
#include <memory>
#include <optional>

#include "shell/items/Namespace.h"
#include "shell/pane/ExplorerListview.h"
#include "toolkit/base/Exceptions.h"
#include "toolkit/base/Streams.h"

namespace {
// Smallest number of bytes each repeated record takes, so that a count which cannot fit in what
// is left fails before anything is allocated for it.
constexpr std::int64_t MinBranchBytes = 1 + 4;
constexpr std::int64_t MinIdentifierBytes = 4;
constexpr std::int64_t MinStorageBytes = 4 + 1 + 1 + 2 + 4 + 4 + 4 + 1;
constexpr std::int64_t MinViewBytes = 4 + 4 + 4 + 4 + 4 + 4 + 1 + 4 + MinStorageBytes + 4;

QHash<QByteArray, TViewManager::TUserDataReader>& UserDataClasses() {
    static QHash<QByteArray, TViewManager::TUserDataReader> classes;
    return classes;
}

void CheckLayout(int version, bool withVersion) {
    if (version != ViewStreamVersion || withVersion)
        throw EStreamError(QStringLiteral("Unsupported view stream version"));
}

// ---- writing

void WriteIdentifier(TStream& s, const std::optional<TItemIdList>& id) {
    if (!id) {
        s.WriteInt32(0);
        return;
    }
    const QByteArray bytes = id->ToBytes();
    s.WriteInt32(std::int32_t(bytes.size()));
    s.WriteBuffer(bytes.constData(), bytes.size());
}

void WriteText(TStream& s, const QString& text) {
    s.WriteInt32(std::int32_t(text.size()));
    for (const QChar c : text) s.WriteUInt16(c.unicode());
}

// Every view starts with, and this program only ever writes, the empty storage block: the
// desktop as its item, an empty child list, no kinds, no checks, no columns, no user data.
void WriteEmptyStorage(TStream& s) {
    WriteIdentifier(s, TItemIdList());
    s.WriteByte(1);   // has child list
    s.WriteInt32(0);  // child count
    s.WriteByte(0);   // storage kinds
    s.WriteByte(0);   // check state
    s.WriteByte(0);   // check type
    s.WriteInt32(0);  // first column word array
    s.WriteInt32(0);  // second column word array
    s.WriteInt32(0);  // column flag array
    s.WriteByte(0);   // has user data
}

void WriteView(TStream& s, const TViewManager::TView& v) {
    s.WriteInt32(std::int32_t(v.Branches.size()));
    for (const auto& b : v.Branches) {
        s.WriteByte(b.Expanded ? 1 : 0);
        WriteIdentifier(s, b.Folder);
    }
    WriteIdentifier(s, v.SelectionParent);
    s.WriteInt32(std::int32_t(v.Selected.size()));
    for (const auto& id : v.Selected) WriteIdentifier(s, id);
    WriteIdentifier(s, v.CustomRoot);
    WriteIdentifier(s, v.TopItem);
    WriteIdentifier(s, v.FocusedItem);
    s.WriteByte(v.RootKind);
    WriteText(s, v.CustomRootPath);
    WriteEmptyStorage(s);
    WriteText(s, v.Name);
}

// ---- reading

// A count of records of at least minBytes each; negative counts read as none.
std::int64_t ReadCount(TStream& s, std::int64_t minBytes) {
    const std::int64_t n = s.ReadInt32();
    if (n <= 0)
        return 0;
    if (n > s.Remaining() / minBytes)
        throw EReadError();
    return n;
}

std::optional<TItemIdList> ReadIdentifier(TStream& s) {
    const std::int32_t n = s.ReadInt32();
    if (n <= 0)
        return std::nullopt;
    return TItemIdList::FromBytes(s.ReadBytes(n));
}

QString ReadText(TStream& s) {
    const std::int64_t n = ReadCount(s, 2);
    QString text(qsizetype(n), Qt::Uninitialized);
    for (std::int64_t i = 0; i < n; ++i) text[qsizetype(i)] = QChar(s.ReadUInt16());
    return text;
}

void Skip(TStream& s, std::int64_t count) {
    if (count > s.Remaining())
        throw EReadError();
    s.SetPosition(s.Position() + count);
}

// The general form of a storage block. Nothing of it is kept: what this program stores in a view
// lives in the other fields, and a child whose item is gone would be dropped anyway.
void ReadStorage(TStream& s, int depth) {
    if (depth > MaxStorageNesting)
        throw EReadError();
    ReadIdentifier(s);
    if (s.ReadByte() != 0) {
        const std::int64_t children = ReadCount(s, MinStorageBytes);
        for (std::int64_t i = 0; i < children; ++i) ReadStorage(s, depth + 1);
    }
    s.ReadByte();  // storage kinds
    Skip(s, 2);    // check state and check type
    Skip(s, ReadCount(s, 2) * 2);
    Skip(s, ReadCount(s, 2) * 2);
    Skip(s, ReadCount(s, 1));
    if (s.ReadByte() != 0) {
        const std::int64_t nameLength = ReadCount(s, 1);
        const QByteArray className = s.ReadBytes(nameLength);
        const auto reader = UserDataClasses().constFind(className);
        if (reader == UserDataClasses().constEnd())
            throw EReadError();
        (*reader)(s);
    }
}

std::unique_ptr<TViewManager::TView> ReadView(TStream& s) {
    auto v = std::make_unique<TViewManager::TView>();
    const std::int64_t branches = ReadCount(s, MinBranchBytes);
    for (std::int64_t i = 0; i < branches; ++i) {
        TViewManager::TBranch b;
        b.Expanded = s.ReadByte() != 0;
        // A branch without an identifier names nothing the pane could find.
        if (auto id = ReadIdentifier(s)) {
            b.Folder = std::move(*id);
            v->Branches.push_back(std::move(b));
        }
    }
    v->SelectionParent = ReadIdentifier(s);
    const std::int64_t selected = ReadCount(s, MinIdentifierBytes);
    for (std::int64_t i = 0; i < selected; ++i)
        v->Selected.push_back(ReadIdentifier(s).value_or(TItemIdList()));
    v->CustomRoot = ReadIdentifier(s);
    v->TopItem = ReadIdentifier(s);
    v->FocusedItem = ReadIdentifier(s);
    const std::uint8_t kind = s.ReadByte();
    if (kind >= RootFolderCount)
        throw EReadError();
    v->RootKind = TRootFolder(kind);
    v->CustomRootPath = ReadText(s);
    ReadStorage(s, 0);
    v->Name = ReadText(s);
    return v;
}

// ---- panes

std::optional<TItemIdList> AbsoluteOf(const TVirtualExplorerListviewEx* pane, PVirtualNode node) {
    const TNamespace* ns = nullptr;
    if (!node || !pane->ValidateNamespace(node, ns) || !ns)
        return std::nullopt;
    return ns->AbsolutePIDL();
}

class TBusyCursor {
public:
    TBusyCursor() {
        if (qGuiApp)
            QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    }
    ~TBusyCursor() {
        if (qGuiApp)
            QGuiApplication::restoreOverrideCursor();
    }
};

// What a view puts back in the folder it restores, as a pane takes it.
TPanePosition PositionOf(const TViewManager::TView& view) {
    TPanePosition position;
    position.SelectionParent = view.SelectionParent;
    position.Selected = view.Selected;
    position.SelectFirst = !view.SelectionParent && !view.Selected.empty();
    position.Focused = view.FocusedItem;
    position.Top = view.TopItem;
    position.AsSaved = true;
    return position;
}
}  // namespace

TViewManager::TViewManager() = default;
TViewManager::~TViewManager() = default;

int TViewManager::ViewCount() const {
    return int(Views.size());
}

void TViewManager::RegisterUserDataClass(const QByteArray& className, TUserDataReader reader) {
    UserDataClasses().insert(className, std::move(reader));
}

void TViewManager::UnregisterUserDataClass(const QByteArray& className) {
    UserDataClasses().remove(className);
}

namespace {
// Search results are not kept: a view of them is the folder searched, as it is first shown.
bool SnapshotFolderSearched(TViewManager::TView& v, const TItemIdList& place) {
    if (place.IsEmpty() ||
        TItemIdList::KindOf(place.Item(place.Count() - 1)) != TItemKind::SearchResults)
        return false;
    const TItemIdList searched = place.Parent();
    if (searched.IsEmpty()) {
        v.RootKind = rfDesktop;
        return true;
    }
    v.Branches.push_back({true, searched});
    v.CustomRoot = searched;
    v.RootKind = rfCustomPIDL;
    return true;
}
}  // namespace

void TViewManager::Snapshot(const QString& viewName, TVirtualExplorerListviewEx* pane) {
    auto v = std::make_unique<TView>();
    v->Name = viewName;
    // A move on its way, or a position still waiting for the listing, is what the pane was
    // asked to show: that is kept, not the folder it is leaving or the rows not read yet.
    const std::optional<TAskedPlace> asked = pane->AskedPlace();
    // A place on another machine is kept by its URI in a section of its own; the view is the
    // desktop's, as a new pane's is.
    const std::optional<TItemIdList> place =
        asked && asked->Moving ? asked->Folder : pane->RootFolderNamespace()->AbsolutePIDL();
    if (place && SnapshotFolderSearched(*v, *place)) {
        Views.push_back(std::move(v));
        return;
    }
    if (place && RemoteOfPIDL(*place)) {
        v->RootKind = rfDesktop;
        Views.push_back(std::move(v));
        return;
    }
    if (asked && asked->Position) {
        const TPanePosition& p = *asked->Position;
        v->FocusedItem = p.Focused;
        v->SelectionParent = p.SelectionParent;
        v->Selected = p.Selected;
        if (p.SelectFirst && !p.SelectionParent)
            v->Selected.assign(1, TItemIdList());
        v->TopItem = p.Top;
    } else if (!asked || !asked->Moving) {
        v->FocusedItem = AbsoluteOf(pane, pane->FocusedNode());
        const std::vector<PVirtualNode> selected = pane->SelectedNodes();
        bool first = true;
        for (PVirtualNode node : selected) {
            const std::optional<TItemIdList> id = AbsoluteOf(pane, node);
            if (!id)
                continue;
            if (first && !id->IsEmpty())
                v->SelectionParent = id->Parent();
            first = false;
            v->Selected.push_back(id->Last());
        }
        v->TopItem = AbsoluteOf(pane, pane->TopNode());
    }

    // A list shows no expanded folders below its root: the one branch is the root itself. The
    // desktop, the namespace's own root, needs none. A kind of folder asked for and not looked
    // up yet is kept as that kind.
    const bool kindOnly = asked && asked->Moving && !asked->Folder;
    const TItemIdList root = kindOnly ? TItemIdList()
                             : asked  ? asked->Folder.value_or(TItemIdList())
                                      : pane->RootFolderNamespace()->AbsolutePIDL();
    if (!root.IsEmpty())
        v->Branches.push_back({pane->Active(), root});

    // The folder shown is recorded by its identifier, so that the view brings back that folder
    // whichever way the pane reached it; a pane on the desktop keeps its kind of root.
    if (!root.IsEmpty()) {
        v->CustomRoot = root;
        v->RootKind = rfCustomPIDL;
    } else {
        const TRootFolder kind = kindOnly ? asked->Kind : pane->RootFolder();
        v->RootKind = (kind == rfCustom || kind == rfCustomPIDL) ? rfDesktop : kind;
    }
    Views.push_back(std::move(v));
}

void TViewManager::SaveToStream(TStream& stream, int version, bool writeVersion) {
    CheckLayout(version, writeVersion);
    stream.WriteInt32(std::int32_t(Views.size()));
    for (const auto& v : Views) WriteView(stream, *v);
}

void TViewManager::LoadFromStream(TStream& stream, int version, bool readVersion) {
    CheckLayout(version, readVersion);
    std::vector<std::unique_ptr<TView>> views;
    const std::int64_t count = ReadCount(stream, MinViewBytes);
    for (std::int64_t i = 0; i < count; ++i) views.push_back(ReadView(stream));
    Views = std::move(views);
}

void TViewManager::ShowView(const QString& viewName, TVirtualExplorerListviewEx* pane) {
    const TView* view = nullptr;
    for (const auto& v : Views)
        if (v->Name.compare(viewName, Qt::CaseInsensitive) == 0)
            view = v.get();
    if (!view)
        return;

    TBusyCursor busy;
    pane->ClearSelection();
    if (!view->CustomRootPath.isEmpty())
        pane->SetRootFolderCustomPath(view->CustomRootPath);
    if (view->CustomRoot)
        pane->SetRootFolderCustomPIDL(*view->CustomRoot);
    if (view->CustomRootPath.isEmpty() && !view->CustomRoot)
        pane->SetRootFolder(view->RootKind);
    // Branch records: a list has no branches below its root to expand, and setting the root
    // fills it with the folder's items. The selection, focus and scroll position follow once
    // the folder the root leads to is listed.
    pane->RestorePosition(PositionOf(*view));
}
