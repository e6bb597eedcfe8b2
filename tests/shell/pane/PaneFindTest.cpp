// Finding files from a pane with real keys in an offscreen window, over a real tree: the bar,
// the results as a place (Details, the folder column, back and forward), the status line, copy,
// trash and rename of results, stop and restart, and a search that hangs on the disk.
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QTableView>
#include <set>

#include "PaneFixture.h"
#include "shell/pane/PaneFileActions.h"
#include "shell/pane/PaneFind.h"
#include "shell/pane/PaneStatus.h"
#include "shell/ui/FindBar.h"
#include "shell/ui/ItemMenu.h"
#include "support/HangingCalls.h"

namespace {
using TNames = std::set<QString>;

class PaneFindTest : public TPaneFixture {
protected:
    void SetUp() override {
        TPaneFixture::SetUp();
        Temp.MakeFile(QStringLiteral("report.txt"), "quarterly figures\n");
        Temp.MakeFile(QStringLiteral("notes/Report-2024.TXT"), "needle\n");
        Temp.MakeFile(QStringLiteral("notes/deep/report.md"), "nothing\n");
        Temp.MakeFile(QStringLiteral("notes/todo.txt"), "needle too\n");
        Temp.MakeFile(QStringLiteral(".hidden-report.txt"), "needle\n");
        ASSERT_TRUE(Open(Temp.Path()));
        Pane->SetViewStyle(vsxList);
        Pane->CurrentView()->setFocus();
    }
    TPaneFind* Find() const { return Pane->Find(); }
    TFindBar* Bar() const { return Find()->Bar(); }
    void Key(QWidget* to, Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        QTest::keyClick(to, key, mods);
    }
    // Ctrl+F in the view, the name typed into the bar, Enter; waits for the search's end.
    bool Search(const QString& name, const QString& containing = QString()) {
        Pane->CurrentView()->setFocus();
        Key(Pane->CurrentView(), Qt::Key_F, Qt::ControlModifier);
        if (!Bar()->isVisible() || !Bar()->NameField()->hasFocus())
            return false;
        // Ctrl+F selects what the field holds: typing replaces it, Backspace clears it.
        if (!Bar()->NameField()->text().isEmpty())
            Key(Bar()->NameField(), Qt::Key_Backspace);
        QTest::keyClicks(Bar()->NameField(), name);
        // Tab to Containing, whose text is selected on the way in.
        Key(Bar()->NameField(), Qt::Key_Tab);
        if (!Bar()->ContainingField()->hasFocus())
            return false;
        if (!Bar()->ContainingField()->text().isEmpty())
            Key(Bar()->ContainingField(), Qt::Key_Backspace);
        QTest::keyClicks(Bar()->ContainingField(), containing);
        QSignalSpy ended(Find(), &TPaneFind::SearchEnded);
        Key(Bar()->ContainingField(), Qt::Key_Return);
        return WaitFor([&] {
            return ended.count() > 0 && Find()->ShowingResults() && !Pane->Busy() &&
                   Pane->Status()->MessageText() == Find()->StatusText();
        });
    }
    // The rows as "folder/name" (the Folder column, then the name).
    TNames Rows() const {
        TNames rows;
        const QAbstractItemModel* model = Pane->CurrentView()->model();
        for (int r = 0; r < model->rowCount(); ++r) {
            const QString folder = model->index(r, 1).data().toString();
            const QString name = model->index(r, 0).data().toString();
            rows.insert(folder.isEmpty() ? name : folder + QLatin1Char('/') + name);
        }
        return rows;
    }
    void Sort(int column, TSortDirection direction) {
        Pane->Header().SetSortColumn(column);
        Pane->Header().SetSortDirection(direction);
        Pane->SortTree(column, direction, false);
    }
    QString SortCaption() const {
        const int column = Pane->Header().SortColumn();
        return column >= 0 ? Pane->Header().Columns().GetItem(column)->Text() : QString();
    }
    PVirtualNode Result(const QString& relative) const {
        return Pane->FindNode(Temp.Path() + QLatin1Char('/') + relative);
    }
    void SelectResult(const QString& relative) {
        PVirtualNode node = Result(relative);
        ASSERT_NE(node, nullptr) << relative.toStdString();
        Pane->ClearSelection();
        Pane->SetSelected(node, true);
        Pane->SetFocusedNode(node);
        Pane->CurrentView()->setFocus();
    }
};

TEST_F(PaneFindTest, CtrlFFindsIntoTheTreeAndShowsResultsInDetails) {
    ASSERT_TRUE(Search(QStringLiteral("report")));
    EXPECT_EQ(Rows(), (TNames{QStringLiteral("report.txt"), QStringLiteral("notes/Report-2024.TXT"),
                              QStringLiteral("notes/deep/report.md"),
                              QStringLiteral(".hidden-report.txt")}));
    // Details with the results' columns, while the pane's own style stays the list.
    EXPECT_EQ(Pane->ShownViewStyle(), vsxReport);
    EXPECT_EQ(Pane->ViewStyle(), vsxList);
    auto* tree = qobject_cast<QTableView*>(Pane->CurrentView());
    ASSERT_NE(tree, nullptr);
    QStringList captions;
    for (int c = 0; c < tree->model()->columnCount(); ++c)
        captions << tree->model()->headerData(c, Qt::Horizontal).toString();
    EXPECT_EQ(captions, (QStringList{"Name", "Folder", "Size", "Type", "Date Modified"}));
    EXPECT_TRUE(Pane->Status()->MessageText().startsWith(QStringLiteral("4 found in ")))
        << Pane->Status()->MessageText().toStdString();
    EXPECT_TRUE(Pane->Status()->MessageText().endsWith(QStringLiteral(" s")));
    // Ctrl+3 while results show is the pane's style for later; the results stay in Details.
    Key(Pane->CurrentView(), Qt::Key_3, Qt::ControlModifier);
    EXPECT_EQ(Pane->ShownViewStyle(), vsxReport);
    EXPECT_EQ(Pane->ViewStyle(), vsxList);

    // The results take no files: no paste, no new folder, a disabled Copy To target.
    EXPECT_TRUE(Pane->FolderForFiles().isEmpty());
    EXPECT_FALSE(Pane->PasteFromClipboard());

    // Hidden items follow the pane's choice; showing them finds them too.
    Pane->SetShowHiddenItems(false);
    ASSERT_TRUE(Search(QStringLiteral("report")));
    EXPECT_EQ(Rows().count(QStringLiteral(".hidden-report.txt")), 0u);
    EXPECT_EQ(Rows().size(), 3u);
    QSignalSpy again(Find(), &TPaneFind::SearchEnded);
    Key(Pane->CurrentView(), Qt::Key_H, Qt::ControlModifier);
    ASSERT_TRUE(WaitFor([&] { return again.count() > 0 && Rows().size() == 4u; }));
    Key(Pane->CurrentView(), Qt::Key_H, Qt::ControlModifier);
    ASSERT_TRUE(WaitFor([&] { return Rows().size() == 3u; }));
    // Containing narrows to the files holding the text.
    ASSERT_TRUE(Search(QStringLiteral("*"), QStringLiteral("NEEDLE")));
    EXPECT_EQ(Rows(),
              (TNames{QStringLiteral("notes/Report-2024.TXT"), QStringLiteral("notes/todo.txt")}));
}

TEST_F(PaneFindTest, BackReturnsToTheFolderAndForwardShowsTheSameResults) {
    Sort(1, sdDescending);
    ASSERT_EQ(SortCaption(), QStringLiteral("Size"));
    ASSERT_TRUE(Search(QStringLiteral("todo")));
    ASSERT_EQ(Rows(), TNames{QStringLiteral("notes/todo.txt")});
    // Sorted by the results' own Folder column meanwhile.
    EXPECT_EQ(SortCaption(), QStringLiteral("Size"));
    Sort(1, sdAscending);
    ASSERT_EQ(SortCaption(), QStringLiteral("Folder"));
    // A file made now is not among the results shown again: Forward does not search anew.
    Temp.MakeFile(QStringLiteral("todo-later.txt"), "x");
    QSignalSpy listed(Pane, &TVirtualExplorerListviewEx::ListingFinished);
    Key(Pane->CurrentView(), Qt::Key_Left, Qt::AltModifier);
    ASSERT_TRUE(WaitFor([&] { return !Find()->ShowingResults() && !Pane->Busy(); }));
    EXPECT_EQ(FolderPath(), Temp.Path());
    EXPECT_EQ(Pane->ShownViewStyle(), vsxList);
    // The folder's own sort comes back.
    EXPECT_EQ(SortCaption(), QStringLiteral("Size"));
    EXPECT_EQ(Pane->Header().SortDirection(), sdDescending);
    EXPECT_NE(Pane->Status()->MessageText(), Find()->StatusText());
    Key(Pane->CurrentView(), Qt::Key_Right, Qt::AltModifier);
    ASSERT_TRUE(WaitFor([&] { return Find()->ShowingResults() && !Pane->Busy(); }));
    EXPECT_EQ(Rows(), TNames{QStringLiteral("notes/todo.txt")});
    EXPECT_EQ(Pane->ShownViewStyle(), vsxReport);
    // The search run again (F5) finds the new file, in the same history entry.
    QSignalSpy ended(Find(), &TPaneFind::SearchEnded);
    Key(Pane->CurrentView(), Qt::Key_F5);
    ASSERT_TRUE(WaitFor(
        [&] { return ended.count() > 0 && Rows().size() == 2 && Find()->ShowingResults(); }));
    Key(Pane->CurrentView(), Qt::Key_Left, Qt::AltModifier);
    ASSERT_TRUE(WaitFor([&] { return !Find()->ShowingResults() && !Pane->Busy(); }));
    EXPECT_EQ(FolderPath(), Temp.Path());
}

TEST_F(PaneFindTest, FindInThisFolderSearchesTheFolderChosenInTheItemMenu) {
    PVirtualNode notes = Node(QStringLiteral("notes"));
    ASSERT_NE(notes, nullptr);
    Pane->ClearSelection();
    Pane->SetSelected(notes, true);
    Pane->SetFocusedNode(notes);
    auto* actions = Pane->findChild<TPaneFileActions*>();
    ASSERT_NE(actions, nullptr);
    std::unique_ptr<QMenu> menu(BuildItemMenu(actions->MenuContext()));
    auto* find = menu->findChild<QAction*>(QStringLiteral("FindInFolder"));
    ASSERT_NE(find, nullptr);
    EXPECT_EQ(find->text(), QStringLiteral("Find in This Folder…"));
    find->trigger();
    ASSERT_TRUE(Bar()->NameField()->hasFocus());
    QTest::keyClicks(Bar()->NameField(), QStringLiteral("report"));
    QSignalSpy ended(Find(), &TPaneFind::SearchEnded);
    Key(Bar()->NameField(), Qt::Key_Return);
    ASSERT_TRUE(
        WaitFor([&] { return ended.count() > 0 && Find()->ShowingResults() && !Pane->Busy(); }));
    // Folders are told below the folder searched.
    EXPECT_EQ(Rows(),
              (TNames{QStringLiteral("Report-2024.TXT"), QStringLiteral("deep/report.md")}));
    // A file's menu offers no search.
    SelectResult(QStringLiteral("notes/deep/report.md"));
    std::unique_ptr<QMenu> fileMenu(BuildItemMenu(actions->MenuContext()));
    EXPECT_EQ(fileMenu->findChild<QAction*>(QStringLiteral("FindInFolder")), nullptr);
}

TEST_F(PaneFindTest, EscapeInTheBarClosesItAndReturnsToTheFolderSearched) {
    ASSERT_TRUE(Search(QStringLiteral("todo")));
    Bar()->NameField()->setFocus();
    Key(Bar()->NameField(), Qt::Key_Escape);
    ASSERT_TRUE(WaitFor([&] { return !Find()->ShowingResults() && !Pane->Busy(); }));
    EXPECT_FALSE(Bar()->isVisible());
    EXPECT_EQ(FolderPath(), Temp.Path());
}

TEST_F(PaneFindTest, ResultsAreCopiedRenamedAndTrashedWithKeys) {
    ASSERT_TRUE(Search(QStringLiteral("todo")));
    SelectResult(QStringLiteral("notes/todo.txt"));
    // Copy puts the file's own path on the clipboard.
    Key(Pane->CurrentView(), Qt::Key_C, Qt::ControlModifier);
    const QList<QUrl> urls = QApplication::clipboard()->mimeData()->urls();
    ASSERT_EQ(urls.size(), 1);
    EXPECT_EQ(urls.first().toLocalFile(), Temp.Path() + QStringLiteral("/notes/todo.txt"));
    // F2, a new name, Enter: the file is renamed in its own folder and the row follows.
    Key(Pane->CurrentView(), Qt::Key_F2);
    ASSERT_TRUE(WaitFor([&] { return Pane->IsEditing(); }));
    QWidget* editor = QApplication::focusWidget();
    ASSERT_NE(editor, nullptr);
    QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(editor, QStringLiteral("done.txt"));
    QTest::keyClick(editor, Qt::Key_Return);
    ASSERT_TRUE(WaitFor([&] { return QFile::exists(Temp.Path() + "/notes/done.txt"); }));
    EXPECT_FALSE(QFile::exists(Temp.Path() + "/notes/todo.txt"));
    ASSERT_TRUE(WaitFor([&] { return Rows() == TNames{QStringLiteral("notes/done.txt")}; }));
    // Ctrl+Z gives the file its name back, and the row follows it again.
    Key(Pane->CurrentView(), Qt::Key_Z, Qt::ControlModifier);
    ASSERT_TRUE(WaitFor([&] { return QFile::exists(Temp.Path() + "/notes/todo.txt"); }));
    ASSERT_TRUE(WaitFor([&] { return Rows() == TNames{QStringLiteral("notes/todo.txt")}; }))
        << Rows().size();
    Key(Pane->CurrentView(), Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_TRUE(WaitFor([&] { return Rows() == TNames{QStringLiteral("notes/done.txt")}; }));
    // Delete moves the file found to the trash.
    SelectResult(QStringLiteral("notes/done.txt"));
    Key(Pane->CurrentView(), Qt::Key_Delete);
    ASSERT_TRUE(WaitFor([&] { return !QFile::exists(Temp.Path() + "/notes/done.txt"); }));
    EXPECT_TRUE(QFile::exists(Temp.Path() + "/notes/Report-2024.TXT"));
    // The row leaves the results as a row leaves its folder.
    ASSERT_TRUE(WaitFor([&] { return Rows().empty(); }));
    // A folder found and moved to the trash takes the results below it along.
    ASSERT_TRUE(Search(QStringLiteral("report")));
    ASSERT_EQ(Rows().size(), 4u);
    ASSERT_TRUE(Search(QString()));
    SelectResult(QStringLiteral("notes"));
    Key(Pane->CurrentView(), Qt::Key_Delete);
    ASSERT_TRUE(WaitFor([&] { return !QFile::exists(Temp.Path() + "/notes"); }));
    ASSERT_TRUE(WaitFor([&] {
        return Rows() == TNames{QStringLiteral("report.txt"), QStringLiteral(".hidden-report.txt")};
    }));
}

TEST_F(PaneFindTest, StopEndsASearchThatHangsWithoutBlockingTheWindowAndEnterRestarts) {
    THangingCalls hang;
    hang.Shut(QFile::encodeName(Temp.Path() + QStringLiteral("/notes")));
    Key(Pane->CurrentView(), Qt::Key_F, Qt::ControlModifier);
    QTest::keyClicks(Bar()->NameField(), QStringLiteral("report"));
    Key(Bar()->NameField(), Qt::Key_Return);
    // The window goes on: the result outside the hung folder shows, the status line moves.
    ASSERT_TRUE(WaitFor([&] { return Find()->ShowingResults() && hang.Held() > 0; }));
    EXPECT_TRUE(Find()->Running());
    EXPECT_TRUE(Bar()->StopButton()->isEnabled());
    ASSERT_TRUE(WaitFor(
        [&] { return Pane->Status()->MessageText().startsWith(QStringLiteral("Searching… ")); }));
    EXPECT_TRUE(hang.GuiThreadCalls().isEmpty());
    // Escape in the bar stops it and keeps the bar and the results.
    QSignalSpy ended(Find(), &TPaneFind::SearchEnded);
    Key(Bar()->NameField(), Qt::Key_Escape);
    ASSERT_EQ(ended.count(), 1);
    EXPECT_FALSE(Find()->Running());
    EXPECT_TRUE(Bar()->isVisible());
    EXPECT_TRUE(Find()->ShowingResults());
    EXPECT_FALSE(Bar()->StopButton()->isEnabled());
    EXPECT_TRUE(Pane->Status()->MessageText().contains(QStringLiteral(" found in ")));
    // Enter starts it again while the disk still hangs; the Stop button stops it.
    QSignalSpy endedAgain(Find(), &TPaneFind::SearchEnded);
    Key(Bar()->NameField(), Qt::Key_Return);
    ASSERT_TRUE(WaitFor([&] { return Find()->Running() && Bar()->StopButton()->isEnabled(); }));
    QTest::mouseClick(Bar()->StopButton(), Qt::LeftButton);
    ASSERT_EQ(endedAgain.count(), 1);
    EXPECT_FALSE(Find()->Running());
    // Enter again, with the disk answering, finds them all.
    hang.Open();
    ASSERT_TRUE(Search(QStringLiteral("report")));
    EXPECT_EQ(Rows().size(), 4u);
    EXPECT_TRUE(hang.GuiThreadCalls().isEmpty());
}
}  // namespace
