/*
 * Serves the program on the session bus under two names, its own and the desktop's file-manager
 * name, each backed by an object whose scriptable slots are exported. Start decides how a launch
 * goes on: it takes the program's own name (stFirst), hands its places to the running window
 * through Open (stHandedOver), opens beside it (stBeside), or runs without a bus (stAlone).
 * Requests from the bus are turned into TPlace lists by PlacesFromUris and run on Main once the
 * window has started. Places that find no pane are named on standard error, each name cut to
 * MaxDroppedNameBytes.
 */
#include "app/DesktopService.h"

#include <QApplication>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <algorithm>
#include <cstdio>

#include "app/MainImpl.h"
#include "shell/items/Namespace.h"

namespace {
// A running window that does not answer within this time is taken for hung: the launch opens a
// window of its own rather than leave the user with nothing.
constexpr int HandOverTimeoutMs = 10000;

// On Wayland a window may come to the front only with the requester's activation token.
void TakeStartupId(const QString& startupId) {
    // An empty token is ignored, and the token is set only when the platform name starts with
    // "wayland".
    if (!startupId.isEmpty() && QApplication::platformName().startsWith(QLatin1String("wayland")))
        qputenv("XDG_ACTIVATION_TOKEN", startupId.toUtf8());
}

QString FileUri(const QByteArray& path) {
    TPlace place;
    place.Kind = TPlace::pkPath;
    place.Path = path;
    return UriOfPlace(place);
}

// A null namespace gives an empty string. Trash, computer and archive items, and any namespace
// without a file-system path, are given by their parsing name; all others become a file URI.
QString UriOfNamespace(const TNamespace* ns) {
    if (!ns)
        return QString();
    if (ns->IsTrash() || ns->IsComputer() || ns->InArchive())
        return ns->GetNameForParsing();
    const QByteArray path = ns->FileSystemPath();
    return path.isEmpty() ? ns->GetNameForParsing() : FileUri(path);
}

// The window takes a request once it has started; a request before that waits for it.
template <typename F>
void WhenWindowStarted(F request) {
    // With no Main the request is dropped, not kept for later.
    if (!Main)
        return;
    Main->RunWhenStarted(request);
}
}  // namespace

// The result never exceeds MaxDroppedNameBytes bytes. The cut starts at MaxDroppedNameBytes minus
// the three UTF-8 bytes of "…", then steps back over continuation bytes (10xxxxxx), so left(end)
// stops just before a lead byte. For example, if end lands on the second byte of a two-byte
// character, it steps back one, and that character is dropped whole.
QString CutDroppedName(const QString& name) {
    const QByteArray utf8 = name.toUtf8();
    if (utf8.size() <= MaxDroppedNameBytes)
        return name;
    const QByteArray ellipsis = QStringLiteral("\u2026").toUtf8();
    qsizetype end = MaxDroppedNameBytes - ellipsis.size();
    // Never inside a character's bytes.
    while (end > 0 && (static_cast<unsigned char>(utf8[end]) & 0xC0) == 0x80) --end;
    return QString::fromUtf8(utf8.left(end) + ellipsis);
}

// Gives at most MaxNamedDropped + 1 names: with MaxNamedDropped + 3 dropped places, the first
// MaxNamedDropped URIs are followed by "and 3 more".
QStringList DroppedNames(const QList<TPlace>& dropped) {
    QStringList names;
    for (qsizetype i = 0; i < dropped.size() && i < MaxNamedDropped; ++i)
        names << CutDroppedName(UriOfPlace(dropped[i]));
    if (dropped.size() > MaxNamedDropped)
        names << QStringLiteral("and %1 more").arg(dropped.size() - MaxNamedDropped);
    return names;
}

// An empty list prints nothing; the flush puts the line out before the process goes on or exits.
void PrintDroppedNames(const QStringList& names) {
    if (names.isEmpty())
        return;
    std::fprintf(stderr, "gridfold: more places than shown panes; not shown: %s\n",
                 names.join(QLatin1Char(' ')).toLocal8Bit().constData());
    std::fflush(stderr);
}

