// The real program as the desktop meets it: its command line, one window per session bus, the
// FileManager1 service and D-Bus activation. Each test runs copies of the executable in a folder
// of its own (settings live beside the executable) on a dbus-daemon of its own, whose
// configuration reads only the test's service files: parallel tests never race for a name, and
// no installed file manager is ever started.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QFile>
#include <QProcess>
#include <QTest>
#include <csignal>
#include <memory>

#include "app/DesktopService.h"
#include "navigation/Places.h"
#include "support/TempDir.h"

namespace {
// Generous: the machine may be busy; a wait ends as soon as its condition holds.
constexpr int WaitMs = 60000;
// This name does three jobs: it is the bus name the first instance owns, the interface of its
// Panes, Windows and Open methods, and the name WaitForFirst polls for.
const QString OwnName = QStringLiteral("org.gridfold.Gridfold");
const QString OwnPath = QStringLiteral("/org/gridfold/Gridfold");
// This is the desktop's standard file manager name. The program takes it as well, but
// AnotherFileManagerKeepsTheDesktopsName checks that it leaves the name to a connection that
// already holds it.
const QString FileManagerName = QStringLiteral("org.freedesktop.FileManager1");
const QString FileManagerPath = QStringLiteral("/org/freedesktop/FileManager1");

QString FileUri(const QByteArray& path) {
    TPlace place;
    place.Kind = TPlace::pkPath;
    place.Path = path;
    return UriOfPlace(place);
}

// Holds one pane as reported by the Panes method. A key absent from the reply leaves its field
// empty or false, because converting an empty QVariant gives the type's default.
struct TPaneState {
    QString Folder, Focused, Message;
    QStringList Selected;
    bool Shown = false, Active = false;
};

// Each test gets a new temporary folder holding home, services, runtime and bin. TearDown ends
// every process, so a test never sees the windows or bus of another.
class DesktopHandoff : public ::testing::Test {
protected:
    void SetUp() override {
        // Panes answers with a list of string-keyed maps; qdbus_cast can only unpack that type
        // once it is registered.
        qDBusRegisterMetaType<QList<QVariantMap>>();
        Home = QFile::encodeName(Dir.MakeFolder(QStringLiteral("home")));
        Dir.MakeFolder(QStringLiteral("services"));
        const QString runtime = Dir.MakeFolder(QStringLiteral("runtime"));
        // The runtime folder is made owner-only, as the XDG base directory rules expect; Qt warns
        // about a runtime folder with other permissions.
        ASSERT_EQ(::chmod(QFile::encodeName(runtime).constData(), 0700), 0);
        // The tests run a copy of the program, not the built file itself, because settings are
        // read beside the executable: each test's gridfold.ini then sits in that test's own bin
        // folder.
        Executable = Dir.FilePath(QStringLiteral("bin/gridfold"));
        Dir.MakeFolder(QStringLiteral("bin"));
        ASSERT_TRUE(QFile::copy(QStringLiteral(GRIDFOLD_EXECUTABLE), Executable));

        Environment = QProcessEnvironment::systemEnvironment();
        // These variables could lead the program to a real display, a startup token, an activating
        // bus, or the user's own config and data folders. With them removed, it reaches only the
        // test's HOME and runtime folder.
        for (const char* name :
             {"DISPLAY", "WAYLAND_DISPLAY", "XDG_ACTIVATION_TOKEN", "DESKTOP_STARTUP_ID",
              "DBUS_STARTER_ADDRESS", "DBUS_STARTER_BUS_TYPE", "XDG_CONFIG_HOME", "XDG_DATA_HOME",
              "XDG_CACHE_HOME", "XDG_STATE_HOME"})
            Environment.remove(QString::fromLatin1(name));
        Environment.insert(QStringLiteral("HOME"), QFile::decodeName(Home));
        Environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
        // The offscreen platform lets the program create windows with no display at all.
        Environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        // Until a test starts its bus, nothing listens at the address.
        Environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                           QStringLiteral("unix:path=") + Dir.FilePath(QStringLiteral("no-bus")));
        // This stops sanitizer leak reports at exit. Such a report would add stderr text that
        // ASecondLaunchHandsItsPlacesToTheRunningWindowAndEnds compares byte for byte.
        Environment.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
    }
    // ACallStartsTheProgramThroughItsServiceFile also calls TearDown between its cases. So it must
    // leave the fixture ready for another StartBus: bus, daemon and process list are all reset.
    void TearDown() override {
        // Processes the bus started are ended through the names they own.
        if (Bus) {
            // Programs started by D-Bus activation are children of the daemon, not entries of
            // Processes, so they are found through the names they own. The test's own pid is
            // skipped: in AnotherFileManagerKeepsTheDesktopsName the test connection owns
            // FileManager1, and killing that pid would end the test runner.
            for (const QString& name : {OwnName, FileManagerName}) {
                const auto pid = Bus->interface()->servicePid(name);
                if (pid.isValid() && pid.value() > 0 && pid.value() != uint(::getpid()) &&
                    !Started(pid.value()))
                    ::kill(pid_t(pid.value()), SIGKILL);
            }
        }
        // Each kill is followed by a wait, so the child is reaped before the bus it used goes
        // away.
        for (auto& process : Processes) {
            process->kill();
            process->waitForFinished(WaitMs);
        }
        Processes.clear();
        // Qt keeps a named connection until it is disconnected by that name; releasing it here
        // lets the next StartBus open a different one.
        if (Bus)
            QDBusConnection::disconnectFromBus(BusName);
        Bus.reset();
        // The daemon stops last, because the servicePid queries above need a live bus to answer.
        if (Daemon) {
            Daemon->kill();
            Daemon->waitForFinished(WaitMs);
        }
        Daemon.reset();
    }

