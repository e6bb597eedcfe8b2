#pragma once
// Opening a file that lives inside an archive: only that file is extracted, to the private
// temporary folder, and the copy is opened like any other file (its default application, GIO).
// A copy made earlier of the same unchanged entry is opened again; an entry larger than
// LargeArchiveEntryBytes is extracted as a file operation, with its progress dialog and Cancel,
// after a check that the temporary folder has room for it. Opening an entry again while its copy
// is being made waits for that copy instead of making another.
#include <QByteArray>
#include <QString>
#include <functional>

class QWidget;

// extracted runs on the GUI thread with the copy's path just before it is opened; done as for
// LaunchDefaultApplication (also with the reason an extraction failed; a cancel says nothing).
// Both are dropped when parent is gone by then; parent also owns the progress dialog.
void OpenArchiveEntry(const QByteArray& archiveFile, const QByteArray& innerPath, QWidget* parent,
                      std::function<void(const QByteArray& localPath)> extracted,
                      std::function<void(const QString&)> done);
