// Entering folders and executing items while every look at the disk hangs, as on a network mount
// that stopped answering: the window keeps answering, the pane says it is busy, and the GUI
// thread itself asks the disk nothing. Once the disk answers, the folder's items appear. Names
// that are not valid UTF-8 arrive byte for byte on every route.
#include <sys/stat.h>
#include <unistd.h>

#include <QAbstractItemView>
#include <QCursor>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "PathBoxFixture.h"
#include "shell/items/FileSystemCalls.h"
#include "support/HangingCalls.h"
#include "toolkit/base/FileNameCodec.h"

namespace {
// How long the disk hangs in each case: what the GUI thread would stall for if it waited on it.
constexpr int HangMs = THangingCalls::GuiHangMs;

// The event loop's longest gap while it runs for a while, with `start` run from it at the
// beginning: a 1 ms timer that should fire every millisecond.
qint64 LongestStallMs(const std::function<void()>& start, int runMs) {
    QElapsedTimer clock;
    clock.start();
    qint64 last = 0;
    qint64 longest = 0;
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    tick.setInterval(1);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const qint64 now = clock.elapsed();
        longest = std::max(longest, now - last);
        last = now;
    });
    tick.start();
    QTimer::singleShot(0, start);
    while (clock.elapsed() < runMs) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    return std::max(longest, clock.elapsed() - last);
}

class TBlockingFileSystemTest : public TPathBoxFixture {
protected:
    void SetUp() override {
        TPathBoxFixture::SetUp();
        Box->SetActive(true);
        // The folder-change handler's steps, as the main window takes them: the parsing name,
        // tested with DirExistsW.
        Pane->OnRootChanging = [this](TVirtualExplorerListviewEx*, TRootFolder, const TNamespace*,
                                      const TNamespace* ns, bool&) {
            if (ns)
                Watched = DirExistsW(ns->GetNameForParsing()) ? ns->FileSystemPath() : "";
        };
        char* real = ::realpath(QFile::encodeName(Temp.Path()).constData(), nullptr);
        ASSERT_TRUE(real);
        Root = real;
        std::free(real);
        for (const QByteArray& folder :
             {Root + "/from", Root + "/from/inner", Root + "/target", Root + "/caf\xe9 \xff"})
            ASSERT_EQ(::mkdir(folder.constData(), 0755), 0);
        for (const QByteArray& file :
             {Root + "/target/one.txt", Root + "/target/two.txt", Root + "/from/inner/x.txt",
              Root + "/from/a.txt", Root + "/caf\xe9 \xff/in\xfe.txt", Root + "/one.txt"}) {
            const int fd = ::open(file.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
            ASSERT_GE(fd, 0);
            ::close(fd);
        }
        ASSERT_EQ(::symlink((Root + "/target").constData(), (Root + "/from/to-target").constData()),
                  0);
    }
    void TearDown() override {
        TPathBoxFixture::TearDown();
        // Names that are not UTF-8 go by their bytes: the temporary folder's removal cannot.
        ::unlink((Root + "/caf\xe9 \xff/in\xfe.txt").constData());
        ::rmdir((Root + "/caf\xe9 \xff").constData());
    }
    // Types a path into the box and presses Enter, and waits for nothing.
    void TypeAndEnter(const QString& text) {
        QLineEdit* edit = Edit();
        edit->setFocus();
        edit->selectAll();
        edit->insert(text);
        QTest::keyClick(edit, Qt::Key_Return);
    }
    // The pane at a folder, listed before the disk hangs.
    void Start(const QByteArray& folder) {
        QSignalSpy listed(Pane, &TVirtualExplorerListviewEx::ListingFinished);
        if (!Pane->Active())
            Pane->SetActive(true);
        Pane->BrowseTo(DecodeFileName(folder));
        ASSERT_TRUE(WaitFor([&] {
            return Pane->RootFolderNamespace()->FileSystemPath() == folder && !Pane->Busy() &&
                   listed.count() > 0;
        }));
    }
    PVirtualNode RawNode(const QByteArray& name) const {
        return Pane->FindNode(
            DecodeFileName(Pane->RootFolderNamespace()->FileSystemPath() + '/' + name));
    }
    // Runs a route with the disk hanging; the pane must stay responsive and busy, then show
    // `arrives` with its item `listed` once the disk answers.
    void HangDuring(const std::function<void()>& route, const QByteArray& arrives,
                    const QByteArray& listed) {
        THangingCalls calls;
        calls.Shut();
        Watched = "none yet";
        const qint64 stall = LongestStallMs(route, HangMs);
        // A wait on the disk shows as a call recorded on the GUI thread; the stall is a figure for
        // the reader of the log (a GUI-thread call would have made it the hang's length).
        std::printf("longest event-loop gap while the disk hangs: %lld ms\n",
                    static_cast<long long>(stall));
        EXPECT_EQ(calls.GuiThreadCalls(), QList<QByteArray>())
            << "the GUI thread waited on the disk";
        EXPECT_GT(calls.Held(), 0) << "nothing reached the disk: the route was not exercised";
        EXPECT_TRUE(Pane->Busy());
        if (Pane->MovePending()) {
            EXPECT_EQ(Pane->CurrentView()->cursor().shape(), Qt::BusyCursor);
        }
        if (Pane->NodeCount() == 0) {
            EXPECT_EQ(Pane->MessageText(), QStringLiteral("Loading…"));
        }
        calls.Open();
        EXPECT_TRUE(WaitFor([&] {
            return Pane->RootFolderNamespace()->FileSystemPath() == arrives && !Pane->Busy() &&
                   RawNode(listed);
        })) << "arrived at "
            << Pane->RootFolderNamespace()->FileSystemPath().toStdString();
        EXPECT_EQ(calls.GuiThreadCalls(), QList<QByteArray>());
        EXPECT_EQ(Watched, arrives) << "the handler's DirExistsW answered no folder";
        EXPECT_FALSE(Pane->MovePending());
        EXPECT_NE(Pane->CurrentView()->cursor().shape(), Qt::BusyCursor);
    }

    QByteArray Root;
    QByteArray Watched;  // what the handler would watch
};
}  // namespace