    // Looks the pid up among the processes this fixture started itself, by comparing each process
    // id.
    bool Started(uint pid) const {
        for (const auto& process : Processes)
            if (process->processId() == qint64(pid))
                return true;
        return false;
    }

    // The test's own bus: only its service folder, only its socket.
    void StartBus() {
        // Each call takes a new socket path (bus1, bus2, …). A socket file left by a daemon killed
        // in TearDown stays on disk and could not be bound again.
        ++Buses;
        Address = QStringLiteral("unix:path=") +
                  Dir.FilePath(QStringLiteral("bus") + QString::number(Buses));
        // Processes started from now on inherit this address; those started earlier keep the
        // address where no bus listens.
        Environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), Address);
        // The single servicedir means activation can only find files that InstallService wrote.
        // The policy allows every send and every name, so the program may own both of its names.
        const QString config =
            QStringLiteral(
                "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration "
                "1.0//EN\"\n"
                " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                "<busconfig>\n"
                "  <type>session</type>\n"
                "  <listen>%1</listen>\n"
                "  <auth>EXTERNAL</auth>\n"
                "  <servicedir>%2</servicedir>\n"
                "  <policy context=\"default\">\n"
                "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                "    <allow eavesdrop=\"true\"/>\n"
                "    <allow own=\"*\"/>\n"
                "  </policy>\n"
                "</busconfig>\n")
                .arg(Address, Dir.FilePath(QStringLiteral("services")));
        Dir.MakeFile(QStringLiteral("bus.conf"), config.toUtf8());
        Daemon = std::make_unique<QProcess>();
        Daemon->setProcessEnvironment(Environment);
        // Errors from the daemon are forwarded to the test's output. Standard output stays
        // captured so the printed address can be read.
        Daemon->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        Daemon->start(QStringLiteral("dbus-daemon"),
                      {QStringLiteral("--config-file=") + Dir.FilePath(QStringLiteral("bus.conf")),
                       QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
        ASSERT_TRUE(Daemon->waitForStarted(WaitMs));
        // With --print-address=1 the daemon writes its address to stdout once it listens. Waiting
        // for that line keeps the connect below from racing the daemon's start.
        ASSERT_TRUE(QTest::qWaitFor([this] { return Daemon->canReadLine(); }, WaitMs));
        // Qt reuses an existing connection of the same name. The fixture's address plus the
        // counter makes each bus's connection distinct.
        BusName = QStringLiteral("handoff-test-%1-%2").arg(quintptr(this)).arg(Buses);
        Bus = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(Address, BusName));
        ASSERT_TRUE(Bus->isConnected());
    }

    // A D-Bus activation file of the program's own, pointing at the test's copy.
    void InstallService(const QString& name) {
        // The service templates come from a folder fixed at build time. Replacing @GRIDFOLD_EXEC@
        // makes activation start the test's copy, which reads the test's settings.
        QFile in(QStringLiteral(GRIDFOLD_DBUS_SERVICES "/") + name + QStringLiteral(".service.in"));
        ASSERT_TRUE(in.open(QIODevice::ReadOnly));
        QByteArray text = in.readAll();
        text.replace("@GRIDFOLD_EXEC@", QFile::encodeName(Executable));
        Dir.MakeFile(QStringLiteral("services/") + name + QStringLiteral(".service"), text);
    }

    // The fixture keeps ownership of each process. The returned pointer stays valid until TearDown
    // clears the list.
    QProcess* Run(const QList<QByteArray>& arguments,
                  const QProcessEnvironment* environment = nullptr) {
        auto process = std::make_unique<QProcess>();
        process->setProcessEnvironment(environment ? *environment : Environment);
        // Relative arguments resolve against this folder: "Pictures/photo.jpg" becomes Home +
        // "/Pictures/photo.jpg", as the tests expect.
        process->setWorkingDirectory(QFile::decodeName(Home));
        QStringList args;
        // QProcess hands strings over in the locale's encoding: raw bytes go as Latin-1 under
        // a C locale would not, so the test passes only ASCII or URIs here.
        for (const QByteArray& a : arguments) args << QString::fromUtf8(a);
        process->start(Executable, args);
        // This is EXPECT rather than ASSERT because gtest's ASSERT macros cannot be used in a
        // function that returns a value.
        EXPECT_TRUE(process->waitForStarted(WaitMs));
        Processes.push_back(std::move(process));
        return Processes.back().get();
    }

    // A call that fails, for example because no daemon answers, counts as not owned.
    bool Owned(const QString& name) const {
        const auto owned = Bus->interface()->isServiceRegistered(name);
        return owned.isValid() && owned.value();
    }

    bool WaitForFirst() {
        return QTest::qWaitFor([this] { return Owned(OwnName); }, WaitMs);
    }

    // A blocking call to whichever process owns OwnName. On an error or an empty reply the map is
    // empty, so the wait helpers simply poll again.
    QMap<QString, TPaneState> Panes() {
        QMap<QString, TPaneState> panes;
        const QDBusMessage reply = Bus->call(
            QDBusMessage::createMethodCall(OwnName, OwnPath, OwnName, QStringLiteral("Panes")),
            QDBus::Block, WaitMs);
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
            return panes;
        for (const QVariantMap& map : qdbus_cast<QList<QVariantMap>>(reply.arguments().at(0))) {
            TPaneState state;
            state.Folder = map.value(QStringLiteral("Folder")).toString();
            state.Focused = map.value(QStringLiteral("Focused")).toString();
            state.Message = map.value(QStringLiteral("Message")).toString();
            state.Selected = map.value(QStringLiteral("Selected")).toStringList();
            state.Shown = map.value(QStringLiteral("Shown")).toBool();
            state.Active = map.value(QStringLiteral("Active")).toBool();
            // Panes are keyed by the reply's Name entry; a reply without one would file the pane
            // under an empty key.
            panes[map.value(QStringLiteral("Name")).toString()] = state;
        }
        return panes;
    }
    QStringList Windows() {
        const QDBusMessage reply = Bus->call(
            QDBusMessage::createMethodCall(OwnName, OwnPath, OwnName, QStringLiteral("Windows")),
            QDBus::Block, WaitMs);
        // An error reply has no arguments and yields an empty list.
        return reply.arguments().isEmpty() ? QStringList() : reply.arguments().at(0).toStringList();
    }
    // Waits until the pane shows the folder (and, if given, has the items selected).
    bool WaitForPane(const QString& pane, const QString& folder, const QStringList& selected = {}) {
        // Both lists are sorted, so the order of selection does not matter. An empty selected list
        // means the selection is not checked at all, so "nothing selected" cannot be asserted this
        // way.
        QStringList wanted = selected;
        wanted.sort();
        return QTest::qWaitFor(
            [&] {
                // Each poll makes a fresh Panes call; a pane that is not there yet compares as an
                // empty folder.
                TPaneState state = Panes().value(pane);
                state.Selected.sort();
                return state.Folder == folder && (selected.isEmpty() || state.Selected == wanted);
            },
            WaitMs);
    }
    bool WaitForMessage(const QString& pane, const QString& part) {
        // Matches a fragment of the pane's message, so a test need not spell out the whole text.
        return QTest::qWaitFor([&] { return Panes().value(pane).Message.contains(part); }, WaitMs);
    }
    // Stderr is appended to the caller's buffer on every poll. A line split across two reads still
    // matches, and the caller keeps all the text for later checks, such as counting lines.
    static bool WaitForLine(QProcess* process, QByteArray& all, const QByteArray& part) {
        return QTest::qWaitFor(
            [&] {
                all += process->readAllStandardError();
                return all.contains(part);
            },
            WaitMs);
    }

    int Gdbus(const QString& destination, const QString& path, const QString& method,
              const QStringList& uris) {
        QStringList quoted;
        for (const QString& uri : uris) quoted << QStringLiteral("'") + uri + QStringLiteral("'");
        QProcess gdbus;
        gdbus.setProcessEnvironment(Environment);
        gdbus.start(
            QStringLiteral("gdbus"),
            {QStringLiteral("call"), QStringLiteral("--address"), Address, QStringLiteral("--dest"),
             destination, QStringLiteral("--object-path"), path, QStringLiteral("--method"), method,
             QStringLiteral("[") + quoted.join(QLatin1Char(',')) + QStringLiteral("]"),
             QStringLiteral("")});
        // A timeout returns -1, which no finished gdbus run reports as its exit code.
        if (!gdbus.waitForFinished(WaitMs))
            return -1;
        if (gdbus.exitCode() != 0)
            ADD_FAILURE() << gdbus.readAllStandardError().toStdString();
        return gdbus.exitCode();
    }

    // Creates a file or folder under home and returns its absolute path as bytes.
    QByteArray Make(const QByteArray& relative, bool folder = false) {
        const QString name = QStringLiteral("home/") + QFile::decodeName(relative);
        return QFile::encodeName(folder ? Dir.MakeFolder(name) : Dir.MakeFile(name));
    }

    TTempDir Dir;
    QByteArray Home;
    QString Executable, Address, BusName;
    int Buses = 0;
    QProcessEnvironment Environment;
    std::unique_ptr<QProcess> Daemon;
    std::unique_ptr<QDBusConnection> Bus;
    std::vector<std::unique_ptr<QProcess>> Processes;
};
}  // namespace

