// The view-state stream reader: any bytes either load or fail with EReadError; what loads writes
// back a stream that loads to the same views (load, save, load: identical views), and that stream
// saves to the same bytes again.
#include <cstdlib>

#include "shell/pane/ViewManager.h"
#include "toolkit/base/Exceptions.h"
#include "toolkit/base/Streams.h"

namespace {
QByteArray SaveAll(TViewManager& m) {
    TStringStream s;
    m.SaveToStream(s, ViewStreamVersion, false);
    return s.DataString();
}

bool SameBranches(const TViewManager::TView& a, const TViewManager::TView& b) {
    if (a.Branches.size() != b.Branches.size())
        return false;
    for (std::size_t i = 0; i < a.Branches.size(); ++i)
        if (a.Branches[i].Expanded != b.Branches[i].Expanded ||
            a.Branches[i].Folder != b.Branches[i].Folder)
            return false;
    return true;
}

bool SameViews(const TViewManager& a, const TViewManager& b) {
    if (a.ViewCount() != b.ViewCount())
        return false;
    for (int i = 0; i < a.ViewCount(); ++i) {
        const TViewManager::TView& x = a.View(i);
        const TViewManager::TView& y = b.View(i);
        if (x.Name != y.Name || !SameBranches(x, y) || x.SelectionParent != y.SelectionParent ||
            x.Selected != y.Selected || x.CustomRoot != y.CustomRoot || x.TopItem != y.TopItem ||
            x.FocusedItem != y.FocusedItem || x.RootKind != y.RootKind ||
            x.CustomRootPath != y.CustomRootPath)
            return false;
    }
    return true;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    TViewManager manager;
    TStringStream in(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
    try {
        manager.LoadFromStream(in, ViewStreamVersion, false);
    } catch (const EReadError&) {
        return 0;
    }
    const QByteArray once = SaveAll(manager);
    TViewManager again;
    TStringStream second(once);
    again.LoadFromStream(second, ViewStreamVersion, false);
    if (SaveAll(again) != once || !SameViews(manager, again))
        std::abort();
    return 0;
}
