// Executing items: folders and links to folders browse, files open through GIO with their
// default application. A fake application registered under a private XDG tree records what
// it was asked to open, so no real application of the machine ever starts.
#include <QDir>
#include <QTemporaryDir>

#include "PaneFixture.h"

namespace {
// GIO reads the XDG variables once, at its first use: they are set before main runs.
QString XdgRoot() {
    // The static initializer builds the tree once per run. If mkdtemp fails, it falls back to /tmp
    // itself.
    static QString root = [] {
        char pattern[] = "/tmp/gridfold-xdg-XXXXXX";
        const char* made = ::mkdtemp(pattern);
        const QString dir = QString::fromLocal8Bit(made ? made : "/tmp");
        QDir().mkpath(dir + "/data/applications");
        QDir().mkpath(dir + "/config");
        QDir().mkpath(dir + "/sys");
        // The MIME database stays the machine's; the applications are only ours.
        QFile::link(QStringLiteral("/usr/share/mime"), dir + "/sys/mime");
        // The fake application appends its first argument as one line to "opened", so a test can
        // read which files were opened and in what order.
        const QString script = dir + "/fake-open.sh";
        QFile s(script);
        s.open(QIODevice::WriteOnly);
        s.write("#!/bin/sh\nprintf '%s\\n' \"$1\" >> \"" + QFile::encodeName(dir) + "/opened\"\n");
        s.close();
        // Exec needs the script to be executable by its owner.
        s.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QFile app(dir + "/data/applications/gridfold-fake-open.desktop");
        app.open(QIODevice::WriteOnly);
        // %f hands over one local file path. Only text/plain is claimed, so other types find no
        // application.
        app.write("[Desktop Entry]\nType=Application\nName=Fake Open\nExec=" +
                  QFile::encodeName(script) + " %f\nMimeType=text/plain;\n");
        app.close();
        QFile list(dir + "/config/mimeapps.list");
        list.open(QIODevice::WriteOnly);
        // Makes the fake entry the default for text/plain.
        list.write("[Default Applications]\ntext/plain=gridfold-fake-open.desktop\n");
        list.close();
        // XDG_DATA_DIRS points only at sys, which hides the machine's own applications, while the
        // sys/mime link keeps type detection working.
        qputenv("XDG_DATA_HOME", QFile::encodeName(dir + "/data"));
        qputenv("XDG_DATA_DIRS", QFile::encodeName(dir + "/sys"));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(dir + "/config"));
        qputenv("XDG_CONFIG_DIRS", QFile::encodeName(dir + "/config"));
        return dir;
    }();
    return root;
}
// Every test uses this one directory; it is never removed.
const QString Root = XdgRoot();

// Empty when nothing was opened yet, because the file does not exist until the first open.
QByteArray Opened() {
    QFile f(Root + "/opened");
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
}  // namespace

class TExecuteTest : public TPaneFixture {
protected:
    void SetUp() override {
        TPaneFixture::SetUp();
        // Removes the log so each test sees only the opens it caused.
        QFile::remove(Root + "/opened");
    }
    // Returns false when the listing has no node with that name; the outcome of executing is
    // checked separately.
    bool Execute(const QString& name) {
        PVirtualNode node = Node(name);
        if (!node)
            return false;
        Pane->ExecuteNode(node);
        return true;
    }
};

TEST_F(TExecuteTest, FolderBrowsesIntoIt) {
    Temp.MakeFolder("inside");
    ASSERT_TRUE(Open(Temp.Path()));
    ASSERT_TRUE(Execute("inside"));
    EXPECT_EQ(FolderPath(), Temp.FilePath("inside"));
}

