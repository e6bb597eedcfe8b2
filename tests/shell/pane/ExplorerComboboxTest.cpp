// The path box over a real pane: it follows the pane, moves it to typed paths, refuses what is
// no folder without moving the pane, and lists the places and ancestors in its drop-down.
#include <sys/stat.h>
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QScopeGuard>
#include <QStandardPaths>

#include "PathBoxFixture.h"
#include "toolkit/base/FileNameCodec.h"

#include <sys/stat.h>
#include "support/PaneMoves.h"

using TComboboxTest = TPathBoxFixture;

TEST_F(TComboboxTest, ShowsItsNameUntilActiveThenFollowsThePane) {
    EXPECT_EQ(Box->Path(), QStringLiteral("CB11"));
    ASSERT_TRUE(Open(Temp.Path()));
    EXPECT_EQ(Box->Path(), QStringLiteral("CB11"));
    Box->SetActive(true);
    EXPECT_EQ(Box->Path(), Temp.Path());
    EXPECT_EQ(Box->Text(), Temp.Path());
    EXPECT_EQ(Box->GetPath(), Temp.Path());
    const QString sub = Temp.MakeFolder("sub");
    ASSERT_TRUE(BrowseAndWait(Pane, sub));
    EXPECT_EQ(Box->Text(), sub);
    EXPECT_EQ(Box->GetPath(), sub);
}

TEST_F(TComboboxTest, TypedPathsMoveThePaneAndNonFoldersAreRefused) {
    ASSERT_TRUE(Open(Temp.Path()));
    Box->SetActive(true);
    const QString sub = Temp.MakeFolder("typed dir");
    Type(sub);
    EXPECT_EQ(FolderPath(), sub);
    Type(QStringLiteral("~"));
    EXPECT_EQ(FolderPath(), QDir::homePath());
    Type(sub + QStringLiteral("/../typed dir"));
    EXPECT_EQ(FolderPath(), sub);

    const QString file = Temp.MakeFile("plain.txt");
    Type(file);
    EXPECT_EQ(FolderPath(), sub);
    EXPECT_TRUE(Box->ErrorText().contains(QStringLiteral("is not a folder")));
    Type(Temp.FilePath("missing"));
    EXPECT_EQ(FolderPath(), sub);
    EXPECT_TRUE(Box->ErrorText().contains(QStringLiteral("does not exist")));
}

// A folder whose name is not valid UTF-8: the box shows its path as text that leads back to the
// same bytes, both as the pane reached it and as the user types it (a path below it included).
TEST_F(TComboboxTest, PathsThatAreNotUtf8LeadToTheSameFolder) {
    ASSERT_TRUE(Open(Temp.Path()));
    Box->SetActive(true);
    const QByteArray outer = QFile::encodeName(Temp.Path()) + "/bad\xff\xfe";
    const QByteArray inner = outer + "/caf\xe9";
    ASSERT_EQ(::mkdir(outer.constData(), 0700), 0);
    ASSERT_EQ(::mkdir(inner.constData(), 0700), 0);
    // Such text cannot be typed key by key; it arrives as a paste does.
    auto enter = [this](const QString& text) {
        QLineEdit* edit = Edit();
        edit->setFocus();
        edit->selectAll();
        edit->insert(text);
        QTest::keyClick(edit, Qt::Key_Return);
        WaitAnswered();
    };
    ASSERT_TRUE(BrowseAndWait(Pane, DecodeFileName(outer)));
    EXPECT_EQ(EncodeFileName(Box->Text()), outer);
    EXPECT_EQ(EncodeFileName(Box->GetPath()), outer);
    enter(DecodeFileName(inner));
    EXPECT_EQ(Pane->RootFolderNamespace()->FileSystemPath(), inner);
    enter(Box->Text() + QStringLiteral("/.."));
    EXPECT_EQ(Pane->RootFolderNamespace()->FileSystemPath(), outer);
    // An error names the path drawably.
    enter(DecodeFileName(outer + "/missing\xff"));
    EXPECT_TRUE(Box->ErrorText().contains(QStringLiteral("missing\uFFFD")));
    EXPECT_FALSE(HasEscapedBytes(Box->ErrorText()));
}