TEST_F(TBlockingFileSystemTest, EnteringFoldersAndExecutingItemsNeverWaitOnTheDisk) {
    struct TRoute {
        const char* Name;
        QByteArray From;
        std::function<void()> Go;
        QByteArray Arrives;
        QByteArray Listed;
    };
    const TRoute routes[] = {
        {"typed into the path box", Root + "/from",
         [this] { TypeAndEnter(Temp.FilePath("target")); }, Root + "/target", "one.txt"},
        {"Enter on a folder", Root + "/from", [this] { Pane->ExecuteNode(RawNode("inner")); },
         Root + "/from/inner", "x.txt"},
        {"Up", Root + "/from", [this] { Pane->BrowseToPrevLevel(); }, Root, "from"},
        {"executing a link to a folder", Root + "/from",
         [this] { Pane->ExecuteNode(RawNode("to-target")); }, Root + "/target", "two.txt"},
        {"Back", Root + "/from", [this] { Pane->BrowseBack(); }, Root + "/target", "one.txt"},
    };
    for (const TRoute& route : routes) {
        SCOPED_TRACE(route.Name);
        if (QByteArrayView(route.Name) == "Back")
            Start(Root + "/target");  // something to go back to
        Start(route.From);
        ASSERT_TRUE(RawNode("inner") && RawNode("to-target"));
        HangDuring(route.Go, route.Arrives, route.Listed);
    }
}

// Typed (pasted, since such names cannot be typed key by key) and by Enter on the listed
// item, a folder whose name is not valid UTF-8 is reached byte for byte, with the disk hanging.
TEST_F(TBlockingFileSystemTest, NamesThatAreNotUtf8ArriveByteForByte) {
    const QByteArray odd = Root + "/caf\xe9 \xff";
    {
        SCOPED_TRACE("path box");
        Start(Root);
        HangDuring([&] { TypeAndEnter(DecodeFileName(odd)); }, odd, "in\xfe.txt");
    }
    {
        SCOPED_TRACE("Enter");
        Start(Root);
        ASSERT_TRUE(RawNode("caf\xe9 \xff"));
        HangDuring([&] { Pane->ExecuteNode(RawNode("caf\xe9 \xff")); }, odd, "in\xfe.txt");
    }
}

// A rename goes to the disk on a worker: with the disk hanging the window keeps answering, the
// row keeps its old name, and the new one arrives once the disk answers. F2 and the name typed
// for a new folder (Ctrl+Shift+N) alike.
TEST_F(TBlockingFileSystemTest, RenamesNeverWaitOnTheDisk) {
    Start(Root + "/from");
    struct TCase {
        const char* Name;
        std::function<void()> Open;  // opens the editor, with the disk still answering
        QByteArray Old, New;
    };
    const TCase cases[] = {
        {"F2",
         [this] {
             Pane->SetSelected(RawNode("a.txt"), true);
             Pane->SetFocusedNode(RawNode("a.txt"));
             Pane->setFocus();
             QTest::keyClick(Pane->CurrentView(), Qt::Key_F2);
         },
         "a.txt", "b.txt"},
        {"new folder",
         [this] {
             Pane->NewFolderAndRename();
             // This pane has no change watch: F5 lists the folder made.
             Pane->RefreshTree(true);
         },
         "New Folder", "named"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        c.Open();
        QLineEdit* editor = nullptr;
        ASSERT_TRUE(WaitFor([&] {
            for (QLineEdit* e : Pane->findChildren<QLineEdit*>(QStringLiteral("RenameEditor")))
                if (e->isVisible())
                    editor = e;
            return editor != nullptr;
        }));
        THangingCalls calls;
        calls.Shut();
        const qint64 stall = LongestStallMs(
            [&] {
                editor->selectAll();
                QTest::keyClicks(editor, QString::fromUtf8(c.New));
                QTest::keyClick(editor, Qt::Key_Return);
            },
            HangMs);
        std::printf("longest event-loop gap while a rename waits on the disk: %lld ms\n",
                    static_cast<long long>(stall));
        EXPECT_EQ(calls.GuiThreadCalls(), QList<QByteArray>()) << "the GUI thread waited";
        EXPECT_GT(calls.Held(), 0) << "the rename never reached the disk";
        EXPECT_TRUE(RawNode(c.Old)) << "the row took the new name before the disk answered";
        EXPECT_FALSE(RawNode(c.New));
        calls.Open();
        EXPECT_TRUE(WaitFor([&] { return RawNode(c.New) && !RawNode(c.Old); }));
        struct stat st;
        EXPECT_EQ(::lstat((Root + "/from/" + c.New).constData(), &st), 0);
        EXPECT_NE(::lstat((Root + "/from/" + c.Old).constData(), &st), 0);
        EXPECT_EQ(calls.GuiThreadCalls(), QList<QByteArray>());
    }
}
