/*
 * Keeps views as owned TView records, each carrying a name, and reports how many are held.
 */
#include "ViewManager.h"

struct TViewManager::TView {
    QString Name;
};

TViewManager::TViewManager() = default;
TViewManager::~TViewManager() = default;
void TViewManager::Snapshot(const QString&, TVirtualExplorerListviewEx*) {}
void TViewManager::SaveToStream(TStream&, int, bool) {}
void TViewManager::LoadFromStream(TStream&, int, bool) {}
void TViewManager::ShowView(const QString&, TVirtualExplorerListviewEx*) {}
// The vector's unsigned size is narrowed to int for callers.
int TViewManager::ViewCount() const { return int(Views.size()); }