// Six places fill LV11, LV12, LV13, LV21, LV22 and LV23 in order. Together they cover a tilde
// path, a relative file (shown as its folder, selected and focused), an escaped space, a raw byte
// name, a missing path and a trash URI.
TEST_F(DesktopHandoff, CommandLinePlacesFillTheFirstPaneAndTheFollowing) {
    StartBus();
    const QByteArray music = Make("Music", true);
    const QByteArray photo = Make("Pictures/photo.jpg");
    Make("Pictures/other.jpg");
    const QByteArray spaced = Make("My Files", true);
    // This folder is made with mkdir from raw bytes, not through Make, whose names pass through
    // QString.
    const QByteArray raw = Home + "/caf\xE9";
    ASSERT_EQ(::mkdir(raw.constData(), 0755), 0);
    QProcess* first =
        Run({"~/Music", "Pictures/photo.jpg", "file://" + spaced.toPercentEncoding("/"),
             "file://" + raw.toPercentEncoding("/"), "missing", "trash:///"});
    ASSERT_TRUE(WaitForFirst());
    EXPECT_TRUE(WaitForPane(QStringLiteral("LV11"), FileUri(music)));
    EXPECT_TRUE(WaitForPane(QStringLiteral("LV12"), FileUri(Home + "/Pictures"), {FileUri(photo)}));
    EXPECT_EQ(Panes().value(QStringLiteral("LV12")).Focused, FileUri(photo));
    EXPECT_TRUE(WaitForPane(QStringLiteral("LV13"), FileUri(spaced)));
    EXPECT_TRUE(WaitForPane(QStringLiteral("LV21"), FileUri(raw)));
    // The message names the absolute path, Home plus "/missing", not the argument as typed.
    EXPECT_TRUE(WaitForMessage(QStringLiteral("LV22"),
                               QFile::decodeName(Home) + QStringLiteral("/missing")));
    EXPECT_TRUE(Panes()
                    .value(QStringLiteral("LV22"))
                    .Message.contains(QStringLiteral("No such file or directory")));
    EXPECT_TRUE(WaitForPane(QStringLiteral("LV23"), QStringLiteral("trash:///")));
    EXPECT_EQ(first->state(), QProcess::Running);
    // The temporary folder's own clean-up reaches names through text.
    ::rmdir(raw.constData());
}

