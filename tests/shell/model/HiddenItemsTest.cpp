// Hidden items in the folder model: dot files and the names a folder's ".hidden" lists, shown by
// default, left out on request, with the model's invariants and Qt's model checks watching.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QAbstractItemModelTester>
#include <QFile>
#include <QItemSelectionModel>
#include <QSignalSpy>
#include <algorithm>

#include "shell/fileops/RenameItem.h"
#include "shell/items/Namespace.h"
#include "shell/model/FolderModel.h"
#include "support/TempDir.h"
#include "support/WaitFor.h"

namespace {
constexpr int WaitMs = 10000;
const QByteArray NotUtf8("caf\xe9", 4);

class HiddenItems : public ::testing::Test {
protected:
    TTempDir Dir;
    QByteArray Base = QFile::encodeName(Dir.Path());
    std::unique_ptr<QAbstractItemModelTester> Tester;

    void TearDown() override { ::unlink((Base + '/' + NotUtf8).constData()); }
    void MakeRaw(const QByteArray& name, const QByteArray& contents = QByteArray()) {
        const int fd = ::open((Base + '/' + name).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, contents.constData(), size_t(contents.size())), contents.size());
        ::close(fd);
    }
    std::unique_ptr<TFolderModel> Open(bool showHidden = true) {
        auto model = std::make_unique<TFolderModel>();
        Tester = std::make_unique<QAbstractItemModelTester>(
            model.get(), QAbstractItemModelTester::FailureReportingMode::Fatal);
        model->SetShowHidden(showHidden);
        QSignalSpy finished(model.get(), &TFolderModel::ListingFinished);
        model->SetFolder(*TNamespace::FromPath(Base));
        EXPECT_TRUE(finished.count() > 0 || finished.wait(WaitMs));
        EXPECT_EQ(model->CheckInvariants(), QString());
        return model;
    }
    static QList<QByteArray> Names(const TFolderModel& m) {
        QList<QByteArray> out;
        for (int r = 0; r < m.Count(); ++r) out << m.RawName(m.Node(r));
        return out;
    }
};
}  // namespace

TEST_F(HiddenItems, DotFilesAndTheHiddenListLeftOutOnRequest) {
    for (const QByteArray& name :
         {QByteArray("a"), QByteArray(".b"), QByteArray("c"), QByteArray("d"), NotUtf8})
        MakeRaw(name);
    // Names one per line as raw bytes; lines that cannot be names and names not there are
    // passed over.
    MakeRaw(".hidden", "c\n\n" + NotUtf8 + "\nnot-there\nx/y\n..\n");

    auto m = Open();
    const QList<QByteArray> all{".b", ".hidden", "a", "c", NotUtf8, "d"};
    EXPECT_EQ(Names(*m), all);
    for (const QByteArray& name : all)
        EXPECT_EQ(m->IsHidden(m->FindByName(name)), name != "a" && name != "d") << name.constData();

    QItemSelectionModel selection(m.get());
    TVirtualNode* d = m->FindByName("d");
    selection.setCurrentIndex(m->IndexOf(d), QItemSelectionModel::ClearAndSelect);
    m->SetShowHidden(false);
    EXPECT_EQ(Names(*m), (QList<QByteArray>{"a", "d"}));
    EXPECT_EQ(m->CheckInvariants(), QString());
    EXPECT_EQ(m->FindByName("c"), nullptr);
    EXPECT_EQ(m->RowOf(d), 1);

    m->SetShowHidden(true);
    EXPECT_EQ(Names(*m), all);  // back in their sorted places
    EXPECT_EQ(m->CheckInvariants(), QString());
}

TEST_F(HiddenItems, AFifoOrAFolderNamedHiddenHidesNothingAndNeverBlocks) {
    for (int kind = 0; kind < 2; ++kind) {
        TTempDir dir;
        Base = QFile::encodeName(dir.Path());
        MakeRaw("a");
        MakeRaw(".dot");
        if (kind == 0)
            ASSERT_EQ(::mkfifo((Base + "/.hidden").constData(), 0644), 0);
        else
            ASSERT_EQ(::mkdir((Base + "/.hidden").constData(), 0755), 0);
        auto m = Open(false);
        EXPECT_EQ(Names(*m), QList<QByteArray>{"a"}) << kind;
        m->SetShowHidden(true);
        // Folders come first.
        const QList<QByteArray> expected = kind == 0 ? QList<QByteArray>{".dot", ".hidden", "a"}
                                                     : QList<QByteArray>{".hidden", ".dot", "a"};
        EXPECT_EQ(Names(*m), expected) << kind;
        m.reset();
        Tester.reset();
    }
}

