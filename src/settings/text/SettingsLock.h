#pragma once
// One keeper per settings file: the first process that runs with a settings file holds its lock
// until it ends; a process started while it runs reads the file but does not save it, so two
// windows never overwrite each other's settings.
#include <QString>

class TSettingsLock {
public:
    explicit TSettingsLock(const QString& settingsPath);
    ~TSettingsLock();
    TSettingsLock(const TSettingsLock&) = delete;
    TSettingsLock& operator=(const TSettingsLock&) = delete;
    // True when this process keeps the file; also when no lock can be made at all (no runtime
    // folder), as a single process always did.
    bool Held() const { return Holds; }
    // The lock's own file, in the user's runtime folder, named after the settings file's path.
    static QString LockPathFor(const QString& settingsPath);

private:
    int Fd = -1;
    bool Holds = true;
};
