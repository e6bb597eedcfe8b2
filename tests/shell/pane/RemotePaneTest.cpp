// A pane on places on other machines, against real servers the test starts: typing a URI into
// the path box lists the folder (mounting its volume first), the mount's questions come in
// dialogs (the host key with its fingerprint, a password asked again when refused), Cancel
// leaves the pane where it was, and a server that stops answering shows as "Not responding".
#include <fcntl.h>
#include <unistd.h>
#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>

#include <optional>
#include <thread>

#include "PathBoxFixture.h"
#include "shell/fileops/UndoHistory.h"
#include "shell/listing/FolderNodes.h"
#include "shell/model/FolderModel.h"
#include "shell/pane/PaneFileActions.h"
#include "shell/pane/PaneRemote.h"
#include "shell/pane/PaneStatus.h"
#include "shell/remote/RemoteFiles.h"
#include "shell/remote/RemoteMount.h"
#include "shell/remote/RemoteMounts.h"
#include "shell/ui/Clipboard.h"
#include "shell/ui/ItemMenu.h"
#include "shell/ui/MountDialogs.h"
#include "shell/ui/UndoRunner.h"
#include "support/PaneEditor.h"
#include "support/RemoteServers.h"
#include "support/WaitFor.h"

namespace {
constexpr int ServerWaitMs = 30000;

QWidget* ShownDialog(const char* name) {
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->objectName() == QLatin1String(name) && widget->isVisible())
            return widget;
    return nullptr;
}

QWidget* WaitDialog(const char* name) {
    QWidget* found = nullptr;
    ::WaitFor([&] { return (found = ShownDialog(name)) != nullptr; }, ServerWaitMs);
    return found;
}

QAbstractButton* Button(QWidget* dialog, const QString& text) {
    for (QAbstractButton* button : dialog->findChildren<QAbstractButton*>())
        if (button->text() == text)
            return button;
    return nullptr;
}

TRemoteError::TKind QueryPlace(const TRemoteUri& place) {
    TRemoteError::TKind kind = TRemoteError::reOther;
    std::thread look([&] {
        TRemoteError error;
        QueryRemoteItem(place, error);
        kind = error.Kind;
    });
    look.join();
    return kind;
}

void Unmount(const TRemoteUri& place) {
    bool done = false;
    UnmountRemote(place, [&](const QString&) { done = true; });
    ::WaitFor([&] { return done; }, ServerWaitMs);
}

