// The item menu's "Extract Here" in a real pane: the real password box typed into (a wrong
// password, then the right one; Escape), what arrived selected in the pane, and undo.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QTest>
#include <cstdlib>

#include "PaneFixture.h"
#include "shell/fileops/FileOperation.h"
#include "shell/fileops/UndoHistory.h"
#include "shell/listing/ChangeNotifier.h"
#include "shell/pane/PaneFileActions.h"
#include "shell/ui/ItemMenu.h"
#include "shell/ui/UndoRunner.h"
#include "support/ArchiveFixture.h"
#include "support/FileOpTestSupport.h"
#include "support/PaneMoves.h"

namespace {
// GIO reads XDG_DATA_HOME once: a private trash for undo, set before the first GIO call, on the
// same disk as the temporary folders (GIO does not trash on tmpfs).
struct TPrivateData {
    QByteArray Root = [] {
        QByteArray pattern = "/tmp/gridfold-extract-menu-XXXXXX";
        ::mkdtemp(pattern.data());
        return pattern;
    }();
    TPrivateData() { ::setenv("XDG_DATA_HOME", Root.constData(), 1); }
    ~TPrivateData() { RemoveAll(Root); }
};
TPrivateData* Data = new TPrivateData;  // before main, before any GIO call
const int CleanUp = std::atexit([] { delete Data; });

// The item menu's entry in a real pane: the password box typed into as a user would, what
// arrived selected where it arrived, and undo.
class ExtractFromMenu : public TPaneFixture {
protected:
    void SetUp() override {
        VirtualShellNotifyRefreshRate = 50;
        TPaneFixture::SetUp();
        TUndoHistory::Instance()->Clear();
        Dir = QFile::encodeName(Temp.Path());
    }
    void TearDown() override {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w != Window.get() && w->isVisible())
                w->close();
        delete Menu;
        TUndoHistory::Instance()->Clear();
        FinalizeChangeNotifier();
        VirtualShellNotifyRefreshRate = 750;
        TPaneFixture::TearDown();
    }
    // Shows the folder in the pane, watched for changes as a pane of the program is.
    void Show() {
        ASSERT_TRUE(Open(Temp.Path()));
        ChangeNotifier()->RegisterKernelChangeNotify(Pane, AllKernelNotifiers);
        ChangeNotifier()->NotifyWatchFolder(Pane, Temp.Path());
        ASSERT_TRUE(WaitFor([] { return ChangeNotifier()->KernelWatchCount() == 1; }));
    }
    // The menu the pane shows for the named items, selected first.
    QMenu* MenuFor(const QList<QByteArray>& names) {
        Pane->ClearSelection();
        for (const QByteArray& name : names) {
            PVirtualNode node = nullptr;
            EXPECT_TRUE(WaitFor([&] { return (node = Node(QFile::decodeName(name))) != nullptr; }))
                << name.constData();
            Pane->SetSelected(node, true);
        }
        delete Menu;  // it is the pane's child
        Menu = BuildItemMenu(Pane->findChild<TPaneFileActions*>()->MenuContext());
        return Menu;
    }
    QWidget* Shown(const char* name) {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible() && w->objectName() == QLatin1String(name))
                return w;
        return nullptr;
    }
    // Types a password into the box once it shows and presses OK; answers the box's text.
    QString TypePassword(const QString& password) {
        QWidget* box = nullptr;
        EXPECT_TRUE(WaitFor([&] { return (box = Shown("ArchivePassword")) != nullptr; }));
        if (!box)
            return QString();
        const QString text = box->findChild<QLabel*>(QStringLiteral("Text"))->text();
        auto* edit = box->findChild<QLineEdit*>(QStringLiteral("Password"));
        QTest::keyClicks(edit, password);
        QTest::keyClick(edit, Qt::Key_Return);
        EXPECT_TRUE(WaitFor([&] { return !box->isVisible(); }));
        return text;
    }

    QByteArray Dir;
    QPointer<QMenu> Menu;
};
}  // namespace