// Under Layout=1 this test expects two shown panes: a and b open, while c and d are reported on a
// single stderr line.
TEST_F(DesktopHandoff, MorePlacesThanShownPanesAreDroppedWithOneLine) {
    StartBus();
    Dir.MakeFile(QStringLiteral("bin/gridfold.ini"), "[Main]\nLayout=1\n");
    const QByteArray a = Make("a", true), b = Make("b", true);
    Make("c", true);
    Make("d", true);
    QProcess* first = Run({"a", "b", "c", "d"});
    QByteArray err;
    ASSERT_TRUE(WaitForLine(first, err, "more places than shown panes"));
    EXPECT_TRUE(err.contains(FileUri(Home + "/c").toUtf8() + ' ' + FileUri(Home + "/d").toUtf8()))
        << err.constData();
    // At the moment the line matched, stderr held nothing else: exactly one newline.
    EXPECT_EQ(err.count('\n'), 1) << err.constData();
    ASSERT_TRUE(WaitForFirst());
    EXPECT_TRUE(WaitForPane(QStringLiteral("LV11"), FileUri(a)));
    EXPECT_TRUE(WaitForPane(QStringLiteral("LV12"), FileUri(b)));
}

// Layout=4 gives six panes here, and 30 URIs of 100008 characters each are sent.
TEST_F(DesktopHandoff, ManyLongDroppedPlacesAreNamedInAFewWords) {
    StartBus();
    Dir.MakeFile(QStringLiteral("bin/gridfold.ini"), "[Main]\nLayout=4\n");
    QProcess* first = Run({});
    ASSERT_TRUE(WaitForFirst());
    ASSERT_TRUE(QTest::qWaitFor([this] { return Owned(FileManagerName); }, WaitMs));
    // Six panes take the first six places; 24 of 100 KB each are left.
    QStringList uris;
    for (int i = 0; i < 30; ++i)
        uris << QStringLiteral("file:///") + QString(100000, QLatin1Char(char('a' + i)));
    QStringList expected;
    for (int i = 6; i < 11; ++i)
        expected << QStringLiteral("file:///") + QString(189, QLatin1Char(char('a' + i))) +
                        QStringLiteral("\u2026");
    expected << QStringLiteral("and 19 more");
    for (const QString& name : expected) EXPECT_LE(name.toUtf8().size(), 200);

    QDBusMessage show = QDBusMessage::createMethodCall(
        FileManagerName, FileManagerPath, FileManagerName, QStringLiteral("ShowFolders"));
    show << uris << QString();
    // ShowFolders only needs to reply. The dropped names appear on the first instance's stderr,
    // not in the reply.
    ASSERT_EQ(Bus->call(show, QDBus::Block, WaitMs).type(), QDBusMessage::ReplyMessage);
    QByteArray err;
    ASSERT_TRUE(WaitForLine(first, err, "not shown"));
    // Waits for the end of the line as well, since a long line can arrive in several reads.
    ASSERT_TRUE(WaitForLine(first, err, " more\n"));
    const QString prefix = QStringLiteral("gridfold: more places than shown panes; not shown: ");
    QStringList lines;
    for (const QString& line : QString::fromUtf8(err).split(QLatin1Char('\n')))
        if (line.startsWith(prefix))
            lines << line;
    // Exactly one line carries the prefix, holding all five cut names and the count.
    EXPECT_EQ(lines, QStringList{prefix + expected.join(QLatin1Char(' '))});

    QDBusMessage open =
        QDBusMessage::createMethodCall(OwnName, OwnPath, OwnName, QStringLiteral("Open"));
    // Open on the program's own interface returns the dropped names in its reply, the same list
    // that was printed.
    open << uris << QString();
    const QDBusMessage reply = Bus->call(open, QDBus::Block, WaitMs);
    ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
    EXPECT_EQ(reply.arguments().value(0).toStringList(), expected);
}

