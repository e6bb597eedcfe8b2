// Case tables for the folder listing's merge after a re-read, the sort's ties, and the model's sort
// on a worker, each reached directly rather than through a whole pane.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QFile>
#include <QSignalSpy>
#include <algorithm>
#include <set>

#include "shell/items/Namespace.h"
#include "shell/listing/FolderListing.h"
#include "shell/model/FolderModel.h"
#include "support/TempDir.h"
#include "support/WaitFor.h"

namespace {
constexpr int WaitMs = 10000;

// Converts a path to the file system's byte encoding with QFile::encodeName, so the POSIX calls
// below get the same bytes the listing reads back.
QByteArray Raw(const QString& path) {
    return QFile::encodeName(path);
}

// Creates or truncates the file and writes all of `contents`. A nonzero `mtime` sets both the
// access and the modification time to that whole second; zero keeps the times the write gave. A
// failed ASSERT here ends only this helper, and gtest records it as a failure of the test.
void Write(const QByteArray& path, const QByteArray& contents, qint64 mtime = 0) {
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0) << path.constData();
    ASSERT_EQ(::write(fd, contents.constData(), size_t(contents.size())), contents.size());
    ::close(fd);
    if (mtime) {
        // utimensat takes the access time first and the modification time second.
        const timespec times[2] = {{time_t(mtime), 0}, {time_t(mtime), 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, path.constData(), times, 0), 0);
    }
}

// Keeps the vector's order, so it serves both for the listing's name order and for the nodes a
// signal carries.
QList<QByteArray> NamesOf(const std::vector<TVirtualNode*>& nodes) {
    QList<QByteArray> out;
    for (const TVirtualNode* n : nodes) out << n->Name();
    return out;
}

// --- The listing's merge after a re-read ---

struct TDiskChange {
    enum { Add, Remove, Rename, Grow } Kind;
    const char* Name;
    const char* To = nullptr;  // Rename's new name
};

// One row of the merge table: the files on disk before the read, the changes made before the
// re-read, and what the re-read must show and announce.
struct TMergeCase {
    const char* What;
    QList<QByteArray> Before;
    std::vector<TDiskChange> Changes;
    QList<QByteArray> After;    // name order after the re-read
    // Checked by address, so a kept name proves the node object was reused across the re-read
    // rather than rebuilt.
    QList<QByteArray> Kept;     // names whose node survives (same address)
    QList<QByteArray> Removed;  // names announced as removed
    QList<QByteArray> Changed;  // names announced as changed in place
    QList<QByteArray> Added;    // names announced as added
};

