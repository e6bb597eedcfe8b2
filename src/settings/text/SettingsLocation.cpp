/*
 * Works out where the settings file lives and which executable path it is named after.
 * SettingsFilePathFor turns the executable path into the neighbouring ".ini" name through
 * ChangeFileExtToIni, and keeps that name when the file already exists or its folder can be
 * written. Otherwise it moves the file name into the per-user configuration folder. ExecutablePath
 * returns the running program's path unless a test has set one through
 * SetExecutablePathForTesting.
 */
#include "SettingsLocation.h"

#include <fcntl.h>
#include <unistd.h>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace {
// One process-wide slot. While it holds a value, ExecutablePath returns that value instead of the
// real program path.
std::optional<QString>& ExecutableOverride() {
    static std::optional<QString> path;
    return path;
}

bool FolderWritable(const QString& folder) {
    // AT_EACCESS checks with the effective user and group. Creating a file in a folder needs both
    // write and search (X_OK) permission there.
    return ::faccessat(AT_FDCWD, QFile::encodeName(folder).constData(), W_OK | X_OK, AT_EACCESS) ==
           0;
}
}  // namespace

// For example, "/opt/app/gridfold" has no dot, so it gets ".ini" appended. In "/a.b/app" the dot
// comes before the last slash, so the result is "/a.b/app.ini" and not "/a.ini".
QString ChangeFileExtToIni(const QString& path) {
    const qsizetype slash = path.lastIndexOf(u'/');
    const qsizetype dot = path.lastIndexOf(u'.');
    if (dot > slash)
        return path.left(dot) + QStringLiteral(".ini");
    return path + QStringLiteral(".ini");
}

QString SettingsFilePathFor(const QString& executablePath) {
    const QString beside = ChangeFileExtToIni(executablePath);
    const QFileInfo info(beside);
    // An existing file is kept even in a folder that cannot be written, so a settings file placed
    // beside the program is still the one read.
    if (info.exists() || FolderWritable(info.absolutePath()))
        return beside;
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation);
    // With no per-user folder available, the path beside the executable is still returned.
    if (folder.isEmpty())
        return beside;
    return folder + u'/' + info.fileName();
}

void SetExecutablePathForTesting(std::optional<QString> path) {
    ExecutableOverride() = std::move(path);
}

QString ExecutablePath() {
    if (ExecutableOverride())
        return *ExecutableOverride();
    return QCoreApplication::applicationFilePath();
}
