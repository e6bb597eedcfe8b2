#pragma once
// Gridfold on the session bus. Its own name lets a second launch hand its places to the running
// window instead of opening a window of its own; the desktop's file-manager interface
// (org.freedesktop.FileManager1) lets other programs show folders and items in it.
#include <QDBusConnection>
#include <QList>
#include <QObject>
#include <QStringList>
#include <QVariantMap>

#include "navigation/Places.h"

class TMain;

inline const QString GridfoldBusName = QStringLiteral("org.gridfold.Gridfold");
inline const QString GridfoldObjectPath = QStringLiteral("/org/gridfold/Gridfold");
inline const QString FileManagerBusName = QStringLiteral("org.freedesktop.FileManager1");
inline const QString FileManagerObjectPath = QStringLiteral("/org/freedesktop/FileManager1");

// Gridfold's own interface.
class TGridfoldBusObject : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.gridfold.Gridfold")
public:
    using QObject::QObject;
public Q_SLOTS:
    // Shows the places (URIs, as a launch's command line names them) in the active pane and the
    // following ones and raises the window; no places: raises it only. Answers the places that
    // found no pane, bounded as DroppedNames bounds them (none while the window is still
    // starting: it tells them itself then).
    Q_SCRIPTABLE QStringList Open(const QStringList& uris, const QString& startupId);
    // What every pane shows: "Name", "Shown", "Active", "Folder" (URI), "Selected" (URIs),
    // "Focused" (URI) and "Message" (why a place could not be shown, else the view's message).
    Q_SCRIPTABLE QList<QVariantMap> Panes();
    // The titles of the program's shown windows, the main window first.
    Q_SCRIPTABLE QStringList Windows();
};

// The freedesktop.org file-manager interface.
class TFileManagerBusObject : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")
public:
    using QObject::QObject;
public Q_SLOTS:
    Q_SCRIPTABLE void ShowFolders(const QStringList& URIs, const QString& StartupId);
    Q_SCRIPTABLE void ShowItems(const QStringList& URIs, const QString& StartupId);
    Q_SCRIPTABLE void ShowItemProperties(const QStringList& URIs, const QString& StartupId);
};

class TDesktopService : public QObject {
    Q_OBJECT
public:
    enum TStart {
        // No session bus: the process runs on its own.
        stAlone,
        // This process owns Gridfold's name (and the file-manager name when it was free).
        stFirst,
        // Another process owns the name and took the places: this one ends.
        stHandedOver,
        // Another process owns the name; this one runs on its own all the same (a new window on
        // request, or the other did not answer).
        stBeside,
    };
    explicit TDesktopService(QObject* parent = nullptr);
    ~TDesktopService() override;
    // Takes Gridfold's name on the session bus, or hands the places to the process that has it
    // (unless handOver is false, as for a new window on request).
    TStart Start(const QList<TPlace>& places, bool handOver, const QString& startupId);
    bool OwnsFileManagerName() const { return FileManagerOwned; }

private:
    QDBusConnection Bus;
    bool GridfoldOwned = false;
    bool FileManagerOwned = false;
    TGridfoldBusObject Own;
    TFileManagerBusObject FileManager;
};

// Places that found no pane are named, on standard error and in the reply to Open, in a few
// words however many or long they are: the first MaxNamedDropped, each cut to
// MaxDroppedNameBytes of UTF-8 ending in "…", then "and N more".
inline constexpr qsizetype MaxNamedDropped = 5;
inline constexpr qsizetype MaxDroppedNameBytes = 200;
QString CutDroppedName(const QString& name);
QStringList DroppedNames(const QList<TPlace>& dropped);
// One line on standard error for places that found no pane; nothing when there are none.
void PrintDropped(const QList<TPlace>& dropped);
void PrintDroppedNames(const QStringList& names);
// The URIs of a D-Bus request as places.
QList<TPlace> PlacesFromUris(const QStringList& uris);