// For each row: make the files, read the folder, record each node's address, change the disk,
// re-read, then compare the order, the survivors, the three announcements and the ranks.
TEST(ListingReread, MergesRenamedRemovedAndAddedNamesKeepingSurvivors) {
    const TMergeCase cases[] = {
        {"nothing changed", {"a", "b", "c"}, {}, {"a", "b", "c"}, {"a", "b", "c"}, {}, {}, {}},
        {"one added at each end and between",
         {"b", "d"},
         {{TDiskChange::Add, "a"}, {TDiskChange::Add, "c"}, {TDiskChange::Add, "e"}},
         {"a", "b", "c", "d", "e"},
         {"b", "d"},
         {},
         {},
         {"a", "c", "e"}},
        {"removed first, middle and last",
         {"a", "b", "c", "d", "e"},
         {{TDiskChange::Remove, "a"}, {TDiskChange::Remove, "c"}, {TDiskChange::Remove, "e"}},
         {"b", "d"},
         {"b", "d"},
         {"a", "c", "e"},
         {},
         {}},
        {"renamed: the old name goes, the new one comes",
         {"a", "m", "z"},
         {{TDiskChange::Rename, "m", "b"}},
         {"a", "b", "z"},
         {"a", "z"},
         {"m"},
         {},
         {"b"}},
        {"renamed onto another item's place in the order, and a grown file",
         {"a", "b", "c"},
         {{TDiskChange::Rename, "a", "d"}, {TDiskChange::Grow, "b"}},
         {"b", "c", "d"},
         {"b", "c"},
         {"a"},
         {"b"},
         {"d"}},
        {"everything replaced",
         {"a", "b"},
         {{TDiskChange::Remove, "a"}, {TDiskChange::Remove, "b"}, {TDiskChange::Add, "x"}},
         {"x"},
         {},
         {"a", "b"},
         {},
         {"x"}},
        {"natural order of digits survives the merge",
         {"file2", "file10"},
         {{TDiskChange::Add, "file9"}, {TDiskChange::Add, "file11"}},
         {"file2", "file9", "file10", "file11"},
         {"file2", "file10"},
         {},
         {},
         {"file9", "file11"}},
    };
    for (const TMergeCase& c : cases) {
        SCOPED_TRACE(c.What);
        TTempDir dir;
        const QByteArray base = Raw(dir.Path());
        // Every file gets the same second, 1000000000, so the rows do not depend on when they run.
        for (const QByteArray& name : c.Before) Write(base + '/' + name, "x", 1000000000);
        auto listing = TFolderListing::Open(TNamespace::FromPath(base)->AbsolutePIDL());
        // Waits for the first read to end, so the later Reread starts from a finished listing.
        ASSERT_TRUE(WaitFor([&] { return listing->Complete() && !listing->Busy(); }, WaitMs));
        ASSERT_EQ(NamesOf(listing->NameOrder()), c.Before);
        // Addresses before the re-read; the Kept check compares them with Find's result
        // afterwards.
        std::map<QByteArray, TVirtualNode*> before;
        for (TVirtualNode* n : listing->NameOrder()) before[n->Name()] = n;

        for (const TDiskChange& change : c.Changes) {
            const QByteArray path = base + '/' + change.Name;
            switch (change.Kind) {
                case TDiskChange::Add:
                    Write(path, "x", 1000000000);
                    break;
                case TDiskChange::Remove:
                    ASSERT_EQ(::unlink(path.constData()), 0);
                    break;
                case TDiskChange::Rename:
                    // The rows expect a rename to be announced as the old name removed and the new
                    // name added, not as a change in place.
                    ASSERT_EQ(::rename(path.constData(), (base + '/' + change.To).constData()), 0);
                    break;
                case TDiskChange::Grow:
                    // Five bytes replace one, and the modification time goes back to the same
                    // second, so the two versions do not differ by that time.
                    Write(path, "grown", 1000000000);
                    break;
            }
        }
        // Connected only after the first read has finished and the disk has been changed, so only
        // what the re-read announces is collected.
        QList<QByteArray> removed, changed, added;
        QObject::connect(
            listing.get(), &TFolderListing::NodesAboutToBeRemoved,
            [&](const std::vector<TVirtualNode*>& nodes) { removed << NamesOf(nodes); });
        QObject::connect(
            listing.get(), &TFolderListing::NodesChanged,
            [&](const std::vector<TVirtualNode*>& nodes) { changed << NamesOf(nodes); });
        QObject::connect(listing.get(), &TFolderListing::NodesAdded,
                         [&](const std::vector<TVirtualNode*>& nodes) { added << NamesOf(nodes); });
        // The spy exists before Reread, so a Finished sent at any point after the call is counted;
        // wait runs the event loop until it arrives.
        QSignalSpy finished(listing.get(), &TFolderListing::Finished);
        listing->Reread();
        ASSERT_TRUE(finished.wait(WaitMs));

        EXPECT_EQ(NamesOf(listing->NameOrder()), c.After);
        for (const QByteArray& name : c.Kept)
            EXPECT_EQ(listing->Find(name), before[name]) << name.constData();
        // The order of the removed and added announcements is not part of what is checked, so both
        // sides are sorted; the Removed columns are already written in order. Changed is compared
        // as given, and no row expects more than one name there.
        std::sort(removed.begin(), removed.end());
        std::sort(added.begin(), added.end());
        QList<QByteArray> wantAdded = c.Added;
        std::sort(wantAdded.begin(), wantAdded.end());
        EXPECT_EQ(removed, c.Removed);
        EXPECT_EQ(changed, c.Changed);
        EXPECT_EQ(added, wantAdded);
        // Ranks follow the name order after the merge.
        const auto& order = listing->NameOrder();
        // Ranks must rise strictly along the merged order: in the digits row, file2, file9, file10
        // and file11 get ascending ranks, file9 before file10 because the run of digits is
        // compared as a number.
        for (std::size_t i = 1; i < order.size(); ++i)
            EXPECT_LT(order[i - 1]->Rank, order[i]->Rank) << order[i]->Name().constData();
    }
}

// --- The sort's ties, and the same orders from a sort on a worker ---

class SortCases : public ::testing::Test {
protected:
    TTempDir Dir;
    // Declared after Dir, so Dir is already built when its path is read here.
    QByteArray Base = Raw(Dir.Path());

