// File operations against a file system that fills up or is read-only: a 1 MiB tmpfs mounted in
// a private mount namespace (root only; skipped elsewhere).
#include <gtest/gtest.h>

#include <sched.h>
#include <sys/mount.h>

#include "support/FileOpTestSupport.h"

namespace {
// Before any thread exists, so the whole process (and every worker) sees the private mounts.
const bool PrivateMounts = [] {
    if (::unshare(CLONE_NEWNS) != 0)
        return false;
    return ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}();

constexpr int FileSize = 400 * 1024;  // three of these do not fit in 1 MiB

class FileOperationFaultTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!PrivateMounts)
            GTEST_SKIP() << "no private mount namespace (needs root)";
        Src = Temp.Path("src");
        Small = Temp.Path("small");
        ::mkdir(Src.constData(), 0755);
        ::mkdir(Small.constData(), 0755);
        ASSERT_EQ(::mount("tmpfs", Small.constData(), "tmpfs", 0, "size=1m"), 0);
        Mounted = true;
        ::mkdir((Src + "/folder").constData(), 0755);
        for (const char* n : {"/one", "/two", "/folder/three", "/folder/four"})
            WriteFile(Src + n, QByteArray(FileSize, n[1]));
        WriteFile(Src + "/small.txt", "small");
        Sources = {Src + "/one", Src + "/two", Src + "/folder", Src + "/small.txt"};
        Before = Snapshot(Src, false);
    }
    void TearDown() override {
        if (Mounted)
            ::umount2(Small.constData(), MNT_DETACH);
    }
    // Every file in the target is a complete copy of its original.
    void ExpectNoPartialTarget() {
        const auto target = Snapshot(Small, false);
        for (auto it = target.cbegin(); it != target.cend(); ++it) {
            if (it.value().startsWith("40"))
                continue;  // folders
            EXPECT_EQ(it.value(), Before.value(it.key())) << "partial: " << it.key().constData();
        }
    }
    // Each original file is somewhere, whole: still at its source, or complete at the target.
    void ExpectNothingLost() {
        const auto source = Snapshot(Src, false);
        const auto target = Snapshot(Small, false);
        for (auto it = Before.cbegin(); it != Before.cend(); ++it) {
            if (it.value().startsWith("40"))
                continue;
            EXPECT_TRUE(source.value(it.key()) == it.value() ||
                        target.value(it.key()) == it.value())
                << "lost: " << it.key().constData();
        }
    }
    TByteTempDir Temp{"/var/tmp"};
    QByteArray Src, Small;
    QList<QByteArray> Sources;
    QMap<QByteArray, QByteArray> Before;
    bool Mounted = false;
};

TEST_F(FileOperationFaultTest, DiskFullDuringCopyOrMove) {
    for (TFileOpKind kind : {TFileOpKind::Copy, TFileOpKind::Move}) {
        SCOPED_TRACE(kind == TFileOpKind::Copy ? "copy" : "move");
        const TOpRun run = RunOp(kind, Sources, Small);
        ASSERT_FALSE(run.Report.Failed.isEmpty()) << "the disk must have filled up";
        EXPECT_FALSE(run.Report.Summary().isEmpty());
        ExpectNoPartialTarget();
        ExpectNothingLost();
        if (kind == TFileOpKind::Copy) {
            EXPECT_EQ(Snapshot(Src, false), Before);
        }
        RemoveAll(Small + "/one");
        RemoveAll(Small + "/two");
        RemoveAll(Small + "/folder");
        RemoveAll(Small + "/small.txt");
        // Put back what the move took, for the next round.
        for (auto it = Before.cbegin(); it != Before.cend(); ++it)
            if (!it.value().startsWith("40") && !Exists(Src + '/' + it.key()))
                WriteFile(Src + '/' + it.key(), QByteArray(FileSize, it.key().back()));
    }
}