TEST_F(HiddenItems, ChangesOnDiskWhileHiddenItemsAreLeftOut) {
    for (const char* name : {"a", "c", "e"}) MakeRaw(name);
    auto m = Open(false);
    ASSERT_EQ(Names(*m), (QList<QByteArray>{"a", "c", "e"}));

    // New items: a dot file stays out, a plain one joins in its place.
    MakeRaw(".new");
    MakeRaw("b");
    m->ApplyChanges({".new", "b"}, false);
    ASSERT_TRUE(WaitFor(
        [&] {
            return Names(*m) == QList<QByteArray>{"a", "b", "c", "e"};
        },
        WaitMs));
    EXPECT_EQ(m->CheckInvariants(), QString());

    // A ".hidden" written later hides what it lists; emptied, they come back.
    MakeRaw(".hidden", "c\ne\n");
    m->ApplyChanges({".hidden"}, false);
    ASSERT_TRUE(WaitFor([&] { return Names(*m) == QList<QByteArray>{"a", "b"}; }, WaitMs));
    EXPECT_EQ(m->CheckInvariants(), QString());
    MakeRaw(".hidden", "e\nlisted\n");
    m->ApplyChanges({".hidden"}, false);
    ASSERT_TRUE(WaitFor([&] { return Names(*m) == QList<QByteArray>{"a", "b", "c"}; }, WaitMs));
    EXPECT_EQ(m->CheckInvariants(), QString());

    // Renamed to a hidden name the item leaves the rows; renamed back on disk it returns.
    TVirtualNode* b = m->FindByName("b");
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(RenameInFolder(Base, "b", ".b"), QString());
    m->ItemRenamed("b", ".b");
    ASSERT_TRUE(WaitFor([&] { return Names(*m) == QList<QByteArray>{"a", "c"}; }, WaitMs));
    ASSERT_EQ(::rename((Base + "/.b").constData(), (Base + "/b").constData()), 0);
    m->ApplyChanges({".b", "b"}, false);
    ASSERT_TRUE(WaitFor([&] { return Names(*m) == QList<QByteArray>{"a", "b", "c"}; }, WaitMs));
    // A name the folder's list names is hidden when an item takes it.
    EXPECT_EQ(RenameInFolder(Base, "b", "listed"), QString());
    m->ItemRenamed("b", "listed");
    ASSERT_TRUE(WaitFor([&] { return Names(*m) == QList<QByteArray>{"a", "c"}; }, WaitMs));
    EXPECT_EQ(m->CheckInvariants(), QString());
}

TEST_F(HiddenItems, ARevealedNameShowsWhileHiddenItemsAreLeftOut) {
    MakeRaw("a");
    MakeRaw(".later");
    auto m = Open(false);
    // Before the item exists (a template copied under a dot name) and after.
    m->RevealName(".template");
    MakeRaw(".template");
    MakeRaw(".other");
    m->ApplyChanges({".template", ".other"}, false);
    ASSERT_TRUE(WaitFor([&] { return Names(*m) == QList<QByteArray>{".template", "a"}; }, WaitMs));
    // Revealed once listed.
    m->RevealName(".later");
    EXPECT_EQ(Names(*m), (QList<QByteArray>{".later", ".template", "a"}));
    EXPECT_EQ(m->CheckInvariants(), QString());
    // Another folder forgets what was revealed.
    TTempDir other;
    QSignalSpy finished(m.get(), &TFolderModel::ListingFinished);
    m->SetFolder(*TNamespace::FromPath(QFile::encodeName(other.Path())));
    ASSERT_TRUE(finished.wait(WaitMs));
    QSignalSpy again(m.get(), &TFolderModel::ListingFinished);
    m->SetFolder(*TNamespace::FromPath(Base));
    ASSERT_TRUE(again.wait(WaitMs));
    EXPECT_EQ(Names(*m), QList<QByteArray>{"a"});
}

// Past the size a sort is done on the GUI thread, the sort runs on a worker: the choice goes
// with it, also when it changes while the worker runs.
TEST_F(HiddenItems, LargeFoldersSortedOnAWorkerLeaveThemOutToo) {
    // Tens of thousands of items on a busy machine: generous waits.
    constexpr int LargeWaitMs = 120000;
    constexpr int Plain = 29000, Dotted = 1500;
    for (int i = 0; i < Plain; ++i) MakeRaw("f" + QByteArray::number(i));
    for (int i = 0; i < Dotted; ++i) MakeRaw(".h" + QByteArray::number(i));
    auto m = std::make_unique<TFolderModel>();
    m->SetShowHidden(false);
    QSignalSpy finished(m.get(), &TFolderModel::ListingFinished);
    m->SetFolder(*TNamespace::FromPath(Base));
    ASSERT_TRUE(WaitFor([&] { return finished.count() > 0; }, LargeWaitMs));
    EXPECT_EQ(m->Count(), Plain);
    EXPECT_EQ(m->CheckInvariants(), QString());

    QSignalSpy sorted(m.get(), &TFolderModel::Sorted);
    m->Sort(0, sdDescending, fsFileType);
    m->SetShowHidden(true);
    ASSERT_TRUE(WaitFor([&] { return !m->Sorting() && sorted.count() > 0; }, LargeWaitMs));
    EXPECT_EQ(m->Count(), Plain + Dotted);
    EXPECT_EQ(m->CheckInvariants(), QString());
    m->SetShowHidden(false);
    EXPECT_FALSE(m->ShowHidden());
    ASSERT_TRUE(WaitFor([&] { return !m->ApplyingShowHidden(); }, LargeWaitMs));
    EXPECT_EQ(m->Count(), Plain);
    EXPECT_EQ(m->CheckInvariants(), QString());
}