// Checks the cut limits. 200 b's stay whole. 201 become 197 plus a 3-byte ellipsis, 200 bytes.
// After 196 a's, one 2-byte é plus the ellipsis would be 201 bytes, so no é is kept. For "a" and
// 100 é's, 1 + 98×2 + 3 = 200 bytes.
TEST(DroppedNames, LongNamesAreCutBetweenCharacters) {
    const QString a196(196, QLatin1Char('a'));
    const QString ellipsis = QStringLiteral("\u2026");
    struct TCase {
        QString Name, Expected;
    };
    const TCase cases[] = {
        {QStringLiteral("smb://x/y"), QStringLiteral("smb://x/y")},
        {QString(200, QLatin1Char('b')), QString(200, QLatin1Char('b'))},
        {QString(201, QLatin1Char('b')), QString(197, QLatin1Char('b')) + ellipsis},
        // "é" is two bytes: the one that would be split is left out whole.
        {a196 + QString(10, QChar(0xE9)), a196 + ellipsis},
        {QStringLiteral("a") + QString(100, QChar(0xE9)),
         QStringLiteral("a") + QString(98, QChar(0xE9)) + ellipsis},
    };
    for (const TCase& c : cases) {
        const QString cut = CutDroppedName(c.Name);
        EXPECT_EQ(cut, c.Expected) << c.Name.size();
        EXPECT_LE(cut.toUtf8().size(), MaxDroppedNameBytes);
    }
}

