// The settings file: read once at startup, written on the system Close command.
#include "app/MainImpl.h"

QString TMain::SettingsFileName() { return QString(); }
void TMain::LoadSettings() {}
void TMain::SaveSettings() {}
void TMain::LoadPaneSettings(TIniFile&, const QString&, TVirtualExplorerListviewEx*, TPanel*) {}
void TMain::SavePaneSettings(TIniFile&, const QString&, TVirtualExplorerListviewEx*, TPanel*) {}