TEST_F(TComboboxTest, EscapeGivesUpTheTypedTextAndItsError) {
    const QString sub = Temp.MakeFolder("shown");
    ASSERT_TRUE(Open(sub));
    Box->SetActive(true);
    QLineEdit* edit = Edit();
    Type(Temp.FilePath("missing"));
    ASSERT_FALSE(Box->ErrorText().isEmpty());
    ASSERT_EQ(Box->Text(), Temp.FilePath("missing"));
    QTest::keyClick(edit, Qt::Key_Escape);
    EXPECT_EQ(Box->Text(), sub);
    EXPECT_TRUE(Box->ErrorText().isEmpty());

    edit->selectAll();
    QTest::keyClicks(edit, QStringLiteral("/half typed"));
    ASSERT_EQ(Box->Text(), QStringLiteral("/half typed"));
    QTest::keyClick(edit, Qt::Key_Escape);
    EXPECT_EQ(Box->Text(), sub);
    EXPECT_EQ(FolderPath(), sub);
}

TEST_F(TComboboxTest, DropDownListsPlacesAndAncestors) {
    const QString deep = Temp.MakeFolder("a/b");
    ASSERT_TRUE(Open(deep));
    Box->SetActive(true);
    const QStringList paths = Box->DropDownPaths();
    EXPECT_TRUE(paths.contains(TNamespace::Desktop()->GetNameForParsing()));
    EXPECT_TRUE(paths.contains(QDir::homePath()));
    EXPECT_TRUE(paths.contains(QStringLiteral("/")));
    EXPECT_TRUE(paths.contains(Temp.FilePath("a")));
    EXPECT_EQ(paths.last(), deep);
}

// The desktop's bookmarks follow the volumes and come before the folder's ancestors: local
// folders (their names decoded exactly) and places on other machines; a line naming nothing that
// opens here is left out.
TEST_F(TComboboxTest, DropDownListsTheDesktopsBookmarksAfterTheVolumes) {
    const QString deep = Temp.MakeFolder("a/b");
    const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    ASSERT_TRUE(QDir().mkpath(config + QStringLiteral("/gtk-3.0")));
    QFile bookmarks(config + QStringLiteral("/gtk-3.0/bookmarks"));
    ASSERT_TRUE(bookmarks.open(QIODevice::WriteOnly | QIODevice::Truncate));
    bookmarks.write(
        "file:///srv/My%20Music Music\n"
        "sftp://me@nas.example/home/me/caf%E9\n"
        "http://example.com/ Web\n"
        "not a bookmark\n"
        "file:///srv/caf%E9\n");
    bookmarks.close();
    auto removeBookmarks = qScopeGuard([&] { bookmarks.remove(); });
    ASSERT_TRUE(Open(deep));
    Box->SetActive(true);
    const QStringList paths = Box->DropDownPaths();
    const qsizetype music = paths.indexOf(QStringLiteral("/srv/My Music"));
    const qsizetype remote = paths.indexOf(QStringLiteral("sftp://me@nas.example/home/me/caf%E9"));
    const qsizetype odd = paths.indexOf(DecodeFileName("/srv/caf\xe9"));
    ASSERT_GE(music, 0) << paths.join(u'|').toStdString();
    EXPECT_EQ(remote, music + 1);
    EXPECT_EQ(odd, music + 2);
    EXPECT_GT(music, paths.indexOf(ComputerParsingName));
    EXPECT_LT(odd, paths.indexOf(Temp.FilePath("a")));
    EXPECT_FALSE(paths.contains(QStringLiteral("http://example.com/")));
    // The label the user gave shows instead of the path.
    const QComboBox* combo = Box->findChild<QComboBox*>();
    EXPECT_TRUE(combo->itemText(int(music)).trimmed() == QStringLiteral("Music"))
        << combo->itemText(int(music)).toStdString();
}

