// The path box over a real pane: it follows the pane, moves it to typed paths, refuses what is
// no folder without moving the pane, and lists the places and ancestors in its drop-down.
#include <QAbstractItemView>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>

#include "PathBoxFixture.h"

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
    ASSERT_TRUE(Pane->BrowseTo(sub));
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

TEST_F(TComboboxTest, FontSizeApplies) {
    Box->SetFontSize(11);
    EXPECT_EQ(Box->FontSize(), 11);
    Pane->SetFontSize(11);
    EXPECT_EQ(Pane->FontSize(), 11);
    EXPECT_EQ(Pane->CurrentView()->font().pointSize(), 11);
}