// A settings value that cannot be read ends the settings load early; the places must still reach
// their panes.
TEST_F(DesktopHandoff, PlacesAreShownAfterASettingsLoadThatStopped) {
    StartBus();
    Dir.MakeFile(QStringLiteral("bin/gridfold.ini"), "[Main]\nLayout=4\n[LV12]\nWidth=abc\n");
    const QByteArray a = Make("a", true), b = Make("b", true);
    Run({"a", "b"});
    ASSERT_TRUE(WaitForFirst());
    EXPECT_TRUE(WaitForPane(QStringLiteral("LV11"), FileUri(a)));
    EXPECT_TRUE(WaitForPane(QStringLiteral("LV12"), FileUri(b)));
    // Any count other than two fails, for example when an error box is open; the message then
    // lists the window titles.
    EXPECT_TRUE(QTest::qWaitFor([this] { return Windows().size() == 2; }, WaitMs))
        << "the load's error box is up: " << Windows().join(QLatin1Char('|')).toStdString();
}

// A second plain launch passes its places to the running instance and exits with code 0; the first
// instance stays up throughout.
TEST_F(DesktopHandoff, ASecondLaunchHandsItsPlacesToTheRunningWindowAndEnds) {
    StartBus();
    const QByteArray a = Make("a", true), b = Make("b", true), c = Make("c/item.txt");
    QProcess* first = Run({"a"});
    ASSERT_TRUE(WaitForFirst());
    ASSERT_TRUE(WaitForPane(QStringLiteral("LV11"), FileUri(a)));

    struct TCase {
        QList<QByteArray> Arguments;
        QString Pane1, Pane2;
        QStringList Selected2;
    };
    const TCase cases[] = {
        {{"b", "c/item.txt"}, FileUri(b), FileUri(Home + "/c"), {FileUri(c)}},
        // Without places the second launch only raises the window.
        {{}, FileUri(b), FileUri(Home + "/c"), {FileUri(c)}},
    };
    for (const TCase& c : cases) {
        QProcess* second = Run(c.Arguments);
        // The second launch finishing shows it did not become a window of its own.
        ASSERT_TRUE(second->waitForFinished(WaitMs));
        EXPECT_EQ(second->exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(second->exitCode(), 0);
        EXPECT_TRUE(WaitForPane(QStringLiteral("LV11"), c.Pane1));
        EXPECT_TRUE(WaitForPane(QStringLiteral("LV12"), c.Pane2, c.Selected2));
    }
    EXPECT_EQ(first->state(), QProcess::Running);

    // The launch that named more places than the window shows tells which ones were dropped.
    Make("d", true);
    const QByteArray e = Make("e", true);
    // Eight places reach a running window of six panes: a, b, c, d, e and a are shown, and the
    // last two, b and c, are dropped. At this point c names the file item.txt, which is why the
    // folder is written as Home + "/c".
    QProcess* many = Run({"a", "b", "c", "d", "e", "a", "b", "c"});
    ASSERT_TRUE(many->waitForFinished(WaitMs));
    EXPECT_EQ(many->exitCode(), 0);
    const QByteArray err = many->readAllStandardError();
    EXPECT_EQ(err, "gridfold: more places than shown panes; not shown: " + FileUri(b).toUtf8() +
                       ' ' + FileUri(Home + "/c").toUtf8() + '\n');
    // Waits until some pane shows e, the fifth place, proving the hand-off went through.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            for (const TPaneState& pane : Panes())
                if (pane.Folder == FileUri(e))
                    return true;
            return false;
        },
        WaitMs));

    // A new window on request runs beside the first and leaves the settings to it.
    QProcess* beside = Run({"--new-window", "a"});
    QByteArray besideErr;
    EXPECT_TRUE(WaitForLine(beside, besideErr, "settings of this window will not be saved"));
    EXPECT_EQ(beside->state(), QProcess::Running);
    EXPECT_EQ(Bus->interface()->servicePid(OwnName).value(), uint(first->processId()));
}

// No StartBus is called here, so both processes see the address where nothing listens and neither
// can hand off.
TEST_F(DesktopHandoff, WithoutASessionBusEveryLaunchRunsOnItsOwn) {
    // No daemon listens at the address.
    Make("a", true);
    QProcess* first = Run({"a"});
    QProcess* second = Run({"a"});
    // Whichever came second says that it leaves the settings to the other; both stay.
    QByteArray err1, err2;
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            err1 += first->readAllStandardError();
            err2 += second->readAllStandardError();
            return err1.contains("will not be saved") || err2.contains("will not be saved");
        },
        WaitMs));
    // Only one of the two may give up the settings.
    EXPECT_FALSE(err1.contains("will not be saved") && err2.contains("will not be saved"));
    EXPECT_EQ(first->state(), QProcess::Running);
    EXPECT_EQ(second->state(), QProcess::Running);
}

