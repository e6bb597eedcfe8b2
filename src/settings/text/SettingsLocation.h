#pragma once
// Where the settings file lives: beside the executable, named after it with the extension
// replaced by ".ini". When that folder cannot be written and holds no settings file (a system-wide
// install), the per-user configuration folder holds it instead, so the window can still save.
#include <QString>
#include <optional>

// The extension is everything from the last "." after the last "/"; a name without one gets
// ".ini" appended.
QString ChangeFileExtToIni(const QString& path);
// The file for an executable, with the per-user fallback applied.
QString SettingsFilePathFor(const QString& executablePath);
// Tests stand in for the running executable's path.
void SetExecutablePathForTesting(std::optional<QString> path);
QString ExecutablePath();