class RemotePane : public TPathBoxFixture {
protected:
    void SetUp() override {
        ForgetRememberedPasswords();
        TPathBoxFixture::SetUp();
        Box->SetActive(true);
        Temp.MakeFile(QStringLiteral("local.txt"));
        ASSERT_TRUE(Open(Temp.Path()));
    }
    void TearDown() override {
        if (Sftp.Running()) {
            Sftp.Resume();
            Unmount(Sftp.Place());
        }
        if (Ftp.Running())
            Unmount(Ftp.Place());
        TPathBoxFixture::TearDown();
    }
    bool StartSftp(bool trusted) {
        if (const QString missing = TSftpServer::Missing(); !missing.isEmpty()) {
            Skipped = missing;
            return false;
        }
        QString why;
        EXPECT_TRUE(Sftp.Start(trusted, &why)) << why.toStdString();
        return Sftp.Running();
    }
    bool StartFtp() {
        if (const QString missing = TFtpServer::Missing(); !missing.isEmpty()) {
            Skipped = missing;
            return false;
        }
        QString why;
        EXPECT_TRUE(Ftp.Start("gridfold", "right horse", &why)) << why.toStdString();
        return Ftp.Running();
    }
    // Types into the path box and presses Enter, without waiting for anything.
    void TypeOnly(const QString& text) {
        QLineEdit* edit = Edit();
        edit->setFocus();
        edit->selectAll();
        QTest::keyClicks(edit, text);
        QTest::keyClick(edit, Qt::Key_Return);
    }
    bool WaitShown(const TRemoteUri& place) {
        const bool shown = ::WaitFor(
            [&] {
                return FolderPath() == QString::fromLatin1(place.Uri()) && !Pane->Busy() &&
                       Pane->NodeCount() > 0;
            },
            ServerWaitMs);
        if (!shown)
            ADD_FAILURE() << "shows " << FolderPath().toStdString() << " with " << Pane->NodeCount()
                          << " items, not " << place.Uri().toStdString() << "; "
                          << Pane->MessageText().toStdString() << " / "
                          << Box->ErrorText().toStdString() << " pending " << Pane->MovePending()
                          << " status " << StatusLine().toStdString();
        return shown;
    }
    QList<QByteArray> RawNames() const {
        QList<QByteArray> names;
        for (PVirtualNode node = Pane->GetFirst(); node; node = Pane->GetNext(node))
            names.append(node->Name());
        std::sort(names.begin(), names.end());
        return names;
    }
    QStringList DropDownTexts() const {
        Box->DropDownPaths();
        const QComboBox* combo = Box->findChild<QComboBox*>();
        QStringList texts;
        for (int i = 0; i < combo->count(); ++i) texts << combo->itemText(i);
        return texts;
    }
    QString StatusLine() const {
        Pane->Status()->UpdateNow();
        return Pane->findChild<TPaneStatusBar*>()->LeftText();
    }
    void MakeRemoteFile(const QByteArray& relative, const QByteArray& contents) {
        const QByteArray path = QFile::encodeName(Sftp.DataPath()) + '/' + relative;
        const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, contents.constData(), std::size_t(contents.size())), contents.size());
        ::close(fd);
    }

    TSftpServer Sftp;
    TFtpServer Ftp;
    QString Skipped;
};

#define SKIP_WITHOUT(started)                                  \
    if (!(started)) {                                          \
        if (!Skipped.isEmpty())                                \
            GTEST_SKIP() << "needs " << Skipped.toStdString(); \
        FAIL() << "the server did not start";                  \
    }

TEST_F(RemotePane, TypedPlaceIsMountedAndListed) {
    SKIP_WITHOUT(StartSftp(true));
    MakeRemoteFile("a.txt", "abc");
    MakeRemoteFile("caf\xe9.txt", "x");
    ASSERT_TRUE(QDir(Sftp.DataPath()).mkdir(QStringLiteral("sub")));
    MakeRemoteFile("sub/inner.txt", "y");

    const TRemoteUri place = Sftp.Place();
    Type(QString::fromLatin1(place.Uri()));
    ASSERT_TRUE(WaitShown(place)) << Pane->MessageText().toStdString();
    EXPECT_EQ(RawNames(), (QList<QByteArray>{"a.txt", "caf\xe9.txt", "sub"}));
    EXPECT_EQ(Box->Text(), place.Typable());
    EXPECT_TRUE(Box->ErrorText().isEmpty());
    EXPECT_FALSE(ShownDialog(MountPasswordDialogName));
    EXPECT_FALSE(ShownDialog(MountChoiceDialogName));
    EXPECT_EQ(Pane->Remote()->PlaceToSave(), QString::fromLatin1(place.Uri()));

    // Into a folder and up again, through GIO all the way.
    Pane->ExecuteNode(Pane->FindNodeByPIDL(PIDLOfRemote(place.Child("sub"))));
    const TRemoteUri sub = Sftp.Place("sub");
    ASSERT_TRUE(WaitShown(sub));
    EXPECT_EQ(RawNames(), QList<QByteArray>{"inner.txt"});
    Pane->BrowseToPrevLevel();
    ASSERT_TRUE(WaitShown(place));
    ASSERT_NE(Pane->FocusedNode(), nullptr);
    EXPECT_EQ(Pane->FocusedNode()->Name(), QByteArray("sub"));
    EXPECT_TRUE(StatusLine().contains(QStringLiteral("3 items"))) << StatusLine().toStdString();

    // A place that is not there says so in the box; the pane stays.
    Type(QString::fromLatin1(Sftp.Place("gone").Uri()));
    EXPECT_EQ(FolderPath(), QString::fromLatin1(place.Uri()));
    EXPECT_TRUE(Box->ErrorText().contains(QStringLiteral("does not exist")))
        << Box->ErrorText().toStdString();
}