TEST_F(TComboboxTest, FontSizeApplies) {
    Box->SetFontSize(11);
    EXPECT_EQ(Box->FontSize(), 11);
    Pane->SetFontSize(11);
    EXPECT_EQ(Pane->FontSize(), 11);
    EXPECT_EQ(Pane->CurrentView()->font().pointSize(), 11);
}

TEST_F(TComboboxTest, DropDownListsEachPlaceOnceThenRecentFolders) {
    const QString deep = Temp.MakeFolder("a/b");
    const QString recent = Temp.MakeFolder("recent");
    Box->RecentFolders = [&] { return QStringList{recent, QStringLiteral("/"), recent, deep}; };
    for (const QString& folder : {deep, QStringLiteral("/"), QDir::homePath()}) {
        ASSERT_TRUE(Open(folder));
        Box->SetActive(true);
        QStringList paths = Box->DropDownPaths();
        const QStringList all = paths;
        EXPECT_EQ(paths.removeDuplicates(), 0)
            << folder.toStdString() << ": " << all.join(u'|').toStdString();
        EXPECT_TRUE(all.contains(ComputerParsingName));
        EXPECT_TRUE(all.contains(recent));
        // The entry the box marks is the folder shown.
        const QComboBox* combo = Box->findChild<QComboBox*>();
        EXPECT_EQ(combo->itemData(combo->currentIndex()).toString(), folder);
    }
}

// Without a hook of its own the drop-down ends with the pane's history: the folders left, most
// recent first, then those ahead after going back; each once, and a name that is not valid UTF-8
// as the very folder. Choosing one moves the pane there.
TEST_F(TComboboxTest, DropDownEndsWithThePanesRecentFoldersEachOnce) {
    const QString one = Temp.MakeFolder("one");
    const QString two = Temp.MakeFolder("two");
    const QString deep = Temp.MakeFolder("two/deep");
    const QByteArray oddRaw = QFile::encodeName(Temp.Path()) + "/odd\xff";
    ASSERT_EQ(::mkdir(oddRaw.constData(), 0700), 0);
    const QString odd = DecodeFileName(oddRaw);
    ASSERT_TRUE(Open(one));
    Box->SetActive(true);
    for (const QString& folder : {two, odd, one, deep}) ASSERT_TRUE(Open(folder));
    ASSERT_TRUE(Pane->BrowseBack());
    WaitMoved(Pane);

    const QStringList paths = Box->DropDownPaths();
    QStringList unique = paths;
    EXPECT_EQ(unique.removeDuplicates(), 0) << paths.join(u'|').toStdString();
    // The pane shows "one" again, listed among its ancestors; the history follows: back "odd",
    // "two" (and "one", listed already), then forward "deep".
    ASSERT_GE(paths.size(), 4);
    EXPECT_EQ(paths.mid(paths.size() - 3), (QStringList{odd, two, deep}))
        << paths.join(u'|').toStdString();
    EXPECT_EQ(paths.count(one), 1);
    // Chosen in the drop-down as a user does: opened from the keyboard, the entry made current,
    // Enter.
    QComboBox* combo = Box->findChild<QComboBox*>();
    combo->setFocus(Qt::OtherFocusReason);
    QTest::keyClick(combo, Qt::Key_F4);
    ASSERT_TRUE(WaitFor([&] { return combo->view()->isVisible(); }));
    const int oddIndex = combo->findData(odd);
    ASSERT_GE(oddIndex, 0);
    combo->view()->setCurrentIndex(combo->model()->index(oddIndex, 0));
    QTest::keyClick(combo->view(), Qt::Key_Return);
    ASSERT_TRUE(WaitFor([&] { return Pane->MovePending() || !combo->view()->isVisible(); }));
    ASSERT_TRUE(WaitMoved(Pane));
    EXPECT_EQ(Pane->RootFolderNamespace()->FileSystemPath(), oddRaw);
}

