/*
 * Makes the test's temporary folder under the system temp path and creates files and folders
 * inside it on demand, parents included.
 */
#include "TempDir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

TTempDir::TTempDir() : Dir(QDir::tempPath() + QStringLiteral("/gridfold-test-XXXXXX")) {}

QString TTempDir::MakeFile(const QString& relative, const QByteArray& contents) {
    const QString path = Dir.filePath(relative);
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    // When the file cannot be opened, the path is still answered.
    if (f.open(QIODevice::WriteOnly))
        f.write(contents);
    return path;
}

QString TTempDir::MakeFolder(const QString& relative) {
    const QString path = Dir.filePath(relative);
    QDir().mkpath(path);
    return path;
}
