// Copy operations whose sources are items inside an archive ("<archive>/<inner>"): extracted on
// the worker with the figures and the conflict questions of a copy on disk, Cancel leaving no
// partial item, and hostile archives writing nothing outside the target.
#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>

#include "shell/fileops/FileOperation.h"
#include "support/ArchiveFixture.h"
#include "support/FileOpTestSupport.h"

namespace {
// A top-level file, an explicit folder, a file under an implied subfolder and a relative link. The
// files and the folder share one mtime so it can be checked after extraction.
const QList<TFixtureEntry> Entries = {
    {TFixtureEntry::File, "top.txt", "top words\n", 1600000000},
    {TFixtureEntry::Folder, "docs/", {}, 1600000000},
    {TFixtureEntry::File, "docs/inner.txt", "inner words\n", 1600000000},
    {TFixtureEntry::File, "docs/sub/deep.bin", QByteArray(3000, 'd'), 1600000000},
    {TFixtureEntry::Link, "docs/latest", "inner.txt"},
};

// Every path below root, relative, links not followed: what a copy left behind.
QStringList Tree(const QByteArray& root) {
    // QDir::System makes broken links show up too. Without FollowSymlinks the iterator does not
    // descend through a link to a folder, so such a link adds only its own name.
    QStringList found;
    const QString base = QFile::decodeName(root);
    QDirIterator it(base, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) found.append(QDir(base).relativeFilePath(it.next()));
    found.sort();
    return found;
}

QByteArray LinkTarget(const QByteArray& path) {
    char buffer[4096];
    const ssize_t n = ::readlink(path.constData(), buffer, sizeof buffer);
    return n < 0 ? QByteArray("<none>") : QByteArray(buffer, int(n));
}

// Runs one operation until its Finished signal, waiting at most 60 seconds. It then fills report
// and returns the final progress figures, both read only after the worker has finished.
TFileOpProgress FinalProgress(TFileOpKind kind, const QList<QByteArray>& sources,
                              const QByteArray& target, TFileOpReport* report) {
    TFileOperation op(kind, sources, target);
    QSignalSpy finished(&op, &TFileOperation::Finished);
    op.Start();
    EXPECT_TRUE(finished.wait(60000));
    *report = op.Report();
    return op.Progress();
}

class ArchiveCopy : public ::testing::Test {
protected:
    // Each test gets a fresh zip of Entries and an empty target folder with mode 0755, both in its
    // own temporary folder.
    void SetUp() override {
        Zip = Temp.Path("a.zip");
        ASSERT_TRUE(WriteFixtureArchive(Zip, ffZip, Entries));
        Target = Temp.Path("target");
        ASSERT_EQ(::mkdir(Target.constData(), 0755), 0);
    }
    // An item inside the archive is addressed as the archive path, a slash and the inner path, the
    // form the copy takes as a source.
    QByteArray Item(const QByteArray& inner) const { return Zip + '/' + inner; }
    TByteTempDir Temp;
    QByteArray Zip;
    QByteArray Target;
};
}  // namespace