// Keys go where the keyboard sends them: to the widget with the focus.
class TPathBoxTypingTest : public TPathBoxFixture {
protected:
    QWidget* Keys() const {
        QWidget* focus = QApplication::focusWidget();
        return focus ? focus : static_cast<QWidget*>(Edit());
    }
    void StartTyping(const QString& text) {
        Edit()->setFocus(Qt::MouseFocusReason);
        Edit()->selectAll();
        QTest::keyClicks(Keys(), text);
    }
    bool WaitOffer(const QString& text, const QString& selected) {
        return WaitFor(
            [&] { return Edit()->text() == text && Edit()->selectedText() == selected; });
    }
};

TEST_F(TPathBoxTypingTest, CompletesFolderNamesThatTabOrRightTakes) {
    Temp.MakeFolder("alpha/inner");
    Temp.MakeFolder("alps");
    Temp.MakeFile("alpine.txt");
    Temp.MakeFolder("Beta");
    ASSERT_TRUE(Open(Temp.Path()));
    Box->SetActive(true);
    const QString base = Temp.Path() + u'/';

    StartTyping(base + "alp");
    ASSERT_TRUE(WaitOffer(base + "alpha", "ha")) << Edit()->text().toStdString();
    QTest::keyClick(Keys(), Qt::Key_Tab);
    EXPECT_EQ(Edit()->text(), base + "alpha/");
    EXPECT_FALSE(Edit()->selectedText().size());
    EXPECT_TRUE(Box->isAncestorOf(QApplication::focusWidget()) ||
                QApplication::focusWidget() == Edit());
    QTest::keyClicks(Keys(), QStringLiteral("i"));
    ASSERT_TRUE(WaitOffer(base + "alpha/inner", "nner")) << Edit()->text().toStdString();
    QTest::keyClick(Keys(), Qt::Key_Right);
    EXPECT_EQ(Edit()->text(), base + "alpha/inner");
    EXPECT_FALSE(Edit()->hasSelectedText());
    QTest::keyClick(Keys(), Qt::Key_Return);
    WaitAnswered();
    EXPECT_EQ(FolderPath(), base + "alpha/inner");

    struct TCase {
        const char* Name;
        QString Typed;
        QString Shown;  // the text the box ends with
    };
    const TCase cases[] = {
        // Offering "Beta" for "be" would change what was typed.
        {"a name in another case is not offered", base + "be", base + "be"},
        {"a name typed whole stays", base + "alps", base + "alps"},
        {"files are not offered", base + "alpi", base + "alpi"},
        {"nothing begins so", base + "zz", base + "zz"},
    };
    for (const TCase& c : cases) {
        StartTyping(c.Typed);
        QTest::qWait(100);  // time for an offer that must not come
        EXPECT_TRUE(WaitFor([&] { return Edit()->text() == c.Shown; }))
            << c.Name << ": " << Edit()->text().toStdString();
    }
}

TEST_F(TPathBoxTypingTest, CompletesANameThatIsNotUtf8ToItsRealBytes) {
    const QByteArray raw = QFile::encodeName(Temp.Path()) + "/caf\xe9 dir";
    ASSERT_EQ(::mkdir(raw.constData(), 0755), 0);
    ASSERT_EQ(::mkdir((raw + "/in\xff").constData(), 0755), 0);
    ASSERT_TRUE(Open(Temp.Path()));
    Box->SetActive(true);
    StartTyping(Temp.Path() + QStringLiteral("/caf"));
    ASSERT_TRUE(WaitFor([&] { return Edit()->hasSelectedText(); })) << Edit()->text().toStdString();
    QTest::keyClick(Keys(), Qt::Key_Tab);
    QTest::keyClicks(Keys(), QStringLiteral("i"));
    ASSERT_TRUE(WaitFor([&] { return Edit()->hasSelectedText(); })) << Edit()->text().toStdString();
    QTest::keyClick(Keys(), Qt::Key_Return);
    EXPECT_TRUE(WaitFor([&] {
        return Pane->RootFolderNamespace()->FileSystemPath() == raw + "/in\xff";
    })) << Pane->RootFolderNamespace()->FileSystemPath().toStdString();
}

