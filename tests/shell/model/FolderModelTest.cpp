/*
 * These tests check TFolderModel: it lists the entries of a folder, sorts them, tracks changes on
 * disk and switches hidden items. Each test builds entries in a temporary folder, often with byte
 * names written through open/write, then opens a model through the fixture's Open. Open attaches a
 * fatal QAbstractItemModelTester, calls SetFolder, waits for ListingFinished and checks
 * CheckInvariants. Reads, sorts and hidden-item switches may finish later on workers, so tests
 * wait on signals or poll with WaitFor. Several tests hold a QItemSelectionModel to show that a
 * node keeps its identity, and so its selection, across changes.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QAbstractItemModelTester>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QItemSelectionModel>
#include <QSet>
#include <QSignalSpy>
#include <QTest>
#include <functional>

#include "shell/fileops/RenameItem.h"
#include "shell/items/Namespace.h"
#include "shell/model/FolderModel.h"
#include "support/TempDir.h"
#include "support/WaitFor.h"
#include "toolkit/base/BackgroundWork.h"

namespace {
// Waits generously: a listing finishes in milliseconds, the margin is for loaded machines.
constexpr int WaitMs = 10000;

class FolderModelTest : public ::testing::Test {
protected:
    TTempDir Dir;
    // Base is the temporary path in its encoded byte form, so a byte name can be appended to it
    // with '/'.
    QByteArray Base = QFile::encodeName(Dir.Path());

    void MakeRaw(const QByteArray& name, const QByteArray& contents = QByteArray()) {
        // Raw bytes all the way: QString would not carry a name that is not UTF-8.
        const int fd = ::open((Base + '/' + name).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        // A short write counts as a failure: the byte count returned must equal the size of the
        // contents.
        ASSERT_EQ(::write(fd, contents.constData(), size_t(contents.size())), contents.size());
        ::close(fd);
    }
    // Opens a model on a path and waits until it is read and sorted.
    std::unique_ptr<TFolderModel> Open(const QByteArray& path) {
        auto model = std::make_unique<TFolderModel>();
        // The tester is stored in the fixture so it outlives Open and keeps checking the model. A
        // later Open replaces it, so only the newest model is watched.
        Tester = std::make_unique<QAbstractItemModelTester>(
            model.get(), QAbstractItemModelTester::FailureReportingMode::Fatal);
        // The spy exists before SetFolder so it also catches a ListingFinished sent during that
        // call. The count check on the next line then skips a wait that would otherwise time out.
        QSignalSpy finished(model.get(), &TFolderModel::ListingFinished);
        model->SetFolder(*TNamespace::FromPath(path));
        EXPECT_TRUE(finished.count() > 0 || finished.wait(WaitMs));
        // CheckInvariants returns an empty string when the model is consistent and a description
        // otherwise; every test compares it with QString().
        EXPECT_EQ(model->CheckInvariants(), QString());
        return model;
    }
    static QList<QByteArray> Names(const TFolderModel& m) {
        QList<QByteArray> out;
        // Rows are read in display order, so the list reflects the current sort and filter.
        for (int r = 0; r < m.Count(); ++r) out << m.RawName(m.Node(r));
        return out;
    }
    // QTemporaryDir removes by QString names, which cannot carry bytes that are not UTF-8.
    void TearDown() override {
        // The explicit lengths keep these byte names exact; they match the names the tests create
        // with MakeRaw.
        for (const QByteArray& name : {QByteArray("bad\xff\xfe", 5), QByteArray("\xe9t\xe9", 3)})
            ::unlink((Base + '/' + name).constData());
    }
    std::unique_ptr<QAbstractItemModelTester> Tester;
};

// Six rows are expected: sub, locked, .hidden, the byte name, "line\nbreak" and "-dash". Hidden
// entries are counted, so they are shown by default.
TEST_F(FolderModelTest, ListsFoldersFilesHiddenAndOddNames) {
    Dir.MakeFolder(QStringLiteral("sub"));
    Dir.MakeFolder(QStringLiteral("locked"));
    ::chmod(QFile::encodeName(Dir.FilePath(QStringLiteral("locked"))).constData(), 0);
    MakeRaw(".hidden");
    MakeRaw(QByteArray("bad\xff\xfe", 5), "12345");
    MakeRaw("line\nbreak");
    MakeRaw("-dash");
    auto m = Open(Base);
    EXPECT_FALSE(m->Busy());
    EXPECT_EQ(m->ErrorText(), QString());
    EXPECT_EQ(m->Count(), 6);
    TVirtualNode* raw = m->FindByName(QByteArray("bad\xff\xfe", 5));
    ASSERT_TRUE(raw);
    // The size 5 comes from the five bytes of "12345" written above.
    EXPECT_EQ(m->Size(raw), 5);
    EXPECT_FALSE(m->IsFolder(raw));
    EXPECT_EQ(m->FileSystemPath(raw), Base + "/bad\xff\xfe");
    EXPECT_EQ(m->Namespace(raw)->FileSystemPath(), Base + "/bad\xff\xfe");
    EXPECT_TRUE(m->IsHidden(m->FindByName(".hidden")));
    // A folder whose permissions were removed is still listed and still known as a folder.
    EXPECT_TRUE(m->IsFolder(m->FindByName("locked")));
    EXPECT_EQ(m->FindByPath(Dir.FilePath(QStringLiteral("sub"))), m->FindByName("sub"));
    // An absolute PIDL built for a node leads back to the same node pointer.
    EXPECT_EQ(m->FindByPIDL(m->AbsolutePIDL(raw)), raw);
    EXPECT_EQ(m->ColumnCaptions(), (QStringList{"Name", "Size", "Type", "Date Modified"}));
    EXPECT_EQ(m->TypeName(m->FindByName("sub")), QStringLiteral("Folder"));
    EXPECT_GE(m->ImageIndex(raw), 0);
}

// Each case sorts the same model again; folders always stay ahead of files whatever the column or
// direction.
TEST_F(FolderModelTest, SortsFoldersFirstNaturallyStable) {
    for (const char* name : {"file10", "file2", "File1", "a.txt", "B.png", "c.jpg"}) MakeRaw(name);
    Dir.MakeFolder(QStringLiteral("zdir"));
    Dir.MakeFolder(QStringLiteral("Adir"));
    MakeRaw("big.bin", QByteArray(5000, 'x'));
    auto m = Open(Base);
    struct TCase {
        int Column;
        TSortDirection Direction;
        TFileSort FileSort;
        QList<QByteArray> Expected;
    } cases[] = {
        {0,
         sdAscending,
         fsFileType,
         {"Adir", "zdir", "a.txt", "B.png", "big.bin", "c.jpg", "File1", "file2", "file10"}},
        {0,
         sdDescending,
         fsFileType,
         {"zdir", "Adir", "file10", "file2", "File1", "c.jpg", "big.bin", "B.png", "a.txt"}},
        {1,
         sdDescending,
         fsFileType,
         {"Adir", "zdir", "big.bin", "a.txt", "B.png", "c.jpg", "File1", "file2", "file10"}},
        {2,
         sdAscending,
         fsFileExtension,
         {"Adir", "zdir", "File1", "file2", "file10", "big.bin", "c.jpg", "B.png", "a.txt"}},
    };
    for (const TCase& c : cases) {
        m->Sort(c.Column, c.Direction, c.FileSort);
        EXPECT_EQ(Names(*m), c.Expected) << c.Column << ' ' << int(c.Direction);
        EXPECT_EQ(m->CheckInvariants(), QString());
    }
    // By MIME description: same types stay together, each group in name order.
    m->Sort(2, sdAscending, fsFileType);
    const QList<QByteArray> byType = Names(*m);
    EXPECT_EQ(byType.mid(0, 2), (QList<QByteArray>{"Adir", "zdir"}));
    EXPECT_LT(byType.indexOf("File1"), byType.indexOf("file2"));
    EXPECT_LT(byType.indexOf("file2"), byType.indexOf("file10"));
}

TEST_F(FolderModelTest, ChangesByNameKeepSelection) {
    for (const char* name : {"b", "d", "f"}) MakeRaw(name);
    auto m = Open(Base);
    QItemSelectionModel selection(m.get());
    TVirtualNode* d = m->FindByName("d");
    selection.select(m->IndexOf(d), QItemSelectionModel::Select);
    selection.setCurrentIndex(m->IndexOf(d), QItemSelectionModel::NoUpdate);

    MakeRaw("a");
    MakeRaw("e");
    QFile::remove(Dir.FilePath(QStringLiteral("f")));
    MakeRaw("d", "grown");
    QSignalSpy changed(m.get(), &QAbstractItemModel::dataChanged);
    // The list names the entries that changed and false asks for no full re-read. The result is
    // applied later, hence the polling below.
    m->ApplyChanges({"a", "e", "f", "d"}, false);
    ASSERT_TRUE(WaitFor(
        [&] {
            return Names(*m) == QList<QByteArray>{"a", "b", "d", "e"};
        },
        WaitMs));
    // "grown" is 5 bytes; the same node d reports the new size, so it was updated in place rather
    // than replaced.
    ASSERT_TRUE(WaitFor([&] { return m->Size(d) == qint64(5); }, WaitMs));
    EXPECT_EQ(m->CheckInvariants(), QString());
    EXPECT_EQ(m->NodeOf(selection.currentIndex()), d);
    ASSERT_EQ(selection.selectedIndexes().size(), 1);
    EXPECT_EQ(m->NodeOf(selection.selectedIndexes().first()), d);

    // A full re-read keeps surviving nodes (and so the selection).
    MakeRaw("c");
    QSignalSpy finished(m.get(), &TFolderModel::ListingFinished);
    // An empty list with true asks for a full re-read, which is reported by ListingFinished.
    m->ApplyChanges({}, true);
    ASSERT_TRUE(finished.wait(WaitMs));
    EXPECT_EQ(Names(*m), (QList<QByteArray>{"a", "b", "c", "d", "e"}));
    EXPECT_EQ(m->NodeOf(selection.currentIndex()), d);
    EXPECT_EQ(m->CheckInvariants(), QString());
}

TEST_F(FolderModelTest, NewItemsLandInRunsInTheirPlaces) {
    for (const char* name : {"b", "d", "f"}) MakeRaw(name);
    auto m = Open(Base);
    QItemSelectionModel selection(m.get());
    TVirtualNode* d = m->FindByName("d");
    selection.setCurrentIndex(m->IndexOf(d), QItemSelectionModel::ClearAndSelect);
    QSignalSpy inserted(m.get(), &QAbstractItemModel::rowsInserted);
    // Merged into b, d, f these form four runs: a1 and a2 before b; c1, c2 and c3 between b and d;
    // e between d and f; z after f.
    const QList<QByteArray> added = {"z", "c3", "a1", "c1", "e", "a2", "c2"};  // not in order
    for (const QByteArray& name : added) MakeRaw(name);
    m->ApplyChanges(added, false);
    const QList<QByteArray> all = {"a1", "a2", "b", "c1", "c2", "c3", "d", "e", "f", "z"};
    ASSERT_TRUE(WaitFor([&] { return Names(*m) == all; }, WaitMs));
    // Four runs give four rowsInserted signals, however scattered the names were in the list.
    EXPECT_EQ(inserted.count(), 4) << "one insertion per run of neighbours";
    EXPECT_EQ(m->CheckInvariants(), QString());
    EXPECT_EQ(m->NodeOf(selection.currentIndex()), d);
}

TEST_F(FolderModelTest, FolderThatVanishesOrNeverWas) {
    const QString sub = Dir.MakeFolder(QStringLiteral("gone"));
    Dir.MakeFile(QStringLiteral("gone/x"));
    auto m = Open(QFile::encodeName(sub));
    EXPECT_EQ(m->Count(), 1);
    QDir(sub).removeRecursively();
    QSignalSpy finished(m.get(), &TFolderModel::ListingFinished);
    // A refresh of a removed folder empties the rows and sets the error text instead of keeping
    // the stale entries.
    m->Refresh();
    ASSERT_TRUE(finished.wait(WaitMs));
    EXPECT_EQ(m->Count(), 0);
    EXPECT_EQ(m->ErrorText(), QStringLiteral("This folder no longer exists"));

    auto missing = Open(Base + "/never");
    EXPECT_EQ(missing->Count(), 0);
    EXPECT_EQ(missing->ErrorText(), QStringLiteral("This folder no longer exists"));
    // A path to a plain file opens with an error instead of rows.
    auto file = Open(QFile::encodeName(Dir.MakeFile(QStringLiteral("plain"))));
    EXPECT_EQ(file->ErrorText(), QStringLiteral("Not a folder"));
}

TEST_F(FolderModelTest, PermissionDeniedIsShownInline) {
    // Permission bits do not stop root, so the case cannot be reproduced under that user.
    if (::geteuid() == 0)
        GTEST_SKIP() << "root reads every folder";
    const QString sub = Dir.MakeFolder(QStringLiteral("closed"));
    ::chmod(QFile::encodeName(sub).constData(), 0);
    auto m = Open(QFile::encodeName(sub));
    EXPECT_EQ(m->ErrorText(), QStringLiteral("Permission denied"));
}

TEST_F(FolderModelTest, RenameOnDiskAndRefusals) {
    MakeRaw("one");
    MakeRaw("two");
    auto m = Open(Base);
    TVirtualNode* one = m->FindByName("one");
    // What the model can tell without the disk, and what the disk answers.
    struct TCase {
        QByteArray NewName;
        QString ReasonStart;
    } refusals[] = {
        {"two", "An item named"},
        {"", "A name cannot be empty"},
        {"a/b", "A name cannot"},
        {"..", "A name cannot"},
    };
    // Each refused name must leave "one" on disk and in the row unchanged.
    for (const TCase& c : refusals) {
        QString reason = m->RenameRefusal(one, c.NewName);
        // The disk is asked only when the model itself has no objection; either answer must begin
        // with the expected text.
        if (reason.isEmpty())
            reason = RenameInFolder(m->Directory(), "one", c.NewName);
        EXPECT_TRUE(reason.startsWith(c.ReasonStart)) << reason.toStdString();
        EXPECT_TRUE(QFile::exists(Dir.FilePath(QStringLiteral("one"))));
        EXPECT_EQ(m->RawName(one), QByteArray("one"));
    }
    EXPECT_TRUE(QFile::exists(Dir.FilePath(QStringLiteral("two"))));

    QItemSelectionModel selection(m.get());
    selection.select(m->IndexOf(one), QItemSelectionModel::Select);
    const QByteArray odd("\xe9t\xe9", 3);
    EXPECT_EQ(m->RenameRefusal(one, odd), QString());
    EXPECT_EQ(RenameInFolder(m->Directory(), "one", odd), QString());
    EXPECT_EQ(::access((Base + '/' + odd).constData(), F_OK), 0);
    // The row takes the new name once the rename has reported.
    m->ItemRenamed("one", odd);
    ASSERT_TRUE(WaitFor([&] { return m->FindByName(odd) != nullptr; }, WaitMs));
    EXPECT_EQ(m->FindByName("one"), nullptr);
    // The node pointer is unchanged, which is what keeps the selection checked below.
    EXPECT_EQ(m->FindByName(odd), one);  // the same item, renamed: the pane keeps it selected
    ASSERT_EQ(selection.selectedIndexes().size(), 1);
    EXPECT_EQ(m->NodeOf(selection.selectedIndexes().first()), one);
    EXPECT_EQ(Names(*m), (QList<QByteArray>{"two", odd}));
    EXPECT_EQ(m->CheckInvariants(), QString());
}

TEST_F(FolderModelTest, PanesOnOneFolderShareTheListing) {
    MakeRaw("x");
    MakeRaw("y");
    auto first = Open(Base);
    auto second = Open(Base);
    ASSERT_EQ(second->Count(), 2);
    // Both models hold the same node pointer for x, so they share one listing.
    EXPECT_EQ(first->FindByName("x"), second->FindByName("x"));
    // Sorting is per model: the second model's order changes while the first keeps its own.
    second->Sort(0, sdDescending, fsFileType);
    EXPECT_EQ(Names(*first), (QList<QByteArray>{"x", "y"}));
    EXPECT_EQ(Names(*second), (QList<QByteArray>{"y", "x"}));
}

TEST_F(FolderModelTest, ClearKeepsTheFolderAndRefreshReadsIt) {
    MakeRaw("x");
    auto m = Open(Base);
    const TItemIdList folder = m->Folder();
    m->Clear();
    // Clear empties the rows and marks the model inactive but keeps the folder, so Refresh can
    // read it again.
    EXPECT_FALSE(m->Active());
    EXPECT_EQ(m->Count(), 0);
    EXPECT_EQ(m->Folder(), folder);
    QSignalSpy finished(m.get(), &TFolderModel::ListingFinished);
    m->Refresh();
    ASSERT_TRUE(finished.wait(WaitMs));
    EXPECT_EQ(m->Count(), 1);
}

TEST_F(FolderModelTest, RefreshWhileTheFirstReadRunsListsEachItemOnce) {
    // Enough items that the read delivers several batches and ranks them on a worker.
    constexpr int Items = 25000;
    for (int i = 0; i < Items; ++i) MakeRaw("item" + QByteArray::number(i));
    TFolderModel m;
    QSignalSpy batches(&m, &TFolderModel::RowsAddedInBatch);
    QSignalSpy finished(&m, &TFolderModel::ListingFinished);
    m.SetFolder(*TNamespace::FromPath(Base));
    // Refresh is called once the first batch has arrived, while the first read is still running.
    ASSERT_TRUE(batches.wait(WaitMs));
    m.Refresh();
    // The first read lands, then the read asked for meanwhile: two reads and sorts of 25,000
    // items take over ten seconds in a sanitizer build, and more on a busy machine.
    ASSERT_TRUE(WaitFor([&] { return finished.count() >= 2; }, 9 * WaitMs));
    EXPECT_EQ(m.Count(), Items);
    EXPECT_EQ(m.CheckInvariants(), QString());
    QSet<QByteArray> unique;
    // A set of 25,000 unique names shows that no item was listed twice by the overlapping reads.
    for (const QByteArray& name : Names(m)) unique.insert(name);
    EXPECT_EQ(unique.size(), Items);
}

TEST_F(FolderModelTest, VirtualFoldersAndTheirColumns) {
    auto desktop = std::make_unique<TFolderModel>();
    QSignalSpy done(desktop.get(), &TFolderModel::ListingFinished);
    // An empty item id list opens the top of the namespace, whose rows include Home, Computer and
    // Trash.
    desktop->SetFolder(TItemIdList());
    ASSERT_TRUE(done.wait(WaitMs));
    QStringList names;
    for (int r = 0; r < desktop->Count(); ++r) names << desktop->DisplayName(desktop->Node(r));
    EXPECT_TRUE(names.contains(QStringLiteral("Home")));
    EXPECT_TRUE(names.contains(QStringLiteral("Computer")));
    EXPECT_TRUE(names.contains(QStringLiteral("Trash")));
    EXPECT_EQ(desktop->ColumnCaptions().first(), QStringLiteral("Name"));
    TVirtualNode* computerNode = desktop->FindByPath(ComputerParsingName);
    ASSERT_TRUE(computerNode);
    EXPECT_TRUE(desktop->Namespace(computerNode)->IsComputer());

    TFolderModel computer;
    QSignalSpy done2(&computer, &TFolderModel::ListingFinished);
    computer.SetFolder(*TNamespace::FromParsingName(ComputerParsingName));
    ASSERT_TRUE(done2.wait(WaitMs));
    EXPECT_EQ(computer.ColumnCaptions(), (QStringList{"Name", "Type", "Total Size", "Free Space"}));
    TVirtualNode* root = computer.FindByPath(QStringLiteral("/"));
    ASSERT_TRUE(root);
    EXPECT_EQ(computer.Namespace(root)->GetNameForParsing(), QStringLiteral("/"));
    // Column 2 is "Total Size" in this folder's captions; the root entry must show text there.
    EXPECT_GT(computer.data(computer.IndexOf(root, 2)).toString().size(), 0);

    TFolderModel trash;
    trash.SetFolder(*TNamespace::FromParsingName(TrashParsingName));
    // The captions are checked right after SetFolder without waiting, so they depend only on the
    // folder, not on the listing.
    EXPECT_EQ(trash.ColumnCaptions(), (QStringList{"Name", "Size", "Type", "Date Modified",
                                                   "Original Location", "Date Deleted"}));
}
TEST_F(FolderModelTest, SortsThatFinishTogetherLandOnTurnsOfTheirOwn) {
    // Three folders sorted on workers; all three results are back before the GUI thread looks.
    std::vector<std::unique_ptr<TTempDir>> dirs;
    std::vector<std::unique_ptr<TFolderModel>> models;
    for (int k = 0; k < 3; ++k) {
        dirs.push_back(std::make_unique<TTempDir>());
        for (int i = 0; i < 40; ++i)
            dirs.back()->MakeFile(QStringLiteral("f%1").arg(i), QByteArray(i, 'x'));
        models.push_back(Open(QFile::encodeName(dirs.back()->Path())));
        // A limit of 1 sends the sort of each 40-item folder to a worker instead of the GUI
        // thread.
        models.back()->SetSyncSortLimit(1);
    }
    int sorted = 0, together = 0;
    bool markerPending = false;
    for (auto& m : models)
        QObject::connect(m.get(), &TFolderModel::Sorted, [&] {
            // A queued call made at one landing runs before the next landing: the window paints
            // and takes input between them.
            if (markerPending)
                ++together;
            // If another Sorted arrives before this queued reset runs, two results were applied in
            // the same turn and together is counted.
            markerPending = true;
            QMetaObject::invokeMethod(
                QCoreApplication::instance(), [&] { markerPending = false; }, Qt::QueuedConnection);
            ++sorted;
        });
    for (auto& m : models) m->Sort(1, sdDescending, fsFileType);
    ASSERT_TRUE(WaitForBackgroundWork(WaitMs));
    ASSERT_TRUE(WaitFor([&] { return sorted == 3; }, WaitMs));
    EXPECT_EQ(together, 0);
    for (auto& m : models) {
        EXPECT_EQ(m->CheckInvariants(), QString());
        // f39 holds 39 bytes, the most in each folder, so it comes first in a descending sort by
        // size.
        EXPECT_EQ(m->RawName(m->Node(0)), QByteArray("f39"));
    }
}

TEST_F(FolderModelTest, HiddenItemsSwitchedWhileALargeFolderIsReadListEachItemOnce) {
    // Enough items for several batches; the rows take them a few times a second meanwhile.
    constexpr int Items = 25000;
    struct TCase {
        const char* Name;
        bool StartShown;
        std::function<void(TFolderModel&)> During;
        int Shown;
    };
    // Every tenth name gets a dot, so 2,500 of the 25,000 items are hidden. That leaves 22,500
    // rows with hidden items left out and 22,501 when .item10, which is dotted, is revealed.
    const TCase cases[] = {
        {"left out, then shown", false, [](TFolderModel& m) { m.SetShowHidden(true); }, Items},
        {"shown, then left out", true, [](TFolderModel& m) { m.SetShowHidden(false); },
         Items - Items / 10},
        {"left out, one revealed", false, [](TFolderModel& m) { m.RevealName(".item10"); },
         Items - Items / 10 + 1},
    };
    int folder = 0;
    for (const TCase& c : cases) {
        // A folder of its own: a listing of the case before may still be alive, and a model that
        // joins it reads nothing.
        const QByteArray path = Base + "/case" + QByteArray::number(++folder);
        ASSERT_EQ(::mkdir(path.constData(), 0755), 0);
        for (int i = 0; i < Items; ++i)
            MakeRaw(path.mid(Base.size() + 1) + '/' + (i % 10 == 0 ? ".item" : "item") +
                    QByteArray::number(i));
        TFolderModel m;
        m.SetShowHidden(c.StartShown);
        QSignalSpy batches(&m, &TFolderModel::RowsAddedInBatch);
        QSignalSpy finished(&m, &TFolderModel::ListingFinished);
        m.SetFolder(*TNamespace::FromPath(path));
        ASSERT_TRUE(batches.wait(WaitMs)) << c.Name;
        // The switch happens after the first batch and before the listing ends, so the read and
        // the switch overlap.
        c.During(m);
        ASSERT_TRUE(finished.count() > 0 || finished.wait(3 * WaitMs)) << c.Name;
        // ApplyingShowHidden stays true until a switch running on a worker has reached the rows;
        // the count is read only after that.
        ASSERT_TRUE(WaitFor([&] { return !m.ApplyingShowHidden(); }, WaitMs)) << c.Name;
        EXPECT_EQ(m.Count(), c.Shown) << c.Name;
        EXPECT_EQ(m.CheckInvariants(), QString()) << c.Name;
    }
}

}  // namespace