TEST_F(FileOperationFaultTest, SourceRemovedDuringMoveAcrossFileSystems) {
    // Whichever of the folder's two files comes first removes the other one, already listed.
    QByteArray removed;
    const TOpRun run =
        RunOp(TFileOpKind::Move, {Src + "/small.txt", Src + "/folder"}, Small, {},
              [&](TFileOperation&, const QByteArray& s) {
                  if (!removed.isEmpty() || !s.contains("/folder/"))
                      return;
                  removed = s.endsWith("three") ? Src + "/folder/four" : Src + "/folder/three";
                  ::unlink(removed.constData());
              });
    ASSERT_EQ(run.Report.Failed.size(), 1) << run.Report.Summary().toStdString();
    EXPECT_EQ(run.Report.Failed[0].first, removed);
    EXPECT_EQ(ReadFile(Small + "/small.txt"), "small");
    EXPECT_FALSE(Exists(Small + "/folder/" + BaseName(removed)));
    Before.remove("folder/" + BaseName(removed));
    ExpectNoPartialTarget();
    ExpectNothingLost();
}

TEST_F(FileOperationFaultTest, ReadOnlyTarget) {
    ASSERT_EQ(::mount(nullptr, Small.constData(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0);
    for (TFileOpKind kind : {TFileOpKind::Copy, TFileOpKind::Move, TFileOpKind::Link}) {
        const TOpRun run = RunOp(kind, Sources, Small);
        EXPECT_EQ(run.Report.Failed.size(), Sources.size());
        EXPECT_TRUE(Snapshot(Small).isEmpty());
        EXPECT_EQ(Snapshot(Src, false), Before);
    }
}

TEST_F(FileOperationFaultTest, ReplaceThatFailsKeepsTheOldTarget) {
    // The old file is only swapped out once the new one is complete.
    WriteFile(Small + "/one", QByteArray(FileSize, 'O'));
    WriteFile(Small + "/filler", QByteArray(FileSize, 'F'));
    const TOpRun run = RunOp(TFileOpKind::Move, {Src + "/one"}, Small, [](const TFileOpConflict&) {
        return std::pair{TConflictAnswer::Replace, false};
    });
    ASSERT_EQ(run.Report.Failed.size(), 1);
    EXPECT_EQ(ReadFile(Small + "/one"), QByteArray(FileSize, 'O'));
    EXPECT_EQ(ReadFile(Src + "/one"), QByteArray(FileSize, 'o'));
    for (const QByteArray& k : Snapshot(Small).keys()) EXPECT_FALSE(k.endsWith(".part"));
}

TEST_F(FileOperationFaultTest, DiskFullInAFolderSaysWhatWasNotDoneAndLeavesItsDate) {
    // 300 files of 8 KiB into 1 MiB: the disk fills part-way through the folder.
    constexpr int Files = 300;
    const QByteArray many = Src + "/many";
    ::mkdir(many.constData(), 0755);
    for (int i = 0; i < Files; ++i)
        WriteFile(many + "/f" + QByteArray::number(1000 + i) + ".dat", QByteArray(8192, 'm'));
    const timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, many.constData(), old, 0), 0);

    const TOpRun run = RunOp(TFileOpKind::Copy, {many}, Small);
    ASSERT_EQ(run.Report.Failed.size(), 1) << run.Report.Summary().toStdString();
    const QByteArray failed = run.Report.Failed[0].first;
    EXPECT_TRUE(failed.startsWith(Small + "/many/f")) << failed.constData();
    const int arrived = int(Snapshot(Small + "/many", false).size());
    ASSERT_GT(arrived, 0);
    ASSERT_LT(arrived, Files);
    // Every file is accounted for: arrived, the one that failed, or counted as not attempted.
    EXPECT_EQ(run.Report.NotAttempted, Files - arrived - 1);
    EXPECT_TRUE(run.Report.Summary().contains(
        QStringLiteral("%1 further item(s) were not attempted.").arg(Files - arrived - 1)))
        << run.Report.Summary().toStdString();
    // The half-filled folder does not pass for a complete copy by its date.
    struct stat st {};
    ASSERT_EQ(::stat((Small + "/many").constData(), &st), 0);
    EXPECT_NE(st.st_mtim.tv_sec, 1000000000);
    // What arrived is complete, and nothing partial is left.
    const auto original = Snapshot(many, false);
    const auto copied = Snapshot(Small + "/many", false);
    for (auto it = copied.cbegin(); it != copied.cend(); ++it)
        EXPECT_EQ(it.value(), original.value(it.key())) << it.key().constData();
}
}  // namespace