TEST_F(TPathBoxTypingTest, LeavingTheBoxWithoutEnterRestoresTheFolder) {
    const QString shown = Temp.MakeFolder("shown");
    ASSERT_TRUE(Open(shown));
    Box->SetActive(true);

    // Clicked away, and tabbed away with nothing to complete.
    StartTyping(QStringLiteral("/half typed"));
    ASSERT_EQ(Box->Text(), QStringLiteral("/half typed"));
    Pane->CurrentView()->setFocus(Qt::MouseFocusReason);
    EXPECT_EQ(Box->Text(), shown);

    StartTyping(QStringLiteral("/nowhere at all"));
    ASSERT_EQ(Box->Text(), QStringLiteral("/nowhere at all"));
    QTest::keyClick(Keys(), Qt::Key_Tab);
    EXPECT_FALSE(Box->isAncestorOf(QApplication::focusWidget()));
    EXPECT_EQ(Box->Text(), shown);
    EXPECT_EQ(FolderPath(), shown);
}

// What is typed never changes, whatever the completion offers: typed one key at a time at
// several speeds into a box whose drop-down was opened (the drop-down's places were once written
// over the typing: "/sr" became a longer path with only part of it selected, and the next key
// made "/srvv/…"). After every key the text up to the cursor is what was typed and an offer is
// only the rest of a name, selected after it; Backspace takes the offer away; Enter goes where
// the keys said.
TEST_F(TPathBoxTypingTest, TypedTextNeverChangesAfterTheDropDownWasOpened) {
    const QString photos = Temp.MakeFolder("srv/photos");
    Temp.MakeFolder("srv/photos-old");
    Temp.MakeFolder("srv/phone");
    Temp.MakeFolder("srvbackup");
    Temp.MakeFolder("Srv");
    Temp.MakeFolder("sr");
    ASSERT_TRUE(Open(photos));
    Box->SetActive(true);
    ASSERT_TRUE(Open(Temp.Path()));
    QComboBox* combo = Box->findChild<QComboBox*>();
    const QString typed = Temp.Path() + QStringLiteral("/srv/photos");

    auto offerValid = [&](const QString& sofar) {
        QLineEdit* edit = Edit();
        const QString text = edit->text();
        if (!text.startsWith(sofar))
            return false;
        if (!edit->hasSelectedText())
            return text == sofar && edit->cursorPosition() == sofar.size();
        return edit->selectionStart() == sofar.size() &&
               edit->selectionStart() + edit->selectedText().size() == text.size();
    };
    for (const int delayMs : {0, 5, 40, 150}) {
        SCOPED_TRACE(delayMs);
        // The drop-down opened and closed from the keyboard, as a user looks at it.
        Pane->CurrentView()->setFocus(Qt::OtherFocusReason);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_L, Qt::ControlModifier);
        ASSERT_TRUE(Box->isAncestorOf(QApplication::focusWidget()));
        QTest::keyClick(Keys(), Qt::Key_Down, Qt::AltModifier);
        ASSERT_TRUE(WaitFor([&] { return combo->view()->isVisible(); }));
        ASSERT_GT(combo->findData(photos), 0) << "the folder is among the drop-down's places";
        QTest::keyClick(combo->view(), Qt::Key_Escape);
        ASSERT_TRUE(WaitFor([&] { return !combo->view()->isVisible(); }));
        // The keys go back to the box.
        Window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(Window.get()));
        ASSERT_TRUE(WaitFor([&] { return Box->isAncestorOf(QApplication::focusWidget()); }));
        ASSERT_EQ(Edit()->text(), Temp.Path());
        Edit()->selectAll();

        QString sofar;
        for (const QChar c : typed) {
            QTest::keyClick(Keys(), c.toLatin1(), Qt::NoModifier, delayMs);
            sofar += c;
            ASSERT_TRUE(offerValid(sofar))
                << "typed \"" << sofar.toStdString() << "\", the box holds \""
                << Edit()->text().toStdString() << "\" with \""
                << Edit()->selectedText().toStdString() << "\" selected";
        }
        // The offers that were on their way have come.
        QTest::qWait(100);
        ASSERT_TRUE(offerValid(typed)) << Edit()->text().toStdString();
        EXPECT_EQ(Edit()->text(), typed) << "a name typed in full is not lengthened";
        QTest::keyClick(Keys(), Qt::Key_Return);
        WaitAnswered();
        EXPECT_EQ(FolderPath(), photos);
        EXPECT_TRUE(Box->ErrorText().isEmpty()) << Box->ErrorText().toStdString();
        ASSERT_TRUE(Open(Temp.Path()));
    }

    // Backspace takes back an offer, and no new one comes until a key is typed.
    Pane->CurrentView()->setFocus(Qt::OtherFocusReason);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_L, Qt::ControlModifier);
    const QString part = Temp.Path() + QStringLiteral("/srv/pho");
    QTest::keyClicks(Keys(), part);
    ASSERT_TRUE(WaitOffer(part + QStringLiteral("ne"), QStringLiteral("ne")))
        << Edit()->text().toStdString();
    QTest::keyClick(Keys(), Qt::Key_Backspace);
    EXPECT_EQ(Edit()->text(), part);
    QTest::qWait(150);
    EXPECT_EQ(Edit()->text(), part);
    EXPECT_FALSE(Edit()->hasSelectedText());
    QTest::keyClicks(Keys(), QStringLiteral("t"));
    ASSERT_TRUE(WaitOffer(part + QStringLiteral("tos"), QStringLiteral("os")))
        << Edit()->text().toStdString();
}