void PrintDropped(const QList<TPlace>& dropped) {
    PrintDroppedNames(DroppedNames(dropped));
}

QList<TPlace> PlacesFromUris(const QStringList& uris) {
    QList<TPlace> places;
    for (const QString& uri : uris) places.append(PlaceFromUri(uri.toUtf8()));
    return places;
}

// Before the window has started, the request is queued and an empty list is returned, so the
// caller prints nothing and this process prints the dropped names later. Once started, the names
// go back to the caller. The activation token is set before RaiseWindow so that the raise can use
// it.
QStringList TGridfoldBusObject::Open(const QStringList& uris, const QString& startupId) {
    const QList<TPlace> places = PlacesFromUris(uris);
    if (!Main)
        return {};
    if (!Main->Started()) {
        // Shown once the window has started; the places it cannot show are told here then.
        Main->RunWhenStarted([places, startupId] {
            if (!Main)
                return;
            PrintDropped(Main->ShowPlaces(places, Main->ActivePane()));
            TakeStartupId(startupId);
            Main->RaiseWindow();
        });
        return {};
    }
    const QStringList dropped = DroppedNames(Main->ShowPlaces(places, Main->ActivePane()));
    TakeStartupId(startupId);
    Main->RaiseWindow();
    return dropped;
}

// One map per pane in PaneList. "Shown" means the pane is among those FollowingPanes gives from
// LV11. Selected nodes whose namespace does not validate are left out, and a focused node that
// fails leaves focused null, which gives an empty "Focused".
QList<QVariantMap> TGridfoldBusObject::Panes() {
    QList<QVariantMap> panes;
    if (!Main)
        return panes;
    TVirtualExplorerListviewEx* active = Main->ActivePane();
    const std::vector<TVirtualExplorerListviewEx*> shown = Main->FollowingPanes(Main->LV11);
    for (TVirtualExplorerListviewEx* pane : PaneList) {
        QVariantMap entry;
        entry[QStringLiteral("Name")] = pane->objectName();
        entry[QStringLiteral("Shown")] = std::find(shown.begin(), shown.end(), pane) != shown.end();
        entry[QStringLiteral("Active")] = pane == active;
        entry[QStringLiteral("Folder")] = UriOfNamespace(pane->RootFolderNamespace());
        QStringList selected;
        for (PVirtualNode node : pane->SelectedNodes()) {
            const TNamespace* ns = nullptr;
            if (pane->ValidateNamespace(node, ns))
                selected << UriOfNamespace(ns);
        }
        entry[QStringLiteral("Selected")] = selected;
        const TNamespace* focused = nullptr;
        pane->ValidateNamespace(pane->FocusedNode(), focused);
        entry[QStringLiteral("Focused")] = UriOfNamespace(focused);
        // A place that could not be shown says so in the status line; else the view's message.
        entry[QStringLiteral("Message")] =
            pane->PlaceMessage().isEmpty() ? pane->MessageText() : pane->PlaceMessage();
        panes.append(entry);
    }
    return panes;
}

// The main window comes first when it is visible, followed by every other visible top-level
// window.
QStringList TGridfoldBusObject::Windows() {
    QStringList titles;
    if (Main && Main->isVisible())
        titles << Main->windowTitle();
    for (QWidget* window : QApplication::topLevelWidgets())
        if (window != Main && window->isVisible() && window->isWindow())
            titles << window->windowTitle();
    return titles;
}

// The bus call returns nothing, so dropped places are printed by this process.
void TFileManagerBusObject::ShowFolders(const QStringList& URIs, const QString& StartupId) {
    const QList<TPlace> places = PlacesFromUris(URIs);
    WhenWindowStarted([places, StartupId] {
        if (!Main)
            return;
        PrintDropped(Main->ShowPlaces(places, Main->ActivePane()));
        TakeStartupId(StartupId);
        Main->RaiseWindow();
    });
}

void TFileManagerBusObject::ShowItems(const QStringList& URIs, const QString& StartupId) {
    const QList<TPlace> items = PlacesFromUris(URIs);
    WhenWindowStarted([items, StartupId] {
        if (!Main)
            return;
        PrintDropped(Main->ShowItemsInPanes(items, Main->ActivePane()));
        TakeStartupId(StartupId);
        Main->RaiseWindow();
    });
}