// Archive items and a file on disk are mixed in one copy, so the figures must add up both kinds.
TEST_F(ArchiveCopy, FilesAndFoldersComeOutWithTheFiguresOfACopy) {
    WriteFile(Temp.Path("plain.txt"), "on disk");
    TFileOpReport report;
    const TFileOpProgress progress =
        FinalProgress(TFileOpKind::Copy, {Item("top.txt"), Item("docs"), Temp.Path("plain.txt")},
                      Target, &report);
    EXPECT_TRUE(report.Succeeded()) << report.Summary().toStdString();
    // docs/latest, docs/sub and deep.bin come out although only "docs" was named: copying a folder
    // takes everything under it, including the implied folder "sub".
    EXPECT_EQ(Tree(Target), (QStringList{"docs", "docs/inner.txt", "docs/latest", "docs/sub",
                                         "docs/sub/deep.bin", "plain.txt", "top.txt"}));
    EXPECT_EQ(ReadFile(Target + "/top.txt"), "top words\n");
    EXPECT_EQ(ReadFile(Target + "/docs/inner.txt"), "inner words\n");
    EXPECT_EQ(ReadFile(Target + "/docs/sub/deep.bin"), QByteArray(3000, 'd'));
    // The link is recreated as a link with its stored target, not as a copy of inner.txt.
    EXPECT_EQ(LinkTarget(Target + "/docs/latest"), "inner.txt");
    EXPECT_EQ(ReadFile(Target + "/plain.txt"), "on disk") << "a source on disk is copied as ever";
    struct stat st {};
    ASSERT_EQ(::stat((Target + "/docs/inner.txt").constData(), &st), 0);
    // The mtime stored in the archive is set on the extracted file.
    EXPECT_EQ(st.st_mtim.tv_sec, 1600000000);

    // Done lists each source as given, and Created lists only the top-level items made in the
    // target, not what was made inside docs. Both are sorted because order is not part of the
    // check.
    QList<QByteArray> done = report.Done, created = report.Created;
    std::sort(done.begin(), done.end());
    std::sort(created.begin(), created.end());
    EXPECT_EQ(done, (QList<QByteArray>{Item("docs"), Item("top.txt"), Temp.Path("plain.txt")}));
    EXPECT_EQ(created,
              (QList<QByteArray>{Target + "/docs", Target + "/plain.txt", Target + "/top.txt"}));
    // top.txt; docs with inner.txt, latest, sub and deep.bin; plain.txt.
    EXPECT_EQ(progress.ItemsTotal, 7);
    EXPECT_EQ(progress.ItemsDone, progress.ItemsTotal);
    // "top words\n" is 10 bytes, "inner words\n" 12, deep.bin 3000 and "on disk" 7, so the total
    // is 3029. Folders and the link add no bytes.
    EXPECT_EQ(progress.BytesTotal, 10 + 12 + 3000 + 7);
    EXPECT_EQ(progress.BytesDone, progress.BytesTotal);
}

