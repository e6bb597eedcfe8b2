// Panes on places on other machines in the settings file: the place's URI (never a password) in
// the section "RemotePlaces", the pane's view state the desktop's; a start moves such a pane
// there, and a place it cannot reach leaves the pane on the desktop, saying why, with the key
// kept until the user moves the pane elsewhere. Against a real sftp server.
#include <gtest/gtest.h>

#include <QtTest/qtestspontaneevent.h>
#include <sys/stat.h>
#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QTest>

#include "app/MainImpl.h"
#include "navigation/places/Places.h"
#include "settings/text/HexText.h"
#include "settings/text/IniFile.h"
#include "settings/text/SettingsLocation.h"
#include "shell/listing/FolderNodes.h"
#include "shell/pane/PaneRemote.h"
#include "shell/pane/PaneStatus.h"
#include "shell/pane/ViewManager.h"
#include "shell/remote/RemoteMount.h"
#include "support/RemoteServers.h"
#include "support/TempDir.h"
#include "support/WaitFor.h"
#include "toolkit/Application.h"
#include "toolkit/Screen.h"
#include "toolkit/Timer.h"
#include "toolkit/base/Streams.h"

namespace {
constexpr int ServerWaitMs = 30000;
// The desktop's view state, as a new pane's is written.
// One view of the desktop, nothing selected, the empty storage block, "State".
const QString DesktopViewState = QStringLiteral(
    "01000000"
    "000000000000000000000000000000000000000000000000"
    "10"
    "00000000"
    "020000000000"
    "01"
    "00000000"
    "000000"
    "000000000000000000000000"
    "00"
    "05000000"
    "53007400610074006500");

// A stored view whose root is the desktop, whatever it had focused there.
bool ViewsTheDesktop(const QString& hex) {
    TViewManager views;
    TStringStream stream(HexToBytes(hex));
    views.LoadFromStream(stream, 3, false);
    return views.ViewCount() == 1 && views.View(0).RootKind == rfDesktop &&
           !views.View(0).CustomRoot;
}

QByteArray ReadAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

class RemotePlaces : public ::testing::Test {
protected:
    void SetUp() override {
        TScreen::SetWorkAreaForTesting(QRect(0, 0, 1280, 994));
        ASSERT_EQ(::chmod(QFile::encodeName(Dir.Path()).constData(), 0777), 0);
        SetExecutablePathForTesting(Dir.FilePath(QStringLiteral("gridfold")));
        Application().RecordErrorBoxes(true);
        if (const QString missing = TSftpServer::Missing(); !missing.isEmpty())
            GTEST_SKIP() << "needs " << missing.toStdString();
        QString why;
        ASSERT_TRUE(Server.Start(true, &why)) << why.toStdString();
        QFile file(Server.DataPath() + QStringLiteral("/a.txt"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("abc");
    }
    void TearDown() override {
        Stop();
        if (Server.Running()) {
            bool done = false;
            UnmountRemote(Server.Place(), [&](const QString&) { done = true; });
            WaitFor([&] { return done; }, ServerWaitMs);
        }
        SetExecutablePathForTesting(std::nullopt);
        TScreen::SetWorkAreaForTesting(std::nullopt);
        Application().RecordErrorBoxes(false);
    }
    QString IniPath() const { return Dir.FilePath(QStringLiteral("gridfold.ini")); }
    TMain* Start() {
        Stop();
        Window = std::make_unique<TMain>();
        Window->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(Window.get()));
        EXPECT_TRUE(QTest::qWaitFor([this] { return !Window->RefreshTimer->Enabled(); }));
        return Window.get();
    }
    void Stop() {
        Window.reset();
        PaneList.clear();
        PaneCombos.clear();
        UpButtonPanes.clear();
    }
    bool CloseFromWindowManager() {
        QCloseEvent event;
        QSpontaneKeyEvent::setSpontaneous(&event);
        QApplication::instance()->notify(Window.get(), &event);
        return event.isAccepted();
    }
    QString Value(const QString& section, const QString& key) {
        return TIniText(ReadAll(IniPath()))
            .Value(section, key)
            .value_or(QStringLiteral("<missing>"));
    }
    bool Shows(TVirtualExplorerListviewEx* pane, const TRemoteUri& place) {
        return WaitFor(
            [&] {
                return pane->RootFolderNamespace()->GetNameForParsing() ==
                           QString::fromLatin1(place.Uri()) &&
                       !pane->Busy() && pane->NodeCount() == 1;
            },
            ServerWaitMs);
    }
    static QString StatusLine(TVirtualExplorerListviewEx* pane) {
        pane->Status()->UpdateNow();
        return pane->findChild<TPaneStatusBar*>()->LeftText();
    }

    TTempDir Dir;
    TSftpServer Server;
    std::unique_ptr<TMain> Window;
};

TEST_F(RemotePlaces, APaneOnAnSftpPlaceIsKeptByItsUriAndComesBack) {
    TMain* w = Start();
    const TRemoteUri place = Server.Place();
    // Typed with a password: the place is named without it.
    const QString typed = QString::fromLatin1(place.Uri())
                              .replace(QStringLiteral("@"), QStringLiteral(":not-for-the-file@"));
    ASSERT_TRUE(w->LV12->BrowseTo(typed));
    ASSERT_TRUE(Shows(w->LV12, place));
    w->SortPaneByCaption(w->LV12, QStringLiteral("Size"));
    ASSERT_TRUE(CloseFromWindowManager());

    EXPECT_FALSE(ReadAll(IniPath()).contains("not-for-the-file"));
    EXPECT_EQ(Value(QStringLiteral("RemotePlaces"), QStringLiteral("LV12")),
              QString::fromLatin1(place.Uri()));
    EXPECT_EQ(Value(QStringLiteral("LV12"), QStringLiteral("ViewState")), DesktopViewState);
    EXPECT_EQ(Value(QStringLiteral("LV12"), QStringLiteral("SortColumn")), QStringLiteral("Size"));
    for (const char* pane : {"LV11", "LV13", "LV21", "LV22", "LV23"})
        EXPECT_EQ(Value(QStringLiteral("RemotePlaces"), QLatin1String(pane)), QString()) << pane;
    // The section comes after the panes' own.
    const QByteArray text = ReadAll(IniPath());
    EXPECT_GT(text.indexOf("[RemotePlaces]"), text.indexOf("[LV23]"));

    w = Start();
    ASSERT_TRUE(Shows(w->LV12, place)) << StatusLine(w->LV12).toStdString();
    const TVTHeader& header = w->LV12->Header();
    ASSERT_GE(header.SortColumn(), 0);
    EXPECT_EQ(header.Columns().GetItem(header.SortColumn())->Text(), QStringLiteral("Size"));
    // The start's moves leave no history: back goes nowhere.
    EXPECT_FALSE(w->LV12->BrowseBack());
    EXPECT_FALSE(w->LV11->RootFolderNamespace()->IsRemote());
}

TEST_F(RemotePlaces, AnUnreachablePlaceLeavesThePaneOnTheDesktopAndIsKept) {
    const TRemoteUri place = Server.Place();
    Server.Kill();
    const QString uri = QString::fromLatin1(place.Uri());
    Dir.MakeFile(QStringLiteral("gridfold.ini"),
                 "[RemotePlaces]\nLV11=" + place.Uri() + "\nLV13=not a place\nLV21=sftp://\n");
    TMain* w = Start();
    ASSERT_TRUE(
        WaitFor([&] { return StatusLine(w->LV11).startsWith(QStringLiteral("Cannot reach")); },
                ServerWaitMs))
        << StatusLine(w->LV11).toStdString();
    EXPECT_TRUE(StatusLine(w->LV11).contains(place.Typable())) << StatusLine(w->LV11).toStdString();
    EXPECT_TRUE(w->LV11->RootFolderNamespace()->IsDesktop());
    EXPECT_FALSE(w->LV11->MovePending());
    EXPECT_TRUE(w->LV13->RootFolderNamespace()->IsDesktop());
    EXPECT_TRUE(Application().RecordedErrorBoxes().empty());

    ASSERT_TRUE(CloseFromWindowManager());
    EXPECT_EQ(Value(QStringLiteral("RemotePlaces"), QStringLiteral("LV11")), uri);
    // The pane stayed on the desktop, and that is its view (its first item focused there).
    EXPECT_TRUE(ViewsTheDesktop(Value(QStringLiteral("LV11"), QStringLiteral("ViewState"))));
    EXPECT_EQ(Value(QStringLiteral("RemotePlaces"), QStringLiteral("LV13")), QString());

    // Once the user moves the pane elsewhere, the place is no longer kept.
    w = Start();
    ASSERT_TRUE(
        WaitFor([&] { return StatusLine(w->LV11).startsWith(QStringLiteral("Cannot reach")); },
                ServerWaitMs));
    ASSERT_TRUE(w->LV11->BrowseTo(Dir.Path()));
    ASSERT_TRUE(WaitFor([&] { return !w->LV11->MovePending(); }, ServerWaitMs));
    EXPECT_FALSE(StatusLine(w->LV11).startsWith(QStringLiteral("Cannot reach")));
    ASSERT_TRUE(CloseFromWindowManager());
    EXPECT_EQ(Value(QStringLiteral("RemotePlaces"), QStringLiteral("LV11")), QString());
}
// Places handed in from outside (the command line, another process, FileManager1) open on
// other machines as well: a folder in its pane, a file in its folder, selected.
TEST_F(RemotePlaces, PlacesFromOutsideOpenOnTheServer) {
    ASSERT_TRUE(QDir(Server.DataPath()).mkdir(QStringLiteral("sub")));
    TMain* w = Start();
    const TRemoteUri folder = Server.Place("sub");
    const TRemoteUri file = Server.Place("a.txt");
    const QList<TPlace> dropped =
        w->ShowPlaces({PlaceFromUri(folder.Uri()), PlaceFromUri(file.Uri()),
                       PlaceFromUri(Server.Place("gone").Uri())},
                      w->LV11);
    EXPECT_TRUE(dropped.isEmpty());
    ASSERT_TRUE(WaitFor(
        [&] {
            return w->LV11->RootFolderNamespace()->GetNameForParsing() ==
                       QString::fromLatin1(folder.Uri()) &&
                   !w->LV11->Busy();
        },
        ServerWaitMs));
    EXPECT_EQ(w->LV11->NodeCount(), 0);
    // The file's folder (the server's root, holding "sub" and "a.txt"), the file selected.
    ASSERT_TRUE(WaitFor(
        [&] {
            return w->LV12->RootFolderNamespace()->GetNameForParsing() ==
                       QString::fromLatin1(Server.Place().Uri()) &&
                   !w->LV12->Busy() && w->LV12->SelectedNodes().size() == 1;
        },
        ServerWaitMs));
    EXPECT_EQ(w->LV12->SelectedNodes().front()->Name(), QByteArray("a.txt"));
    // A place that is not there leaves its pane where it was, saying why.
    ASSERT_TRUE(WaitFor([&] { return !w->LV13->PlaceMessage().isEmpty(); }, ServerWaitMs));
    EXPECT_TRUE(w->LV13->PlaceMessage().contains(QStringLiteral("No such file or directory")))
        << w->LV13->PlaceMessage().toStdString();
    EXPECT_TRUE(w->LV13->RootFolderNamespace()->IsDesktop());
}
}  // namespace