// The first mount of a host with an unknown key shows its fingerprint and asks; Cancel leaves
// the pane on the folder it showed, saying nothing; "Log In Anyway" goes on.
TEST_F(RemotePane, HostKeyIsAskedInADialog) {
    SKIP_WITHOUT(StartSftp(false));
    MakeRemoteFile("a.txt", "abc");
    const TRemoteUri place = Sftp.Place();

    TypeOnly(QString::fromLatin1(place.Uri()));
    auto* question = qobject_cast<QMessageBox*>(WaitDialog(MountChoiceDialogName));
    ASSERT_NE(question, nullptr);
    EXPECT_TRUE(question->informativeText().contains(Sftp.Fingerprint()))
        << question->informativeText().toStdString();
    EXPECT_TRUE(question->text().contains(Sftp.Fingerprint()));
    ASSERT_NE(Button(question, QStringLiteral("Log In Anyway")), nullptr);
    ASSERT_NE(Button(question, QStringLiteral("Cancel Login")), nullptr);
    EXPECT_TRUE(Pane->MovePending());
    QTest::keyClick(question, Qt::Key_Escape);
    ASSERT_TRUE(::WaitFor([&] { return !Pane->MovePending(); }, ServerWaitMs));
    EXPECT_EQ(FolderPath(), Temp.Path());
    EXPECT_TRUE(Pane->MessageText().isEmpty()) << Pane->MessageText().toStdString();
    EXPECT_TRUE(Box->ErrorText().isEmpty()) << Box->ErrorText().toStdString();
    EXPECT_EQ(Box->Text(), Temp.Path());
    EXPECT_TRUE(Pane->Remote()->PlaceToSave().isEmpty());

    TypeOnly(QString::fromLatin1(place.Uri()));
    question = qobject_cast<QMessageBox*>(WaitDialog(MountChoiceDialogName));
    ASSERT_NE(question, nullptr);
    Button(question, QStringLiteral("Log In Anyway"))->click();
    ASSERT_TRUE(WaitShown(place)) << Pane->MessageText().toStdString();
    EXPECT_EQ(RawNames(), QList<QByteArray>{"a.txt"});
}