// The FileManager1 methods are called from outside the program, the way a desktop shell would call
// them.
TEST_F(DesktopHandoff, FileManagerMethodsCalledFromTheShell) {
    StartBus();
    const QByteArray music = Make("Music", true);
    const QByteArray photo = Make("Pictures/photo.jpg");
    const QByteArray other = Make("Pictures/other.jpg");
    Make("Pictures/third.jpg");
    Run({});
    ASSERT_TRUE(WaitForFirst());
    ASSERT_TRUE(QTest::qWaitFor([this] { return Owned(FileManagerName); }, WaitMs));

    ASSERT_EQ(Gdbus(FileManagerName, FileManagerPath,
                    QStringLiteral("org.freedesktop.FileManager1.ShowFolders"),
                    {FileUri(music), QStringLiteral("file:///no/such/folder")}),
              0);
    EXPECT_TRUE(WaitForPane(QStringLiteral("LV11"), FileUri(music)));
    // ShowFolders fills panes in order, like the command line: the missing folder takes LV12 and
    // shows a message there.
    EXPECT_TRUE(WaitForMessage(QStringLiteral("LV12"), QStringLiteral("/no/such/folder")));

    ASSERT_EQ(Gdbus(FileManagerName, FileManagerPath,
                    QStringLiteral("org.freedesktop.FileManager1.ShowItems"),
                    {FileUri(photo), FileUri(other)}),
              0);
    EXPECT_TRUE(WaitForPane(QStringLiteral("LV11"), FileUri(Home + "/Pictures"),
                            {FileUri(photo), FileUri(other)}));

    // Before the call only the main window exists. ShowItemProperties must add a window titled
    // Properties.
    ASSERT_EQ(Windows(), QStringList{QStringLiteral("Gridfold")});
    ASSERT_EQ(
        Gdbus(FileManagerName, FileManagerPath,
              QStringLiteral("org.freedesktop.FileManager1.ShowItemProperties"), {FileUri(photo)}),
        0);
    EXPECT_TRUE(QTest::qWaitFor([this] { return Windows().contains(QStringLiteral("Properties")); },
                                WaitMs));
}

TEST_F(DesktopHandoff, AnAddressWithAMalformedEscapeOrAnEscapedSlashOpensNothing) {
    StartBus();
    // A loose reading turns "%ZZ" and "%G0" into bytes of their own: these folders would open.
    const QByteArray loose = Home + "/x/" + QByteArray::fromPercentEncoding("%ZZ");
    const QByteArray looseToo = Home + '/' + QByteArray::fromPercentEncoding("%G0");
    for (const QByteArray& folder : {Home + "/x", loose, loose + "/SURPRISE", looseToo})
        ASSERT_EQ(::mkdir(folder.constData(), 0755), 0) << folder.toStdString();
    const QByteArray music = Make("Music", true);
    const QByteArray bad = "file://" + Home.toPercentEncoding("/") + "/x/%ZZ/SURPRISE";
    const QByteArray badToo = "file://" + Home.toPercentEncoding("/") + "/%G0";
    // The expected tail of the message for an address that is not valid.
    const QString notValid = QStringLiteral("\u201D: it is not a valid address.");
    // An escaped "/" is no separator: read as one, this would open Music.
    const QByteArray slashed = "file://" + Home.toPercentEncoding("/") + "%2FMusic";
    Run({bad, "Music", slashed});
    ASSERT_TRUE(WaitForFirst());
    // Invalid addresses still take their panes: bad goes to LV11, Music to LV12 and slashed to
    // LV13.
    EXPECT_TRUE(WaitForPane(QStringLiteral("LV12"), FileUri(music)));
    EXPECT_TRUE(WaitForMessage(QStringLiteral("LV13"), QStringLiteral("Cannot open \u201C") +
                                                           QString::fromUtf8(slashed) + notValid))
        << Panes().value(QStringLiteral("LV13")).Message.toStdString();
    EXPECT_TRUE(WaitForMessage(QStringLiteral("LV11"), QStringLiteral("Cannot open \u201C") +
                                                           QString::fromUtf8(bad) + notValid))
        << Panes().value(QStringLiteral("LV11")).Message.toStdString();

    ASSERT_EQ(Gdbus(FileManagerName, FileManagerPath,
                    QStringLiteral("org.freedesktop.FileManager1.ShowFolders"),
                    {QString::fromUtf8(badToo), FileUri(music)}),
              0);
    EXPECT_TRUE(WaitForMessage(QStringLiteral("LV11"), QStringLiteral("Cannot open \u201C") +
                                                           QString::fromUtf8(badToo) + notValid))
        << Panes().value(QStringLiteral("LV11")).Message.toStdString();
    EXPECT_TRUE(WaitForPane(QStringLiteral("LV12"), FileUri(music)));
    // No pane may show any folder that only a loose reading could reach.
    for (const TPaneState& pane : Panes()) {
        EXPECT_NE(pane.Folder, FileUri(loose));
        EXPECT_NE(pane.Folder, FileUri(loose + "/SURPRISE"));
        EXPECT_NE(pane.Folder, FileUri(looseToo));
    }
    // The temporary folder's own clean-up reaches names through text.
    for (const QByteArray& folder : {loose + "/SURPRISE", loose, looseToo})
        ::rmdir(folder.constData());
}