TEST_F(ArchiveCopy, ConflictsAreAskedAndAnsweredAsOnDisk) {
    // In Answers, the bool says whether that answer holds for all later questions. Expected checks
    // chosen file contents, and Tree is the full set of relative paths after the run.
    struct TCase {
        const char* What;
        QList<std::pair<TConflictAnswer, bool>> Answers;  // in the order asked
        QStringList Asked;                                // target names asked about
        QMap<QByteArray, QByteArray> Expected;            // relative path -> contents
        QStringList Tree;
        bool Canceled = false;
    };
    using A = TConflictAnswer;
    const QStringList oldTree{"docs", "docs/inner.txt", "docs/mine.txt", "top.txt"};
    const TCase cases[] = {
        {"Skip each",
         {{A::Skip, false}, {A::Skip, false}},
         {"top.txt", "docs"},
         {{"top.txt", "old top"}, {"docs/inner.txt", "old inner"}},
         oldTree},
        {"Keep both, for all",
         {{A::KeepBoth, true}},
         {"top.txt"},
         {{"top.txt", "old top"},
          {"top (2).txt", "top words\n"},
          {"docs (2)/inner.txt", "inner words\n"},
          {"docs/inner.txt", "old inner"}},
         oldTree + QStringList{"docs (2)", "docs (2)/inner.txt", "docs (2)/latest", "docs (2)/sub",
                               "docs (2)/sub/deep.bin", "top (2).txt"}},
        {"Replace for all: the file goes, the folders merge",
         {{A::Replace, true}},
         {"top.txt"},
         {{"top.txt", "top words\n"},
          {"docs/inner.txt", "inner words\n"},
          {"docs/mine.txt", "mine"}},
         oldTree + QStringList{"docs/latest", "docs/sub", "docs/sub/deep.bin"}},
        {"Replace, then a clash inside the merge kept both",
         {{A::Replace, false}, {A::Replace, false}, {A::KeepBoth, false}},
         {"top.txt", "docs", "inner.txt"},
         {{"top.txt", "top words\n"},
          {"docs/inner.txt", "old inner"},
          {"docs/inner (2).txt", "inner words\n"}},
         oldTree +
             QStringList{"docs/inner (2).txt", "docs/latest", "docs/sub", "docs/sub/deep.bin"}},
        {"Cancel",
         {{A::Cancel, false}},
         {"top.txt"},
         {{"top.txt", "old top"}, {"docs/inner.txt", "old inner"}},
         oldTree,
         true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        TByteTempDir dir;
        const QByteArray target = dir.Path();
        WriteFile(target + "/top.txt", "old top");
        ::mkdir((target + "/docs").constData(), 0755);
        WriteFile(target + "/docs/inner.txt", "old inner");
        WriteFile(target + "/docs/mine.txt", "mine");
        // next counts the questions asked. Once the planned answers run out the callback answers
        // Cancel, so an unplanned question ends the run and shows up in the asked names.
        int next = 0;
        const TOpRun run = RunOp(TFileOpKind::Copy, {Item("top.txt"), Item("docs")}, target,
                                 [&](const TFileOpConflict&) {
                                     return c.Answers.value(next++, {A::Cancel, false});
                                 });
        QStringList asked;
        // Conflicts are compared by base name, so "inner.txt" stands for the clash inside the
        // merged docs folder.
        for (const TFileOpConflict& conflict : run.Conflicts)
            asked << QFile::decodeName(BaseName(conflict.Target));
        EXPECT_EQ(asked, c.Asked);
        for (auto it = c.Expected.begin(); it != c.Expected.end(); ++it)
            EXPECT_EQ(ReadFile(target + '/' + it.key()), it.value()) << it.key().constData();
        QStringList expected = c.Tree;
        expected.sort();
        // The whole tree is compared, so any temporary name left by a write or a replace would
        // make it differ.
        EXPECT_EQ(Tree(target), expected) << "no temporary left behind";
        EXPECT_EQ(run.Report.Canceled, c.Canceled);
        EXPECT_TRUE(run.Report.Failed.isEmpty()) << run.Report.Summary().toStdString();
    }
}

// The question carries both sides for the user to weigh: a 10-byte source ("top words\n") with its
// stored mtime, and a 3-byte target ("old").
TEST_F(ArchiveCopy, TheQuestionDescribesTheEntry) {
    WriteFile(Target + "/top.txt", "old");
    const TOpRun run =
        RunOp(TFileOpKind::Copy, {Item("top.txt")}, Target, [](const TFileOpConflict&) {
            return std::pair{TConflictAnswer::Skip, false};
        });
    ASSERT_EQ(run.Conflicts.size(), 1);
    const TFileOpConflict& c = run.Conflicts.first();
    EXPECT_EQ(c.Source, Item("top.txt"));
    EXPECT_EQ(c.Target, Target + "/top.txt");
    EXPECT_FALSE(c.SourceIsFolder);
    EXPECT_EQ(c.SourceSize, 10);
    EXPECT_EQ(c.SourceModified.toSecsSinceEpoch(), 1600000000);
    EXPECT_EQ(c.TargetSize, 3);
    // A skipped item is recorded in Skipped, under its source path.
    EXPECT_EQ(run.Report.Skipped, QList<QByteArray>{Item("top.txt")});
}

// Replace for all where the kinds differ: the file named docs gives way to the archive's folder,
// and the folder named top.txt, with its file "kept?", gives way to the file. The tree shows
// nothing of the old folder remains.
TEST_F(ArchiveCopy, ReplacingAFileByAFolderAndAFolderByAFile) {
    WriteFile(Target + "/docs", "a file where the folder goes");
    ::mkdir((Target + "/top.txt").constData(), 0755);
    WriteFile(Target + "/top.txt/kept?", "no");
    const TOpRun run = RunOp(TFileOpKind::Copy, {Item("docs"), Item("top.txt")}, Target,
                             [](const TFileOpConflict&) {
                                 return std::pair{TConflictAnswer::Replace, true};
                             });
    EXPECT_TRUE(run.Report.Succeeded()) << run.Report.Summary().toStdString();
    EXPECT_EQ(ReadFile(Target + "/docs/inner.txt"), "inner words\n");
    EXPECT_EQ(ReadFile(Target + "/top.txt"), "top words\n");
    EXPECT_EQ(Tree(Target), (QStringList{"docs", "docs/inner.txt", "docs/latest", "docs/sub",
                                         "docs/sub/deep.bin", "top.txt"}));
}

// big.bin is 4 << 20 bytes, 4 MiB, placed between two small files. The hook cancels just before
// big.bin is copied.
TEST_F(ArchiveCopy, CancelLeavesNoPartialFile) {
    const QByteArray tar = Temp.Path("big.tar");
    ASSERT_TRUE(WriteFixtureArchive(tar, ffTar,
                                    {{TFixtureEntry::File, "a.txt", "first"},
                                     {TFixtureEntry::File, "big.bin", QByteArray(4 << 20, 'b')},
                                     {TFixtureEntry::File, "z.txt", "last"}}));
    // Runs once with big.bin free in the target and once with an old big.bin that Replace would
    // overwrite.
    for (const bool replacing : {false, true}) {
        SCOPED_TRACE(replacing ? "replacing an existing file" : "into a free name");
        TByteTempDir dir;
        const QByteArray target = dir.Path();
        if (replacing)
            WriteFile(target + "/big.bin", "old big");
        const TOpRun run = RunOp(
            TFileOpKind::Copy, {tar + "/a.txt", tar + "/big.bin", tar + "/z.txt"}, target,
            [](const TFileOpConflict&) {
                return std::pair{TConflictAnswer::Replace, true};
            },
            [](TFileOperation& op, const QByteArray& source) {
                if (source.endsWith("/big.bin"))
                    op.Cancel();
            });
        EXPECT_TRUE(run.Report.Canceled);
        // When replacing, the old file must survive whole after the cancel.
        if (replacing) {
            EXPECT_EQ(ReadFile(target + "/big.bin"), "old big") << "the old file is kept whole";
            EXPECT_EQ(Tree(target), (QStringList{"a.txt", "big.bin", "z.txt"}));
        } else {
            // Into a free name, nothing after a.txt appears, not even a partial big.bin.
            EXPECT_EQ(Tree(target), QStringList{"a.txt"});
        }
        EXPECT_EQ(ReadFile(target + "/a.txt"), "first");
    }
}

// The target already holds a link "ok" to a folder outside it. The archive has names that climb
// out, an absolute name, links pointing out or up, and files meant to land through those links.
TEST(ArchiveCopyHostile, NothingIsWrittenOutsideTheTarget) {
    TByteTempDir dir;
    const QByteArray outside = dir.Path("outside");
    const QByteArray target = dir.Path("deep");
    ::mkdir(outside.constData(), 0755);
    ::mkdir(target.constData(), 0755);
    // Already in the target: a link to the outside under a name the archive uses as a folder.
    ASSERT_EQ(::symlink(outside.constData(), (target + "/ok").constData()), 0);
    const QByteArray tar = dir.Path("evil.tar");
    ASSERT_TRUE(WriteFixtureArchive(tar, ffTar,
                                    {{TFixtureEntry::File, "../evil", "e"},
                                     {TFixtureEntry::File, "/abs", "a"},
                                     {TFixtureEntry::Link, "link", outside},
                                     {TFixtureEntry::File, "link/file", "through the link"},
                                     {TFixtureEntry::Link, "up", ".."},
                                     {TFixtureEntry::File, "up/evil2", "e"},
                                     {TFixtureEntry::File, "ok/inside", "fine"}}));
    // Both answers that write over or beside an existing name are tried, each given for all
    // questions; the second run meets the names left by the first.
    for (const auto answer : {TConflictAnswer::Replace, TConflictAnswer::KeepBoth}) {
        const TOpRun run = RunOp(TFileOpKind::Copy,
                                 {tar + "/../evil", tar + "/abs", tar + "/link", tar + "/link/file",
                                  tar + "/up", tar + "/up/evil2", tar + "/ok"},
                                 target, [answer](const TFileOpConflict&) {
                                     return std::pair{answer, true};
                                 });
        // Whatever the answer, nothing may appear in outside or next to the target folder.
        EXPECT_EQ(Tree(outside), QStringList{});
        EXPECT_FALSE(Exists(dir.Path("evil")));
        EXPECT_FALSE(Exists(dir.Path("evil2")));
        QList<QByteArray> failed;
        for (const auto& f : run.Report.Failed) failed.append(f.first);
        std::sort(failed.begin(), failed.end());
        // The three entries that would have to leave the target or pass through a link fail and
        // are reported. "/abs" is not among them because it is placed as "abs" inside the target.
        EXPECT_EQ(failed,
                  (QList<QByteArray>{tar + "/../evil", tar + "/link/file", tar + "/up/evil2"}));
    }
    // Replace put the archive's folder where the planted link was (the link, not what it points
    // at, was replaced); Keep Both put it beside. Each time the links came out as links.
    EXPECT_EQ(Tree(target), (QStringList{"abs", "abs (2)", "link", "link (2)", "ok", "ok (2)",
                                         "ok (2)/inside", "ok/inside", "up", "up (2)"}));
    // The "up" entry comes out as a link whose target is "..", and up/evil2 did not land through
    // it.
    EXPECT_EQ(LinkTarget(target + "/up"), "..");
    EXPECT_EQ(ReadFile(target + "/ok/inside"), "fine");
}
