#pragma once
// Opening a file that lives inside an archive: only that file is extracted, to the private
// temporary folder, and the copy is opened like any other file (its default application, GIO).
#include <QByteArray>
#include <QObject>
#include <QString>
#include <functional>

// Extracts on a worker. extracted runs on the GUI thread with the copy's path just before it is
// opened; done as for LaunchDefaultApplication (also with an extraction failure's reason). Both
// are dropped when guard is gone by then.
void OpenArchiveEntry(const QByteArray& archiveFile, const QByteArray& innerPath, QObject* guard,
                      std::function<void(const QByteArray& localPath)> extracted,
                      std::function<void(const QString&)> done);
