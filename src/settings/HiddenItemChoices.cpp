// Whether each pane shows hidden items: a section of its own after the panes' sections, read
// after the settings load. A missing, damaged or unreadable value means shown, and nothing here
// ever stops or changes that load.
#include "app/MainImpl.h"
#include "settings/text/IniFile.h"

namespace {
const QString HiddenItemsSection = QStringLiteral("HiddenItems");
const QString ShownValue = QStringLiteral("Shown");
const QString HiddenValue = QStringLiteral("Hidden");
}  // namespace

void TMain::LoadHiddenItemChoices(const TIniFile* settings) {
    // No file read (the load stopped before it could read one) leaves every pane showing hidden
    // items, as it started; so does an unreadable file, which reads as empty.
    if (!settings)
        return;
    for (TVirtualExplorerListviewEx* pane : PaneList)
        pane->SetShowHiddenItems(settings->ReadString(HiddenItemsSection, pane->objectName(),
                                                      ShownValue) != HiddenValue);
}

void TMain::SaveHiddenItemChoices(TIniFile& settings) {
    // While every pane shows hidden items and the file keeps no choice, the section is not
    // written: the file stays as the panes' sections alone make it.
    bool keep = false;
    for (TVirtualExplorerListviewEx* pane : PaneList)
        keep = keep || !pane->ShowHiddenItems() ||
               settings.ReadString(HiddenItemsSection, pane->objectName(), QString()) != QString();
    if (!keep)
        return;
    for (TVirtualExplorerListviewEx* pane : PaneList)
        settings.WriteString(HiddenItemsSection, pane->objectName(),
                             pane->ShowHiddenItems() ? ShownValue : HiddenValue);
}