    // Ties everywhere: equal sizes, equal times, equal types, names that differ only in case.
    void SetUp() override {
        // "beta" and "Alpha" differ in the case of their first letter, so the folders' order tests
        // case against the alphabet.
        for (const char* folder : {"beta", "Alpha"})
            ASSERT_EQ(::mkdir((Base + '/' + folder).constData(), 0755), 0);
        const struct {
            const char* Name;
            int Size;
            qint64 MTime;
        } files[] = {
            {"b.txt", 10, 2000000000}, {"a.txt", 10, 2000000000}, {"A.txt", 10, 2000000000},
            {"c.txt", 30, 1000000000}, {"d.png", 10, 1000000000}, {"e", 20, 2000000000},
        };
        // a.txt, A.txt and b.txt tie on size, time and type; d.png ties with them on size only.
        for (const auto& f : files) Write(Base + '/' + f.Name, QByteArray(f.Size, 'x'), f.MTime);
        // The folders tie on time too: made one after the other, they may fall either side of a
        // tick of the file system's clock.
        const timespec times[2] = {{2000000000, 0}, {2000000000, 0}};
        // Set after all the files are written, because making an item inside a folder moves that
        // folder's time.
        for (const char* folder : {"beta", "Alpha"})
            ASSERT_EQ(::utimensat(AT_FDCWD, (Base + '/' + folder).constData(), times, 0), 0);
    }

    // The sync-sort limit is set before SetFolder, so the limit is already in place for every
    // later Sort. The spy is made before SetFolder; the count check accepts a ListingFinished sent
    // before SetFolder returned, which a wait alone would miss.
    std::unique_ptr<TFolderModel> Open(std::size_t syncSortLimit) {
        auto model = std::make_unique<TFolderModel>();
        model->SetSyncSortLimit(syncSortLimit);
        QSignalSpy finished(model.get(), &TFolderModel::ListingFinished);
        model->SetFolder(*TNamespace::FromPath(Base));
        EXPECT_TRUE(finished.count() > 0 || finished.wait(WaitMs));
        return model;
    }
    // Raw names row by row in the model's current order.
    static QList<QByteArray> Names(const TFolderModel& m) {
        QList<QByteArray> out;
        for (int r = 0; r < m.Count(); ++r) out << m.RawName(m.Node(r));
        return out;
    }
};

struct TSortCase {
    int Column;
    TSortDirection Direction;
    TFileSort FileSort;
    QList<QByteArray> Expected;
};

// Folders first in either direction; an equal key falls back to the ascending name order, whatever
// the direction; names equal but for case follow their bytes.
const TSortCase SortTable[] = {
    {0,
     sdAscending,
     fsFileType,
     {"Alpha", "beta", "A.txt", "a.txt", "b.txt", "c.txt", "d.png", "e"}},
    {0,
     sdDescending,
     fsFileType,
     {"beta", "Alpha", "e", "d.png", "c.txt", "b.txt", "a.txt", "A.txt"}},
    // Size: 10 (a.txt, A.txt, b.txt, d.png), 20 (e), 30 (c.txt).
    {1,
     sdAscending,
     fsFileType,
     {"Alpha", "beta", "A.txt", "a.txt", "b.txt", "d.png", "e", "c.txt"}},
    {1,
     sdDescending,
     fsFileType,
     {"Alpha", "beta", "c.txt", "e", "A.txt", "a.txt", "b.txt", "d.png"}},
    // Date: 1000000000 (c.txt, d.png) before 2000000000 (the rest); folders were made just now.
    {3,
     sdAscending,
     fsFileType,
     {"Alpha", "beta", "c.txt", "d.png", "A.txt", "a.txt", "b.txt", "e"}},
    // Extension: "" (e), png, txt.
    {2,
     sdAscending,
     fsFileExtension,
     {"Alpha", "beta", "e", "d.png", "A.txt", "a.txt", "b.txt", "c.txt"}},
};