// A password dialog asks for what the place needs; a refused password brings it back saying so,
// and the right one opens the place. Cancel leaves the pane where it was.
TEST_F(RemotePane, PasswordIsAskedAgainWhenRefused) {
    SKIP_WITHOUT(StartFtp());
    QFile note(Ftp.DataPath() + QStringLiteral("/note.txt"));
    ASSERT_TRUE(note.open(QIODevice::WriteOnly));
    note.write("hello");
    note.close();

    // Without a user in the URI the dialog asks for one too (or anonymous access).
    TypeOnly(QString::fromLatin1(Ftp.Place(QByteArray(), false).Uri()));
    QWidget* dialog = WaitDialog(MountPasswordDialogName);
    ASSERT_NE(dialog, nullptr);
    EXPECT_NE(dialog->findChild<QLineEdit*>(QStringLiteral("User")), nullptr);
    EXPECT_NE(dialog->findChild<QAbstractButton*>(QStringLiteral("Anonymous")), nullptr);
    Button(dialog, QStringLiteral("Cancel"))->click();
    ASSERT_TRUE(::WaitFor([&] { return !Pane->MovePending(); }, ServerWaitMs));
    EXPECT_EQ(FolderPath(), Temp.Path());
    EXPECT_TRUE(Pane->MessageText().isEmpty());

    const TRemoteUri place = Ftp.Place();
    TypeOnly(QString::fromLatin1(place.Uri()));
    dialog = WaitDialog(MountPasswordDialogName);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->findChild<QLineEdit*>(QStringLiteral("User")), nullptr);
    EXPECT_EQ(dialog->findChild<QLabel*>(QStringLiteral("Retry")), nullptr);
    ASSERT_NE(dialog->findChild<QCheckBox*>(QStringLiteral("Remember")), nullptr);
    QLineEdit* password = dialog->findChild<QLineEdit*>(QStringLiteral("Password"));
    ASSERT_NE(password, nullptr);
    EXPECT_EQ(password->echoMode(), QLineEdit::Password);
    password->setText(QStringLiteral("wrong"));
    Button(dialog, QStringLiteral("Connect"))->click();

    // The same question again, saying the password was not accepted.
    ASSERT_TRUE(::WaitFor(
        [&] {
            QWidget* again = ShownDialog(MountPasswordDialogName);
            return again && again->findChild<QLabel*>(QStringLiteral("Retry"));
        },
        ServerWaitMs))
        << "pending " << Pane->MovePending() << " " << FolderPath().toStdString() << " "
        << Box->ErrorText().toStdString() << " dialog "
        << (ShownDialog(MountPasswordDialogName) != nullptr);
    dialog = ShownDialog(MountPasswordDialogName);
    dialog->findChild<QLineEdit*>(QStringLiteral("Password"))
        ->setText(QStringLiteral("right horse"));
    Button(dialog, QStringLiteral("Connect"))->click();
    ASSERT_TRUE(WaitShown(place)) << Pane->MessageText().toStdString();
    EXPECT_EQ(RawNames(), QList<QByteArray>{"note.txt"});
    EXPECT_FALSE(ShownDialog(MountPasswordDialogName));
}