// Text typed after the drop-down was opened that is one of its places, with the window left for
// another one (as Alt+Tab does): the pane stays with its selection and the typed text waits in the
// box (the combo box used to activate the place whose text was typed, and the pane went there).
// Leaving the box for the view then gives the text up.
TEST_F(TPathBoxTypingTest, TypingAPlaceOfTheDropDownMovesNothingUntilEnter) {
    const QString recent = Temp.MakeFolder("recent");
    const QString shown = Temp.MakeFolder("shown");
    Temp.MakeFile("shown/item");
    ASSERT_TRUE(Open(recent));
    Box->SetActive(true);
    ASSERT_TRUE(Open(shown));
    Pane->SetSelected(Pane->GetFirst(), true);
    const std::size_t back = Pane->History().BackList().size();

    QComboBox* combo = Box->findChild<QComboBox*>();
    combo->setFocus(Qt::MouseFocusReason);
    QTest::keyClick(Keys(), Qt::Key_F4);
    ASSERT_TRUE(WaitFor([&] { return combo->view()->isVisible(); }));
    ASSERT_GE(combo->findText(recent), 0) << "the recent folder is a place of the drop-down";
    QTest::keyClick(combo->view(), Qt::Key_Escape);
    ASSERT_TRUE(WaitFor([&] { return !combo->view()->isVisible(); }));
    Window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(Window.get()));
    ASSERT_TRUE(WaitFor([&] { return Box->isAncestorOf(QApplication::focusWidget()); }));
    Edit()->selectAll();
    QTest::keyClicks(Keys(), recent);
    ASSERT_EQ(Edit()->text(), recent);

    QWidget other;
    other.resize(200, 100);
    other.show();
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    QTest::qWait(100);
    EXPECT_FALSE(Pane->MovePending());
    EXPECT_EQ(FolderPath(), shown);
    EXPECT_EQ(Edit()->text(), recent);
    EXPECT_EQ(SelectedNames(), QStringList{QStringLiteral("item")});
    EXPECT_EQ(Pane->History().BackList().size(), back);

    Window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(Window.get()));
    EXPECT_EQ(Edit()->text(), recent);
    Pane->CurrentView()->setFocus(Qt::MouseFocusReason);
    EXPECT_EQ(Box->Text(), shown);
    EXPECT_EQ(FolderPath(), shown);
}

