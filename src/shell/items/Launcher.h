#pragma once
// What executing an item means: browse into a folder (a symbolic link to one, or a desktop
// entry of type Link whose URL is a local folder, included), hand an archive to the archive
// browser, or open the item with its default application through GIO. Nothing is run directly.
#include <QByteArray>
#include <QObject>
#include <QString>
#include <functional>

struct TExecuteTarget {
    enum TKind { ekBrowse, ekOpen, ekFailed };
    TKind Kind = ekFailed;
    QByteArray Path;  // the folder to browse or the file to open
    QString Error;    // for ekFailed
};

// Looks at the item on disk; it may block on a slow mount, so call it on a worker thread.
TExecuteTarget ClassifyExecuteTarget(const QByteArray& path);

// Parses a desktop entry's text; answers the local folder a Type=Link entry points at, or empty.
QByteArray DesktopLinkTarget(const QByteArray& contents);

// Asks GIO to open path with its default application. done runs on the GUI thread with an empty
// text on success or the reason shown to the user; it is dropped when guard is gone by then.
void LaunchDefaultApplication(const QByteArray& path, QObject* guard,
                              std::function<void(const QString&)> done);