// A server that stops answering: after a while the status line says so; the call goes on, and
// another move drops it.
TEST_F(RemotePane, SilentServerShowsNotRespondingUntilThePaneMovesOn) {
    SKIP_WITHOUT(StartSftp(true));
    MakeRemoteFile("a.txt", "abc");
    const TRemoteUri place = Sftp.Place();
    Type(QString::fromLatin1(place.Uri()));
    ASSERT_TRUE(WaitShown(place));
    EXPECT_NE(StatusLine(), QStringLiteral("Not responding"));

    Sftp.Pause();
    Pane->RefreshTree(true);
    ASSERT_TRUE(::WaitFor([&] { return StatusLine() == QStringLiteral("Not responding"); },
                          TPaneRemote::NotRespondingMs * 3));
    EXPECT_TRUE(Pane->Busy());

    // The user moves on: the pane lands at once, whatever the server does.
    ASSERT_TRUE(Open(Temp.Path()));
    EXPECT_NE(StatusLine(), QStringLiteral("Not responding"));
    EXPECT_TRUE(Pane->Remote()->PlaceToSave().isEmpty());
    Sftp.Resume();
}
// Files through the pane on a folder on another machine: pasted in from a local folder, renamed
// in place, a new folder named at once, undone; F5 shows what changed on the server; Delete on a
// server without a trash leaves the item and reports why.
TEST_F(RemotePane, FilesGoThroughThePaneOnARemoteFolder) {
    SKIP_WITHOUT(StartSftp(true));
    MakeRemoteFile("there.txt", "there");
    const TRemoteUri place = Sftp.Place();
    const QByteArray data = QFile::encodeName(Sftp.DataPath());
    Type(QString::fromLatin1(place.Uri()));
    ASSERT_TRUE(WaitShown(place));
    TUndoHistory::Instance()->Clear();

    // Pasted in from a local folder: the pane shows it once the copy is done.
    const QString local = Temp.MakeFile(QStringLiteral("up caf\u00e9.txt"), "from here");
    TFileClipboard::Instance()->Copy({QFile::encodeName(local)});
    ASSERT_TRUE(Pane->PasteFromClipboard());
    ASSERT_TRUE(::WaitFor([&] { return RawNames().contains("up caf\xc3\xa9.txt"); }, ServerWaitMs))
        << RawNames().join(' ').toStdString();
    QFile copied(Sftp.DataPath() + QStringLiteral("/up caf\u00e9.txt"));
    ASSERT_TRUE(copied.open(QIODevice::ReadOnly));
    EXPECT_EQ(copied.readAll(), QByteArray("from here"));

    // Renamed in place (F2), on the server.
    PVirtualNode node = Pane->FindNodeByPIDL(PIDLOfRemote(place.Child("there.txt")));
    ASSERT_NE(node, nullptr);
    Pane->EditNode(node, 0);
    ASSERT_TRUE(TypeIntoEditor(Pane, QStringLiteral("renamed.txt")));
    ASSERT_TRUE(::WaitFor([&] { return RawNames().contains("renamed.txt"); }, ServerWaitMs));
    EXPECT_TRUE(QFile::exists(Sftp.DataPath() + QStringLiteral("/renamed.txt")));
    EXPECT_FALSE(QFile::exists(Sftp.DataPath() + QStringLiteral("/there.txt")));
    EXPECT_EQ(TUndoHistory::Instance()->UndoLabel(), QStringLiteral("Rename"));

    // A new folder, its name typed at once: one step.
    Pane->NewFolderAndRename();
    ASSERT_TRUE(::WaitFor([&] { return Pane->IsEditing(); }, ServerWaitMs));
    ASSERT_TRUE(TypeIntoEditor(Pane, QStringLiteral("made")));
    ASSERT_TRUE(::WaitFor([&] { return RawNames().contains("made"); }, ServerWaitMs))
        << RawNames().join(' ').toStdString();
    EXPECT_TRUE(QFileInfo(Sftp.DataPath() + QStringLiteral("/made")).isDir());
    EXPECT_EQ(TUndoHistory::Instance()->UndoLabel(), QStringLiteral("New Folder"));

    // Undo the rename after taking the new folder away (sftp keeps no trash: the undo asks
    // whether to delete it for good).
    TUndoRun::Undo(Window.get());
    QWidget* question = nullptr;
    ASSERT_TRUE(::WaitFor(
        [&] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (w->isVisible() && qobject_cast<QMessageBox*>(w))
                    question = w;
            return question != nullptr;
        },
        ServerWaitMs));
    auto* box = qobject_cast<QMessageBox*>(question);
    ASSERT_NE(box->button(QMessageBox::Yes), nullptr) << box->text().toStdString();
    box->button(QMessageBox::Yes)->click();
    ASSERT_TRUE(::WaitFor([&] { return !QFile::exists(Sftp.DataPath() + QStringLiteral("/made")); },
                          ServerWaitMs));
    ASSERT_TRUE(::WaitFor([&] { return !RawNames().contains("made"); }, ServerWaitMs));
    ASSERT_TRUE(::WaitFor([&] { return !TUndoRun::Running(); }, ServerWaitMs));
    TUndoRun::Undo(Window.get());
    ASSERT_TRUE(::WaitFor([&] { return RawNames().contains("there.txt"); }, ServerWaitMs))
        << RawNames().join(' ').toStdString();
    EXPECT_TRUE(QFile::exists(Sftp.DataPath() + QStringLiteral("/there.txt")));

    // What changed on the server shows on F5.
    MakeRemoteFile("new-there.txt", "x");
    QTest::keyClick(Pane->CurrentView(), Qt::Key_F5);
    ASSERT_TRUE(::WaitFor([&] { return RawNames().contains("new-there.txt"); }, ServerWaitMs));

    // Delete: no trash there, so the item stays and the report says so.
    node = Pane->FindNodeByPIDL(PIDLOfRemote(place.Child("new-there.txt")));
    ASSERT_NE(node, nullptr);
    Pane->ClearSelection();
    Pane->SetSelected(node, true);
    Pane->SetFocusedNode(node);
    QTest::keyClick(Pane->CurrentView(), Qt::Key_Delete);
    QWidget* report = nullptr;
    ASSERT_TRUE(::WaitFor([&] { return (report = ShownDialog("FileOperationReport")) != nullptr; },
                          ServerWaitMs));
    EXPECT_TRUE(
        qobject_cast<QMessageBox*>(report)->text().contains(QStringLiteral("new-there.txt")))
        << qobject_cast<QMessageBox*>(report)->text().toStdString();
    report->close();
    EXPECT_TRUE(QFile::exists(Sftp.DataPath() + QStringLiteral("/new-there.txt")));
}
// The Computer folder lists a mounted place by the desktop's name for it, the path box's
// drop-down offers it, and its menu unmounts it.
TEST_F(RemotePane, ComputerListsAMountedPlaceAndUnmountsIt) {
    SKIP_WITHOUT(StartSftp(true));
    MakeRemoteFile("a.txt", "abc");
    const TRemoteUri place = Sftp.Place();
    Type(QString::fromLatin1(place.Uri()));
    ASSERT_TRUE(WaitShown(place));
    TRemoteUri root = place;
    root.Names.clear();
    const TItemIdList mountItem = PIDLOfRemote(root);

    ASSERT_TRUE(Open(ComputerParsingName));
    ASSERT_TRUE(
        ::WaitFor([&] { return Pane->FindNodeByPIDL(mountItem) != nullptr; }, ServerWaitMs));
    // Entered from there, the place's root lists the server's folders.
    PVirtualNode node = Pane->FindNodeByPIDL(mountItem);
    QString mountName;
    for (const TRemoteMountEntry& mount : TRemoteMounts::Current())
        if (mount.Root == root.Root())
            mountName = mount.Name;
    ASSERT_FALSE(mountName.isEmpty());
    // The path box's drop-down offers it among the volumes, by that name.
    EXPECT_TRUE(DropDownTexts().contains(QStringLiteral("  ") + mountName))
        << DropDownTexts().join(u'|').toStdString();
    Pane->ExecuteNode(node);
    ASSERT_TRUE(::WaitFor(
        [&] {
            return FolderPath() == QString::fromLatin1(root.Uri()) && !Pane->Busy() &&
                   Pane->NodeCount() > 0;
        },
        ServerWaitMs));
    ASSERT_TRUE(Open(ComputerParsingName));
    ASSERT_TRUE(
        ::WaitFor([&] { return Pane->FindNodeByPIDL(mountItem) != nullptr; }, ServerWaitMs));
    node = Pane->FindNodeByPIDL(mountItem);

    // Its menu: Open and Unmount, and nothing that would touch the server's files.
    Pane->ClearSelection();
    Pane->SetSelected(node, true);
    const TItemMenuContext context = Pane->findChild<TPaneFileActions*>()->MenuContext();
    ASSERT_EQ(context.Paths.size(), 1);
    std::unique_ptr<QMenu> menu(BuildItemMenu(context));
    QStringList commands;
    for (QAction* action : menu->actions())
        if (!action->isSeparator())
            commands << action->objectName();
    EXPECT_EQ(commands, QStringList({QStringLiteral("Open"), QStringLiteral("Unmount")}));
    menu->findChild<QAction*>(QStringLiteral("Unmount"))->trigger();
    ASSERT_TRUE(
        ::WaitFor([&] { return Pane->FindNodeByPIDL(mountItem) == nullptr; }, ServerWaitMs));
    EXPECT_FALSE(DropDownTexts().contains(QStringLiteral("  ") + mountName));
    EXPECT_EQ(QueryPlace(root), TRemoteError::reNotMounted);
}
}  // namespace