// With a limit of 30000 against eight items, each Sort is expected to finish before it returns.
// Every row after the first sorts whatever order the row before left, so ties must be settled by
// the name order, not by the order the sort was given: by size descending, c.txt (30) and e (20)
// come first, then the four size-10 files as A.txt, a.txt, b.txt, d.png, still in ascending name
// order.
TEST_F(SortCases, TiesFallBackToTheNameOrder) {
    auto m = Open(30000);
    for (const TSortCase& c : SortTable) {
        SCOPED_TRACE(testing::Message()
                     << "column " << c.Column << " direction " << int(c.Direction));
        m->Sort(c.Column, c.Direction, c.FileSort);
        EXPECT_FALSE(m->Sorting()) << "a table this small sorts at once";
        EXPECT_EQ(Names(*m), c.Expected);
        // An empty string from CheckInvariants means no invariant was broken.
        EXPECT_EQ(m->CheckInvariants(), QString());
    }
}

// A limit of zero sends the sort to a worker; the rows and their expected orders are the same as
// for the sort done at once.
TEST_F(SortCases, ASortOnAWorkerGivesTheSameOrders) {
    auto m = Open(0);
    for (const TSortCase& c : SortTable) {
        SCOPED_TRACE(testing::Message()
                     << "column " << c.Column << " direction " << int(c.Direction));
        // Made before Sort, because Sorted may already be sent inside the call; in that case there
        // is nothing to wait for.
        QSignalSpy sorted(m.get(), &TFolderModel::Sorted);
        m->Sort(c.Column, c.Direction, c.FileSort);
        if (sorted.count() == 0) {
            EXPECT_TRUE(m->Sorting()) << "past the limit the sort runs on a worker";
            ASSERT_TRUE(sorted.wait(WaitMs));
        }
        EXPECT_FALSE(m->Sorting());
        EXPECT_EQ(Names(*m), c.Expected);
        EXPECT_EQ(m->CheckInvariants(), QString());
    }
}
}  // namespace

// A folder's change watch begins after its read has started, so a change in between reaches no
// one. When the watch begins the listing compares the folder's time with what its read saw.
TEST(ListingSinceRead, AWatchJustBegunReadsAgainOnlyWhenTheFolderChangedSinceTheRead) {
    // What is done to the folder between the end of the read and the start of the watch.
    enum class TAfterRead { Nothing, Add, Remove };
    struct TCase {
        const char* What;
        bool ChangedLongAgo;  // the folder's time is set back before the read
        TAfterRead After;
        bool ReadsAgain;
        QList<QByteArray> Names;
    };
    // In the last row the folder's time is left as making a and b set it, close to the read, and
    // the row expects a second read that finds the same names.
    const TCase cases[] = {
        {"unchanged since long before the read", true, TAfterRead::Nothing, false, {"a", "b"}},
        {"an item made after the read", true, TAfterRead::Add, true, {"a", "b", "c"}},
        {"an item removed after the read", true, TAfterRead::Remove, true, {"b"}},
        // Two changes in one tick of the file system's clock carry one time.
        {"changed just before the read", false, TAfterRead::Nothing, true, {"a", "b"}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        TTempDir dir;
        const QByteArray base = Raw(dir.Path());
        // Creating a and b moves the folder's time to now, which is why setting it back comes
        // after this loop.
        for (const char* name : {"a", "b"}) Write(base + '/' + name, "x", 1000000000);
        if (c.ChangedLongAgo) {
            const timespec times[2] = {{1000000000, 0}, {1000000000, 0}};
            ASSERT_EQ(::utimensat(AT_FDCWD, base.constData(), times, 0), 0);
        }
        auto listing = TFolderListing::Open(TNamespace::FromPath(base)->AbsolutePIDL());
        ASSERT_TRUE(WaitFor([&] { return listing->Complete() && !listing->Busy(); }, WaitMs));
        // Made after the first read ended, so only a read that CheckSinceRead starts is counted.
        QSignalSpy started(listing.get(), &TFolderListing::Started);
        if (c.After == TAfterRead::Add) {
            // Only c's own time is set back; adding it still moves the folder's time to now, and
            // the folder's time is what the check compares.
            Write(base + "/c", "x", 1000000000);
        } else if (c.After == TAfterRead::Remove) {
            ASSERT_EQ(::unlink((base + "/a").constData()), 0);
        }

        listing->CheckSinceRead();
        // Waits first for the check to finish, then for any read it started, before counting the
        // starts and names.
        ASSERT_TRUE(WaitFor([&] { return !listing->CheckingSinceRead(); }, WaitMs));
        ASSERT_TRUE(WaitFor([&] { return !listing->Busy(); }, WaitMs));
        EXPECT_EQ(started.size(), c.ReadsAgain ? 1 : 0);
        EXPECT_EQ(NamesOf(listing->NameOrder()), c.Names);
    }
}