// Ctrl+L, F6 and Alt+D with the focus already in the box select its whole text, so that what is
// typed next replaces it (they used to leave it unselected, and Alt+D typed a "d").
TEST_F(TPathBoxTypingTest, PathKeysSelectTheWholeTextInsideTheBoxToo) {
    const QString shown = Temp.MakeFolder("shown");
    ASSERT_TRUE(Open(shown));
    Box->SetActive(true);
    for (const auto& [key, mods] :
         {std::pair{Qt::Key_L, Qt::KeyboardModifiers(Qt::ControlModifier)},
          std::pair{Qt::Key_F6, Qt::KeyboardModifiers(Qt::NoModifier)},
          std::pair{Qt::Key_D, Qt::KeyboardModifiers(Qt::AltModifier)}}) {
        SCOPED_TRACE(QKeySequence(int(key) | int(mods)).toString().toStdString());
        // From the view: the path, selected.
        Pane->CurrentView()->setFocus(Qt::OtherFocusReason);
        QTest::keyClick(QApplication::focusWidget(), key, mods);
        ASSERT_TRUE(Box->isAncestorOf(QApplication::focusWidget()));
        EXPECT_EQ(Edit()->selectedText(), shown);
        // Inside the box, after typing and moving the caret: all of it, selected.
        QTest::keyClicks(Keys(), QStringLiteral("/half typed"));
        QTest::keyClick(Keys(), Qt::Key_Home);
        ASSERT_FALSE(Edit()->hasSelectedText());
        QTest::keyClick(Keys(), key, mods);
        EXPECT_EQ(Edit()->text(), QStringLiteral("/half typed"));
        EXPECT_EQ(Edit()->selectedText(), QStringLiteral("/half typed"));
        QTest::keyClicks(Keys(), QStringLiteral("/x"));
        EXPECT_EQ(Edit()->text(), QStringLiteral("/x"));
        QTest::keyClick(Keys(), Qt::Key_Escape);
        EXPECT_EQ(QApplication::focusWidget(), Pane->CurrentView());
    }
}

// Enter on a path: once the pane is there, its view has the focus (the next key acts on the
// folder, not on the path), unless the focus left the box meanwhile; a path the pane cannot go to
// keeps the focus in the box with the text selected, and says why.
TEST_F(TPathBoxTypingTest, EnterGivesTheViewTheFocusOnceThePaneIsThere) {
    const QString one = Temp.MakeFolder("one");
    const QString two = Temp.MakeFolder("two");
    Temp.MakeFile("two/item");
    ASSERT_TRUE(Open(one));
    Box->SetActive(true);

    Pane->CurrentView()->setFocus(Qt::OtherFocusReason);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_L, Qt::ControlModifier);
    QTest::keyClicks(Keys(), two);
    QTest::keyClick(Keys(), Qt::Key_Return);
    ASSERT_TRUE(WaitFor([&] { return FolderPath() == two && !Pane->MovePending(); }));
    EXPECT_TRUE(WaitFor([&] { return QApplication::focusWidget() == Pane->CurrentView(); }));
    EXPECT_EQ(Box->Text(), two);

    // Refused: the box keeps the focus, its text selected, and the reason shows.
    for (const QString& refused : {Temp.FilePath("missing"), Temp.FilePath("two/item")}) {
        SCOPED_TRACE(refused.toStdString());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_F6);
        QTest::keyClicks(Keys(), refused);
        QTest::keyClick(Keys(), Qt::Key_Return);
        WaitAnswered();
        ASSERT_TRUE(WaitFor([&] { return !Box->ErrorText().isEmpty(); }));
        EXPECT_EQ(FolderPath(), two);
        EXPECT_TRUE(Box->isAncestorOf(QApplication::focusWidget()));
        EXPECT_EQ(Edit()->selectedText(), refused);
        // Typing goes over the refused path.
        QTest::keyClick(Keys(), Qt::Key_Escape);
    }

    // The focus left the box before the pane got there: it stays where the user put it.
    auto* elsewhere = new QLineEdit(Window.get());
    Window->layout()->addWidget(elsewhere);
    elsewhere->show();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_F6);
    QTest::keyClicks(Keys(), one);
    QTest::keyClick(Keys(), Qt::Key_Return);
    elsewhere->setFocus(Qt::MouseFocusReason);
    ASSERT_TRUE(WaitFor([&] { return FolderPath() == one && !Pane->MovePending(); }));
    QTest::qWait(50);
    EXPECT_EQ(QApplication::focusWidget(), elsewhere);
}
