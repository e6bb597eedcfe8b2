// Executing items: folders and links to folders browse, files open through GIO with their
// default application. A fake application registered under a private XDG tree records what
// it was asked to open, so no real application of the machine ever starts.
#include <QDir>
#include <QTemporaryDir>

#include "FakeOpener.h"
#include "PaneFixture.h"
#include "support/PaneMoves.h"

namespace {
const QString Root = FakeOpenerRoot();
}  // namespace

class TExecuteTest : public TPaneFixture {
protected:
    void SetUp() override {
        TPaneFixture::SetUp();
        QFile::remove(Root + "/opened");
    }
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
    EXPECT_TRUE(WaitFor([&] { return FolderPath() == target; }));

    ASSERT_TRUE(Open(Temp.Path()));
    ASSERT_TRUE(Execute("place.desktop"));
    EXPECT_TRUE(WaitFor([&] { return FolderPath() == target; }));
}

TEST_F(TExecuteTest, FileOpensWithItsDefaultApplication) {
    const QString file = Temp.MakeFile("notes.txt", "plain words\n");
    ASSERT_TRUE(Open(Temp.Path()));
    QSignalSpy asked(Pane, &TVirtualExplorerListviewEx::OpenRequested);
    ASSERT_TRUE(Execute("notes.txt"));
    ASSERT_TRUE(WaitFor([&] { return asked.count() == 1; }));
    EXPECT_EQ(asked.first().first().toByteArray(), QFile::encodeName(file));
    EXPECT_TRUE(WaitFor([&] { return FakeOpened() == QFile::encodeName(file) + "\n"; }))
        << FakeOpened().constData();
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
    EXPECT_TRUE(FakeOpened().isEmpty());
}

TEST_F(TExecuteTest, DanglingLinkAndFifoAreRefusedInline) {
    ASSERT_TRUE(QFile::link(Temp.FilePath("nowhere"), Temp.FilePath("dangling")));
    ASSERT_EQ(::mkfifo(QFile::encodeName(Temp.FilePath("pipe")).constData(), 0600), 0);
    ASSERT_TRUE(Open(Temp.Path()));
    ASSERT_TRUE(Execute("dangling"));
    EXPECT_TRUE(WaitFor([&] { return Pane->NoticeText().contains(QStringLiteral("dangling")); }));
    ASSERT_TRUE(Execute("pipe"));
    EXPECT_TRUE(WaitFor([&] { return Pane->NoticeText().contains(QStringLiteral("pipe")); }));
    EXPECT_TRUE(FakeOpened().isEmpty());
}

TEST_F(TExecuteTest, PaneThatMovedOnDropsTheOldResult) {
    const QString target = Temp.MakeFolder("t");
    ASSERT_TRUE(QFile::link(target, Temp.FilePath("link")));
    const QString elsewhere = Temp.MakeFolder("elsewhere");
    ASSERT_TRUE(Open(Temp.Path()));
    ASSERT_TRUE(Execute("link"));
    // The user moves on before the link was looked at: the link must not pull the pane back.
    ASSERT_TRUE(BrowseAndWait(Pane, elsewhere));
    QTest::qWait(200);
    EXPECT_EQ(FolderPath(), elsewhere);
}
