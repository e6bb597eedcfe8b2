// The direction of each pane's sort: a section of its own after the panes' sections, read after
// the settings load and applied with the sort the load asked for. A missing, damaged or
// unreadable value means ascending, and nothing here ever stops or changes that load.
#include "app/MainImpl.h"
#include "settings/text/IniFile.h"
#include "shell/pane/PaneFind.h"

namespace {
const QString SortDirectionSection = QStringLiteral("SortDirection");
const QString AscendingValue = QStringLiteral("Ascending");
const QString DescendingValue = QStringLiteral("Descending");

// The direction the pane keeps: the one waiting with a sort for a move to land, else its own.
TSortDirection KeptDirection(TVirtualExplorerListviewEx* pane) {
    // Search results shown: the direction of the folder searched.
    if (const auto own = pane->Find()->OwnSortDirection())
        return *own;
    if (pane->SortCaptionWhenSettled())
        return pane->SortDirectionWhenSettled().value_or(pane->Header().SortDirection());
    return pane->Header().SortDirection();
}
}  // namespace

void TMain::LoadSortDirections(const TIniFile* settings) {
    // No file read (the load stopped before it could read one) leaves every pane sorted as the
    // load left it; so does an unreadable file, which reads as empty.
    if (!settings)
        return;
    for (TVirtualExplorerListviewEx* pane : PaneList) {
        const TSortDirection direction =
            settings->ReadString(SortDirectionSection, pane->objectName(), AscendingValue) ==
                    DescendingValue
                ? sdDescending
                : sdAscending;
        // A sort that waits for the pane's move takes the direction with it: one sort when the
        // move lands.
        if (pane->SortCaptionWhenSettled()) {
            pane->SetSortDirectionWhenSettled(direction);
        } else if (pane->Header().SortDirection() != direction) {
            pane->Header().SetSortDirection(direction);
            ResortPane(pane);
        }
    }
}

void TMain::SaveSortDirections(TIniFile& settings) {
    // While every pane sorts ascending and the file keeps no direction, the section is not
    // written: the file stays as the panes' sections alone make it.
    bool keep = false;
    for (TVirtualExplorerListviewEx* pane : PaneList)
        keep =
            keep || KeptDirection(pane) == sdDescending ||
            settings.ReadString(SortDirectionSection, pane->objectName(), QString()) != QString();
    if (!keep)
        return;
    for (TVirtualExplorerListviewEx* pane : PaneList)
        settings.WriteString(
            SortDirectionSection, pane->objectName(),
            KeptDirection(pane) == sdDescending ? DescendingValue : AscendingValue);
}