TEST_F(ExtractFromMenu, ExtractHereAsksThePasswordSelectsWhatArrivedAndUndoes) {
    ASSERT_TRUE(WriteFixtureArchive(
        Dir + "/secret.zip", ffZip,
        {{TFixtureEntry::File, "one.txt", "1"}, {TFixtureEntry::File, "two.txt", "2"}}, "right"));
    WriteFile(Dir + "/plain.txt", "not an archive");
    Show();
    EXPECT_EQ(MenuFor({"plain.txt"})->findChild<QAction*>(QStringLiteral("ExtractHere")), nullptr);
    EXPECT_EQ(
        MenuFor({"plain.txt", "secret.zip"})->findChild<QAction*>(QStringLiteral("ExtractHere")),
        nullptr);

    QAction* extract = MenuFor({"secret.zip"})->findChild<QAction*>(QStringLiteral("ExtractHere"));
    ASSERT_NE(extract, nullptr);
    extract->trigger();
    EXPECT_EQ(TypePassword(QStringLiteral("wrong")),
              QStringLiteral("“secret.zip” is protected by a password."));
    EXPECT_EQ(TypePassword(QStringLiteral("right")),
              QStringLiteral("The password for “secret.zip” is wrong. Try again."));
    const QByteArray landed = Dir + "/secret";
    ASSERT_TRUE(WaitFor([&] { return Exists(landed + "/two.txt"); }));
    EXPECT_EQ(ReadFile(landed + "/one.txt"), "1");
    EXPECT_TRUE(WaitFor([&] { return SelectedNames() == QStringList{QStringLiteral("secret")}; }))
        << SelectedNames().join(',').toStdString();
    ASSERT_TRUE(WaitFor([] { return TUndoHistory::Instance()->CanUndo(); }));
    EXPECT_EQ(TUndoHistory::Instance()->UndoLabel(), QStringLiteral("Extract"));

    TUndoRun* run = TUndoRun::Undo(Window.get());
    ASSERT_NE(run, nullptr);
    ASSERT_TRUE(WaitFor([] { return !TUndoRun::Running(); }));
    EXPECT_FALSE(Exists(landed)) << "undo moved it to the trash";
    EXPECT_TRUE(Exists(Dir + "/secret.zip"));
    EXPECT_EQ(TUndoHistory::Instance()->RedoLabel(), QStringLiteral("Extract"));
}

TEST_F(ExtractFromMenu, CancelInThePasswordBoxLeavesNothing) {
    ASSERT_TRUE(WriteFixtureArchive(
        Dir + "/secret.zip", ffZip,
        {{TFixtureEntry::Folder, "inside/", {}}, {TFixtureEntry::File, "inside/one.txt", "1"}},
        "right", "aes256"));
    Show();
    const auto before = Snapshot(Dir);
    MenuFor({"secret.zip"})->findChild<QAction*>(QStringLiteral("ExtractHere"))->trigger();
    QWidget* box = nullptr;
    ASSERT_TRUE(WaitFor([&] { return (box = Shown("ArchivePassword")) != nullptr; }));
    QTest::keyClick(box->findChild<QLineEdit*>(QStringLiteral("Password")), Qt::Key_Escape);
    ASSERT_TRUE(WaitFor([&] { return !box->isVisible(); }));
    // The operation ends quietly: no report of failures, nothing left, nothing to undo.
    // The operation (the pane's child) goes once it has finished.
    ASSERT_TRUE(WaitFor([&] { return Pane->findChildren<TFileOperation*>().isEmpty(); }));
    EXPECT_EQ(Shown("FileOperationReport"), nullptr);
    EXPECT_EQ(Snapshot(Dir), before);
    EXPECT_FALSE(TUndoHistory::Instance()->CanUndo());
}