void TFileManagerBusObject::ShowItemProperties(const QStringList& URIs, const QString& StartupId) {
    const QList<TPlace> items = PlacesFromUris(URIs);
    WhenWindowStarted([items, StartupId] {
        if (!Main)
            return;
        TakeStartupId(StartupId);
        Main->RaiseWindow();
        Main->ShowItemProperties(items);
    });
}

// Registering QList<QVariantMap> lets the reply of Panes be marshalled.
TDesktopService::TDesktopService(QObject* parent)
    : QObject(parent), Bus(QDBusConnection::sessionBus()) {
    qDBusRegisterMetaType<QList<QVariantMap>>();
}

// Only names that this instance took are released.
TDesktopService::~TDesktopService() {
    if (!Bus.isConnected())
        return;
    if (FileManagerOwned)
        Bus.unregisterService(FileManagerBusName);
    if (GridfoldOwned)
        Bus.unregisterService(GridfoldBusName);
    Bus.unregisterObject(FileManagerObjectPath);
    Bus.unregisterObject(GridfoldObjectPath);
}

TDesktopService::TStart TDesktopService::Start(const QList<TPlace>& places, bool handOver,
                                               const QString& startupId) {
    // Without a connected bus and its interface, the launch runs alone.
    if (!Bus.isConnected() || !Bus.interface())
        return stAlone;
    // The objects stand before the names are taken, so no call finds the name without them.
    Bus.registerObject(GridfoldObjectPath, &Own, QDBusConnection::ExportScriptableSlots);
    QDBusConnectionInterface* bus = Bus.interface();
    const auto own =
        bus->registerService(GridfoldBusName, QDBusConnectionInterface::DontQueueService,
                             QDBusConnectionInterface::DontAllowReplacement);
    // With DontQueueService, a name that is already taken fails at once instead of waiting; the
    // name counts as ours only for a valid ServiceRegistered reply.
    GridfoldOwned = own.isValid() && own.value() == QDBusConnectionInterface::ServiceRegistered;
    if (GridfoldOwned) {
        // Another file manager that has the desktop's name keeps it.
        Bus.registerObject(FileManagerObjectPath, &FileManager,
                           QDBusConnection::ExportScriptableSlots);
        const auto fm =
            bus->registerService(FileManagerBusName, QDBusConnectionInterface::DontQueueService,
                                 QDBusConnectionInterface::DontAllowReplacement);
        FileManagerOwned =
            fm.isValid() && fm.value() == QDBusConnectionInterface::ServiceRegistered;
        // If the desktop's name is not ours, its object is removed so that the path is not served
        // without the name.
        if (!FileManagerOwned)
            Bus.unregisterObject(FileManagerObjectPath);
        return stFirst;
    }
    // Not the first instance: our object is withdrawn, since the running window's object answers
    // under the name.
    Bus.unregisterObject(GridfoldObjectPath);
    if (!handOver)
        return stBeside;
    QStringList uris;
    for (const TPlace& place : places) uris << UriOfPlace(place);
    QDBusMessage call = QDBusMessage::createMethodCall(GridfoldBusName, GridfoldObjectPath,
                                                       GridfoldBusName, QStringLiteral("Open"));
    call << uris << startupId;
    // Blocks for at most HandOverTimeoutMs. An error or a timeout gives stBeside, so this launch
    // opens its own window.
    const QDBusMessage reply = Bus.call(call, QDBus::Block, HandOverTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage)
        return stBeside;
    // The launch that named the places tells which of them found no pane, in as many words as
    // the window's own line would use.
    QStringList names = reply.arguments().value(0).toStringList();
    // The reply comes from another process, so it is trimmed to the most that DroppedNames
    // produces and each name is cut again before printing.
    if (names.size() > MaxNamedDropped + 1)
        names.resize(MaxNamedDropped + 1);
    for (QString& name : names) name = CutDroppedName(name);
    PrintDroppedNames(names);
    return stHandedOver;
}
