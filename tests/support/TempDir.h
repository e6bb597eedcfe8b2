#pragma once
// A temporary folder for one test, with helpers to make the files a case needs.
#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

#include "support/Printers.h"

class TTempDir {
public:
    TTempDir();
    QString Path() const { return Dir.path(); }
    QString FilePath(const QString& name) const { return Dir.filePath(name); }
    // Creates a file (and its folders) with the given contents; answers its path.
    QString MakeFile(const QString& relative, const QByteArray& contents = QByteArray());
    QString MakeFolder(const QString& relative);

private:
    QTemporaryDir Dir;
};