TEST_F(TExecuteTest, LinkToFolderAndDesktopLinkBrowseThere) {
    const QString target = Temp.MakeFolder("real/target");
    ASSERT_TRUE(QFile::link(target, Temp.FilePath("shortcut")));
    Temp.MakeFile("place.desktop", "[Desktop Entry]\nType=Link\nName=Place\nURL=file://" +
                                       QFile::encodeName(target) + "\n");
    Temp.MakeFile("app.desktop", "[Desktop Entry]\nType=Application\nName=App\nExec=false\n");
    ASSERT_TRUE(Open(Temp.Path()));
    ASSERT_TRUE(Execute("shortcut"));
    // Following the link happens asynchronously, so the test waits for the pane to get there.
    EXPECT_TRUE(WaitFor([&] { return FolderPath() == target; }));

    ASSERT_TRUE(Open(Temp.Path()));
    ASSERT_TRUE(Execute("place.desktop"));
    EXPECT_TRUE(WaitFor([&] { return FolderPath() == target; }));
}

TEST_F(TExecuteTest, FileOpensWithItsDefaultApplication) {
    const QString file = Temp.MakeFile("notes.txt", "plain words\n");
    ASSERT_TRUE(Open(Temp.Path()));
    // OpenRequested carries the file's path as raw bytes.
    QSignalSpy asked(Pane, &TVirtualExplorerListviewEx::OpenRequested);
    ASSERT_TRUE(Execute("notes.txt"));
    ASSERT_TRUE(WaitFor([&] { return asked.count() == 1; }));
    EXPECT_EQ(asked.first().first().toByteArray(), QFile::encodeName(file));
    EXPECT_TRUE(WaitFor([&] { return Opened() == QFile::encodeName(file) + "\n"; }))
        << Opened().constData();
    // Opening a file leaves the pane in its folder and raises no notice.
    EXPECT_EQ(FolderPath(), Temp.Path());
    EXPECT_TRUE(Pane->NoticeText().isEmpty());
}

TEST_F(TExecuteTest, FileNoApplicationTakesSaysSo) {
    // Binary bytes: GIO calls it application/octet-stream, for which nothing is registered here.
    Temp.MakeFile("blob.gridfold-unknown", QByteArray("\x00\x01\x02\xff\xfe", 5));
    ASSERT_TRUE(Open(Temp.Path()));
    ASSERT_TRUE(Execute("blob.gridfold-unknown"));
    ASSERT_TRUE(WaitFor([&] { return !Pane->NoticeText().isEmpty(); }));
    EXPECT_TRUE(Pane->NoticeText().contains(QStringLiteral("blob.gridfold-unknown")));
    EXPECT_TRUE(Opened().isEmpty());
}

TEST_F(TExecuteTest, DanglingLinkAndFifoAreRefusedInline) {
    ASSERT_TRUE(QFile::link(Temp.FilePath("nowhere"), Temp.FilePath("dangling")));
    ASSERT_EQ(::mkfifo(QFile::encodeName(Temp.FilePath("pipe")).constData(), 0600), 0);
    ASSERT_TRUE(Open(Temp.Path()));
    ASSERT_TRUE(Execute("dangling"));
    // Each refusal shows a notice naming the item, and nothing is handed to an application.
    EXPECT_TRUE(WaitFor([&] { return Pane->NoticeText().contains(QStringLiteral("dangling")); }));
    ASSERT_TRUE(Execute("pipe"));
    EXPECT_TRUE(WaitFor([&] { return Pane->NoticeText().contains(QStringLiteral("pipe")); }));
    EXPECT_TRUE(Opened().isEmpty());
}

TEST_F(TExecuteTest, PaneThatMovedOnDropsTheOldResult) {
    const QString target = Temp.MakeFolder("t");
    ASSERT_TRUE(QFile::link(target, Temp.FilePath("link")));
    const QString elsewhere = Temp.MakeFolder("elsewhere");
    ASSERT_TRUE(Open(Temp.Path()));
    ASSERT_TRUE(Execute("link"));
    // The user moves on before the link was looked at: the link must not pull the pane back.
    ASSERT_TRUE(Pane->BrowseTo(elsewhere));
    // Gives a late result for the link time to arrive; the pane must stay where the user went.
    QTest::qWait(200);
    EXPECT_EQ(FolderPath(), elsewhere);
}
