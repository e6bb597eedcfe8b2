// Panes on places on other machines: a section of its own after the panes' sections, one key per
// pane holding the place's URI (never a password). The pane's own view state is the desktop's.
// Read after the settings load: the pane then moves there, and a place it cannot reach leaves
// it on the desktop with the reason in its status line, the key kept until the user moves the
// pane elsewhere. A missing or damaged value means no place, and never stops that load.
#include "app/MainImpl.h"
#include "settings/text/IniFile.h"
#include "shell/pane/PaneRemote.h"

namespace {
const QString RemotePlacesSection = QStringLiteral("RemotePlaces");
}  // namespace

void TMain::LoadRemotePlaces(const TIniFile* settings) {
    // No file read (the load stopped before it could read one) moves no pane; an unreadable
    // file reads as empty.
    if (!settings)
        return;
    for (TVirtualExplorerListviewEx* pane : PaneList) {
        const QString uri =
            settings->ReadString(RemotePlacesSection, pane->objectName(), QString());
        if (!uri.isEmpty())
            pane->Remote()->RestorePlace(uri);
    }
}

void TMain::SaveRemotePlaces(TIniFile& settings) {
    // The section is written only while some pane has a place to keep or the file has one.
    bool keep = false;
    for (TVirtualExplorerListviewEx* pane : PaneList)
        keep = keep || !pane->Remote()->PlaceToSave().isEmpty() ||
               !settings.ReadString(RemotePlacesSection, pane->objectName(), QString()).isEmpty();
    if (!keep)
        return;
    for (TVirtualExplorerListviewEx* pane : PaneList)
        settings.WriteString(RemotePlacesSection, pane->objectName(),
                             pane->Remote()->PlaceToSave());
}
