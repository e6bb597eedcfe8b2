#pragma once
// Views of a pane's browsing position (folder, branches, selection, focus, top item), captured
// from a pane, written to and read from a binary stream, and applied to a pane again.
#include <QByteArray>
#include <QString>
#include <memory>
#include <vector>

#include "shell/ItemIdList.h"
#include "shell/ShellTypes.h"

class TVirtualExplorerListviewEx;
class TStream;

class TViewManager {
public:
    TViewManager();
    virtual ~TViewManager();
    void Snapshot(const QString& viewName, TVirtualExplorerListviewEx* pane);
    void SaveToStream(TStream& stream, int version, bool writeVersion);
    void LoadFromStream(TStream& stream, int version, bool readVersion);
    void ShowView(const QString& viewName, TVirtualExplorerListviewEx* pane);
    int ViewCount() const;

    struct TView;

private:
    std::vector<std::unique_ptr<TView>> Views;
};

class TGlobalViewManager : public TViewManager {};