// In a large folder the rows take a new choice from a worker, in one layout change: selection and
// focus stay on the items that remain, the counts follow, the order holds; a name revealed or
// the choice switched back while the worker runs is not lost.
TEST_F(HiddenItems, LargeFolderSwitchesOnAWorkerKeepingSelectionAndFocus) {
    constexpr int LargeWaitMs = 120000;
    constexpr int Plain = 30000, Dotted = 3000;
    for (int i = 0; i < Plain; ++i) MakeRaw("f" + QByteArray::number(i), i % 3 ? "" : "xyz");
    for (int i = 0; i < Dotted; ++i) MakeRaw(".h" + QByteArray::number(i), "ab");
    auto m = std::make_unique<TFolderModel>();
    QSignalSpy finished(m.get(), &TFolderModel::ListingFinished);
    m->SetFolder(*TNamespace::FromPath(Base));
    ASSERT_TRUE(WaitFor([&] { return finished.count() > 0; }, LargeWaitMs));
    ASSERT_EQ(m->Count(), Plain + Dotted);
    // Watching from here on: the tester walks every row at each change, and the listing's
    // batches would make that thousands of walks.
    Tester = std::make_unique<QAbstractItemModelTester>(
        m.get(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    const TFolderCounts all = m->Counts();

    QItemSelectionModel selection(m.get());
    auto row = [&](const QByteArray& name) {
        const TVirtualNode* n = m->FindByName(name);
        return n ? m->RowOf(n) : -1;
    };
    auto select = [&](const QByteArray& name) {
        selection.select(m->index(row(name), 0),
                         QItemSelectionModel::Select | QItemSelectionModel::Rows);
    };
    select("f10");
    select(".h5");
    select("f29999");
    selection.setCurrentIndex(m->index(row("f20"), 0), QItemSelectionModel::NoUpdate);
    auto selectedNames = [&] {
        QList<QByteArray> names;
        for (const QModelIndex& i : selection.selectedRows()) names << m->RawName(m->NodeOf(i));
        std::sort(names.begin(), names.end());
        return names;
    };
    auto settle = [&] { return WaitFor([&] { return !m->ApplyingShowHidden(); }, LargeWaitMs); };

    QSignalSpy applied(m.get(), &TFolderModel::ShowHiddenApplied);
    QSignalSpy reset(m.get(), &QAbstractItemModel::modelReset);
    m->SetShowHidden(false);
    EXPECT_TRUE(m->ApplyingShowHidden());
    ASSERT_TRUE(settle());
    EXPECT_EQ(applied.count(), 1);
    EXPECT_EQ(reset.count(), 0);
    EXPECT_EQ(m->Count(), Plain);
    EXPECT_EQ(m->CheckInvariants(), QString());
    EXPECT_EQ(selectedNames(), (QList<QByteArray>{"f10", "f29999"}));
    EXPECT_EQ(m->RawName(m->NodeOf(selection.currentIndex())), QByteArray("f20"));
    EXPECT_EQ(m->Counts().Files, Plain);
    EXPECT_EQ(m->Counts().FileBytes, all.FileBytes - 2 * Dotted);

    // Shown again: the dot files join at their places; the selection stays as it was.
    m->SetShowHidden(true);
    ASSERT_TRUE(settle());
    EXPECT_EQ(m->Count(), Plain + Dotted);
    EXPECT_EQ(m->Counts(), all);
    EXPECT_EQ(m->CheckInvariants(), QString());
    EXPECT_EQ(selectedNames(), (QList<QByteArray>{"f10", "f29999"}));
    EXPECT_EQ(m->RawName(m->NodeOf(selection.currentIndex())), QByteArray("f20"));

    // A name revealed while the worker runs shows when the rows take the choice.
    m->SetShowHidden(false);
    m->RevealName(".h7");
    ASSERT_TRUE(settle());
    EXPECT_EQ(m->Count(), Plain + 1);
    EXPECT_GE(row(".h7"), 0);
    EXPECT_EQ(m->CheckInvariants(), QString());

    // Switched back before the worker is done: the rows end as they started.
    m->SetShowHidden(true);
    m->SetShowHidden(false);
    ASSERT_TRUE(settle());
    EXPECT_FALSE(m->ShowHidden());
    EXPECT_EQ(m->Count(), Plain + 1);
    EXPECT_EQ(m->CheckInvariants(), QString());
    EXPECT_EQ(reset.count(), 0);
}