// For each service, a new bus is set up with only that service's file; a gdbus call to a name
// nobody owns must make the daemon start the program.
TEST_F(DesktopHandoff, ACallStartsTheProgramThroughItsServiceFile) {
    struct TCase {
        QString Service, Path, Method;
    };
    const TCase cases[] = {
        {FileManagerName, FileManagerPath,
         QStringLiteral("org.freedesktop.FileManager1.ShowItems")},
        {OwnName, OwnPath, QStringLiteral("org.gridfold.Gridfold.Open")},
    };
    const QByteArray photo = Make("Pictures/photo.jpg");
    Make("Pictures/other.jpg");
    for (const TCase& c : cases) {
        // TearDown ends the instance activated in the previous case; activated processes are not
        // in Processes, so they are ended by the names they own.
        TearDown();
        StartBus();
        InstallService(c.Service);
        // Nothing owns OwnName before the call, so the instance that appears must have been
        // started by activation.
        ASSERT_FALSE(Owned(OwnName));
        ASSERT_EQ(Gdbus(c.Service, c.Path, c.Method, {FileUri(photo)}), 0)
            << c.Method.toStdString();
        ASSERT_TRUE(WaitForFirst());
        EXPECT_TRUE(
            WaitForPane(QStringLiteral("LV11"), FileUri(Home + "/Pictures"), {FileUri(photo)}))
            << c.Method.toStdString();
    }
}

// The test's own connection takes FileManager1 before the program starts. The program still runs,
// and the name stays with the test connection.
TEST_F(DesktopHandoff, AnotherFileManagerKeepsTheDesktopsName) {
    StartBus();
    const auto taken = Bus->interface()->registerService(FileManagerName);
    ASSERT_TRUE(taken.isValid() && taken.value() == QDBusConnectionInterface::ServiceRegistered);
    const QByteArray a = Make("a", true);
    Run({"a"});
    ASSERT_TRUE(WaitForFirst());
    EXPECT_TRUE(WaitForPane(QStringLiteral("LV11"), FileUri(a)));
    EXPECT_EQ(Bus->interface()->serviceOwner(FileManagerName).value(), Bus->baseService());
}

TEST_F(DesktopHandoff, HelpVersionAndUnknownOptions) {
    struct TCase {
        QList<QByteArray> Arguments;
        QByteArray Out;
    };
    const TCase cases[] = {
        {{"--help"}, "Usage: gridfold"},
        {{"--version"}, "gridfold "},
        {{"/tmp", "-h"}, "Usage: gridfold"},
    };
    // No display, no bus: these answer before either is needed.
    QProcessEnvironment bare = Environment;
    bare.remove(QStringLiteral("QT_QPA_PLATFORM"));
    bare.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    for (const TCase& c : cases) {
        QProcess* p = Run(c.Arguments, &bare);
        ASSERT_TRUE(p->waitForFinished(WaitMs));
        EXPECT_EQ(p->exitCode(), 0);
        EXPECT_TRUE(p->readAllStandardOutput().startsWith(c.Out));
    }

    StartBus();
    // An unknown option produces a single stderr line and is ignored; the program then runs as
    // usual.
    QProcess* p = Run({"--frobnicate"});
    QByteArray err;
    EXPECT_TRUE(WaitForLine(p, err, "unknown option --frobnicate ignored\n"));
    ASSERT_TRUE(WaitForFirst()) << "and it runs as usual";
}
