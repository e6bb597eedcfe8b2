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
    QComboBox* combo = Box->findChild<QComboBox*>();
    const int oddIndex = combo->findData(odd);
    ASSERT_GE(oddIndex, 0);
    Q_EMIT combo->activated(oddIndex);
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
        {"another case", base + "be", base + "Beta"},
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
