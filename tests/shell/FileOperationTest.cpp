/*
 * Drives each file operation end to end through RunOp and checks the resulting trees, reports and
 * conflicts. The operations covered are copy, move, link, delete, trash, restore and emptying the
 * trash, along with the trash-info parser, the path helpers and partial-file naming. Every
 * FileOperationTest starts with a fresh Src holding MakeSampleTree's contents and an empty Dst,
 * both inside one TByteTempDir. Tests steer a run through two optional RunOp callbacks: one
 * answers each conflict with an answer and an apply-to-all flag, the other is called with each
 * source as it is about to be handled and may cancel the run or disturb the files. inotify watches
 * and a helper process killed mid-copy show that files are written under a partial name before
 * they get their own.
 */
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/inotify.h>
#include <sys/xattr.h>
#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QTest>
#include <climits>
#include <cstdlib>

#include "FileOpTestSupport.h"
#include "shell/fileops/Trash.h"
#include "shell/items/PartialFile.h"
#include "shell/ui/FileOperationUi.h"

namespace {
// GIO reads XDG_DATA_HOME once; it must point at a private trash before the first GIO call.
const QByteArray DataHome = [] {
    // mkdtemp replaces the trailing X's in place, so pattern becomes the real folder path, and it
    // is exported before anything reads XDG_DATA_HOME.
    QByteArray pattern = "/tmp/gridfold-xdg-XXXXXX";
    ::mkdtemp(pattern.data());
    ::setenv("XDG_DATA_HOME", pattern.constData(), 1);
    // The captureless atexit lambda cannot capture pattern, and DataHome may already be destroyed
    // when the handler runs, so a never-freed heap copy with static storage carries the path.
    static const QByteArray* kept = new QByteArray(pattern);
    // Removes the private data home, trash included, at normal exit.
    std::atexit([] { RemoveAll(*kept); });
    return pattern;
}();

using TAnswer = std::pair<TConflictAnswer, bool>;

// Fixture whose Src and Dst both lie under Temp, so each test sees only its own files.
class FileOperationTest : public ::testing::Test {
protected:
    // Runs before each test: Src gets the sample tree and Dst is made empty, so no test sees
    // another's leftovers.
    void SetUp() override {
        Src = Temp.Path("src");
        Dst = Temp.Path("dst");
        MakeSampleTree(Src);
        ::mkdir(Dst.constData(), 0755);
    }
    TByteTempDir Temp;
    QByteArray Src, Dst;
};

// Copying a folder into Dst must yield Dst/src with a Snapshot equal to the source's, leave the
// source unchanged, and report exactly one top-level item as created.
TEST_F(FileOperationTest, CopyKeepsEverythingOfTheTree) {
    const auto before = Snapshot(Src);
    const TOpRun run = RunOp(TFileOpKind::Copy, {Src}, Dst);
    EXPECT_TRUE(run.Report.Succeeded()) << run.Report.Summary().toStdString();
    EXPECT_EQ(Snapshot(Dst + "/src"), before);
    EXPECT_EQ(Snapshot(Src), before) << "source untouched";
    // Created lists only the top item, not each file inside it.
    EXPECT_EQ(run.Report.Created, QList<QByteArray>{Dst + "/src"});
    EXPECT_TRUE(run.Conflicts.isEmpty());
}

// An access list in the kernel's xattr form: the owner, one named user, the group, the mask
// and the others (tags and ids as the POSIX ACL xattr header lays them out).
QByteArray AccessList(uint32_t namedUser) {
    // Built by appending raw bytes field by field in host byte order with no padding.
    QByteArray acl;
    auto put32 = [&](uint32_t v) { acl.append(reinterpret_cast<const char*>(&v), 4); };
    auto entry = [&](uint16_t tag, uint16_t perm, uint32_t id) {
        acl.append(reinterpret_cast<const char*>(&tag), 2);
        acl.append(reinterpret_cast<const char*>(&perm), 2);
        put32(id);
    };
    put32(2);                    // version
    entry(0x01, 6, UINT32_MAX);  // owner rw
    entry(0x02, 4, namedUser);   // the named user r
    entry(0x04, 4, UINT32_MAX);  // group r
    entry(0x10, 6, UINT32_MAX);  // mask rw
    entry(0x20, 4, UINT32_MAX);  // others r
    return acl;
}

QByteArray Attribute(const QByteArray& path, const char* name) {
    char value[4096];
    const ssize_t n = ::lgetxattr(path.constData(), name, value, sizeof value);
    return n < 0 ? QByteArray("<none>") : QByteArray(value, int(n));
}

TEST_F(FileOperationTest, CopyKeepsExtendedAttributesAndAccessLists) {
    // Fourteen bytes with an embedded NUL and a high byte, so a copy that treated the value as a C
    // string would lose the tail.
    const QByteArray value("note \0\xff binary", 14);
    // Only this first attribute decides the skip: a file system that refuses user attributes ends
    // the test here.
    if (::lsetxattr((Src + "/a.txt").constData(), "user.note", value.constData(),
                    size_t(value.size()), 0) != 0)
        GTEST_SKIP() << "the temporary file system takes no user attributes: " << strerror(errno);
    ::lsetxattr((Src + "/sub").constData(), "user.tag", "folder", 6, 0);
    // The mode comes last on the copy: a read-only folder still gets its attribute.
    ::chmod((Src + "/sub").constData(), 0550);
    const QByteArray acl = AccessList(12345);
    // Access lists may be refused where user attributes are not; acls holds true only when both
    // the access list on a file and the default list on a folder were set, and the list checks
    // below run only then.
    const bool acls = ::lsetxattr((Src + "/run.sh").constData(), "system.posix_acl_access",
                                  acl.constData(), size_t(acl.size()), 0) == 0 &&
                      ::lsetxattr((Src + "/sub/deeper").constData(), "system.posix_acl_default",
                                  acl.constData(), size_t(acl.size()), 0) == 0;

    const TOpRun run = RunOp(TFileOpKind::Copy, {Src}, Dst);
    EXPECT_TRUE(run.Report.Succeeded()) << run.Report.Summary().toStdString();
    EXPECT_EQ(Attribute(Dst + "/src/a.txt", "user.note"), value);
    EXPECT_EQ(Attribute(Dst + "/src/sub", "user.tag"), "folder");
    // The Snapshot comparison also covers the 0550 mode on sub, which has to be applied after
    // sub's contents and attribute were written.
    EXPECT_EQ(Snapshot(Dst + "/src"), Snapshot(Src)) << "modes and times as well";
    if (!acls) {
        std::printf("access lists not taken here; only user attributes checked\n");
        return;
    }
    EXPECT_EQ(Attribute(Dst + "/src/run.sh", "system.posix_acl_access"),
              Attribute(Src + "/run.sh", "system.posix_acl_access"));
    EXPECT_EQ(Attribute(Dst + "/src/sub/deeper", "system.posix_acl_default"),
              Attribute(Src + "/sub/deeper", "system.posix_acl_default"));
    EXPECT_EQ(Attribute(Dst + "/src/a.txt", "system.posix_acl_access"), "<none>")
        << "a file without a list gets none";
}

// Moving a folder and a file within one file system must rename them: the inode of a file inside
// the moved folder stays the same, which a copy followed by a delete could not keep.
TEST_F(FileOperationTest, MoveWithinOneFileSystemRenames) {
    const auto before = Snapshot(Src);
    struct stat st1, st2;
    ::lstat((Src + "/sub/b.bin").constData(), &st1);
    const TOpRun run = RunOp(TFileOpKind::Move, {Src + "/sub", Src + "/a.txt"}, Dst);
    EXPECT_TRUE(run.Report.Succeeded()) << run.Report.Summary().toStdString();
    EXPECT_FALSE(Exists(Src + "/sub"));
    EXPECT_FALSE(Exists(Src + "/a.txt"));
    ::lstat((Dst + "/sub/b.bin").constData(), &st2);
    EXPECT_EQ(st1.st_ino, st2.st_ino) << "a rename, not a copy";
    EXPECT_EQ(ReadFile(Dst + "/a.txt"), "alpha");
}

// Table-driven: each row answers the single conflict on dst/a.txt, then checks the target's
// content, whether a numbered sibling appears, whether the source survives and whether the run
// reports a cancel.
TEST_F(FileOperationTest, ConflictAnswers) {
    struct TCase {
        const char* Name;
        TConflictAnswer Answer;
        TFileOpKind Kind;
        QByteArray ExpectTarget;  // content of dst/a.txt afterwards
        bool ExpectCopyBeside;    // "a (2).txt" made
        bool ExpectSourceKept;
        bool ExpectCanceled;
    };
    // Example: move with keep both leaves "old" in a.txt, puts "alpha" in "a (2).txt" and removes
    // the source; link with replace makes a.txt read "alpha" through the link while the source
    // stays.
    const TCase cases[] = {
        {"copy replace", TConflictAnswer::Replace, TFileOpKind::Copy, "alpha", false, true, false},
        {"copy skip", TConflictAnswer::Skip, TFileOpKind::Copy, "old", false, true, false},
        {"copy keep both", TConflictAnswer::KeepBoth, TFileOpKind::Copy, "old", true, true, false},
        {"copy cancel", TConflictAnswer::Cancel, TFileOpKind::Copy, "old", false, true, true},
        {"move replace", TConflictAnswer::Replace, TFileOpKind::Move, "alpha", false, false, false},
        {"move skip", TConflictAnswer::Skip, TFileOpKind::Move, "old", false, true, false},
        {"move keep both", TConflictAnswer::KeepBoth, TFileOpKind::Move, "old", true, false, false},
        {"link replace", TConflictAnswer::Replace, TFileOpKind::Link, "alpha", false, true, false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // Each row rebuilds Dst and rewrites both files, because earlier rows move, replace or add
        // files.
        RemoveAll(Dst);
        ::mkdir(Dst.constData(), 0755);
        WriteFile(Src + "/a.txt", "alpha");
        WriteFile(Dst + "/a.txt", "old");
        const TOpRun run =
            RunOp(c.Kind, {Src + "/a.txt"}, Dst, [&](const TFileOpConflict&) -> TAnswer {
                return {c.Answer, false};
            });
        ASSERT_EQ(run.Conflicts.size(), 1);
        EXPECT_EQ(run.Conflicts[0].Source, Src + "/a.txt");
        EXPECT_EQ(run.Conflicts[0].Target, Dst + "/a.txt");
        EXPECT_EQ(ReadFile(Dst + "/a.txt"), c.ExpectTarget);
        EXPECT_EQ(Exists(Dst + "/a (2).txt"), c.ExpectCopyBeside);
        if (c.ExpectCopyBeside) {
            EXPECT_EQ(ReadFile(Dst + "/a (2).txt"), "alpha");
        }
        EXPECT_EQ(Exists(Src + "/a.txt"), c.ExpectSourceKept);
        EXPECT_EQ(run.Report.Canceled, c.ExpectCanceled);
        // Whatever the answer, no entry carrying the partial marker may remain in Dst.
        for (const QByteArray& left : Snapshot(Dst).keys())
            EXPECT_FALSE(left.contains("gridfold-part")) << "no leftovers";
    }
}

// Copying a folder onto an existing one of the same name: Replace on the folder merges into it,
// and the file answer given with apply-to-all is reused for the later clashes without asking
// again.
TEST_F(FileOperationTest, FolderOntoFolderMergesAndAnswerAppliesToAll) {
    const QByteArray other = Temp.Path("other");
    ::mkdir(other.constData(), 0755);
    ::mkdir((Dst + "/other").constData(), 0755);
    // x, y and z clash and keep "old" after the skip; fresh exists only in the source and must
    // still arrive.
    for (const char* n : {"/x", "/y", "/z"}) {
        WriteFile(other + n, "new");
        WriteFile(Dst + "/other" + n, "old");
    }
    WriteFile(other + "/fresh", "fresh");
    const TOpRun run = RunOp(TFileOpKind::Copy, {other}, Dst, [&](const TFileOpConflict& c) {
        // The folder itself: merge. The first file inside: skip, and for all the rest too.
        return c.SourceIsFolder ? TAnswer{TConflictAnswer::Replace, false}
                                : TAnswer{TConflictAnswer::Skip, true};
    });
    EXPECT_EQ(run.Conflicts.size(), 2) << "folder once, files once thanks to apply-to-all";
    for (const char* n : {"/x", "/y", "/z"}) EXPECT_EQ(ReadFile(Dst + "/other" + n), "old");
    EXPECT_EQ(ReadFile(Dst + "/other/fresh"), "fresh");
}

// Three cases that must lose nothing: a copy onto itself, a move onto itself, and a folder copied
// or moved into itself or below itself.
TEST_F(FileOperationTest, ItemOntoItselfAndFolderIntoItself) {
    // Copy into its own folder: a second copy beside it, never a conflict with itself.
    TOpRun run = RunOp(TFileOpKind::Copy, {Src + "/a.txt"}, Src);
    EXPECT_TRUE(run.Conflicts.isEmpty());
    EXPECT_EQ(ReadFile(Src + "/a (2).txt"), "alpha");
    // Move into its own folder: nothing to do, nothing lost.
    run = RunOp(TFileOpKind::Move, {Src + "/a.txt"}, Src);
    EXPECT_EQ(ReadFile(Src + "/a.txt"), "alpha");
    // The move onto its own place counts as skipped rather than as succeeded or failed.
    EXPECT_EQ(run.Report.Skipped.size(), 1);
    // A folder into itself or below itself: refused for copy and move.
    for (TFileOpKind kind : {TFileOpKind::Copy, TFileOpKind::Move}) {
        for (const QByteArray& into : {Src, Src + "/sub", Src + "/sub/deeper"}) {
            // When into is Src the source is Src itself; otherwise sub goes into sub or into
            // sub/deeper. Each of the six pairings must fail once and leave Src unchanged.
            const QByteArray from = into == Src ? Src : Src + "/sub";
            const auto before = Snapshot(Src);
            run = RunOp(kind, {from}, into);
            EXPECT_EQ(run.Report.Failed.size(), 1) << into.constData();
            EXPECT_EQ(Snapshot(Src), before) << into.constData();
        }
    }
}

// Six 1 MiB files; the callback cancels on its third call, so the run must report canceled with
// only part of the folder across.
TEST_F(FileOperationTest, CancelLeavesNoPartialFileAndSourcesIntact) {
    const QByteArray big = Temp.Path("big");
    ::mkdir(big.constData(), 0755);
    for (int i = 0; i < 6; ++i)
        WriteFile(big + "/f" + QByteArray::number(i), QByteArray(1 << 20, 'x'));
    const auto before = Snapshot(big);
    int seen = 0;
    const TOpRun run =
        RunOp(TFileOpKind::Copy, {big}, Dst, {}, [&](TFileOperation& op, const QByteArray&) {
            // seen counts callback calls, so cancelling at 3 stops the run partway through the
            // folder's files.
            if (++seen == 3)
                op.Cancel();
        });
    EXPECT_TRUE(run.Report.Canceled);
    EXPECT_EQ(Snapshot(big), before);
    // Whatever made it across is complete.
    const auto copied = Snapshot(Dst + "/big", false);
    const auto original = Snapshot(big, false);
    for (auto it = copied.cbegin(); it != copied.cend(); ++it)
        if (!it.value().startsWith("40")) {
            EXPECT_EQ(it.value(), original.value(it.key())) << it.key().constData();
        }
    // Fewer entries than the source shows the cancel stopped the copy before all of it arrived.
    EXPECT_LT(copied.size(), original.size());
}

// The callback deletes a.txt just before it is handled; a copy must then fail that one item under
// its source path, leave no target for it, and still copy run.sh.
TEST_F(FileOperationTest, SourceVanishingMidCopyIsReportedOthersGoOn) {
    for (TFileOpKind kind : {TFileOpKind::Copy, TFileOpKind::Move}) {
        SCOPED_TRACE(kind == TFileOpKind::Copy ? "copy" : "move");
        // Both passes start from a fresh tree, because the first pass deletes a.txt from Src.
        RemoveAll(Src);
        RemoveAll(Dst);
        ::mkdir(Dst.constData(), 0755);
        MakeSampleTree(Src);
        const TOpRun run = RunOp(kind, {Src + "/a.txt", Src + "/run.sh"}, Dst, {},
                                 [&](TFileOperation&, const QByteArray& s) {
                                     if (s.endsWith("a.txt"))
                                         ::unlink(s.constData());
                                 });
        // A move within one file system renames and never opens the file: only a copy sees it.
        if (kind == TFileOpKind::Copy) {
            ASSERT_EQ(run.Report.Failed.size(), 1);
            EXPECT_EQ(run.Report.Failed[0].first, Src + "/a.txt");
            EXPECT_FALSE(Exists(Dst + "/a.txt")) << "no partial target";
        }
        EXPECT_EQ(ReadFile(Dst + "/run.sh"), "#!/bin/sh\n");
    }
}

// Link makes symlinks in Dst that hold the absolute source paths; reading through Dst/sub reaches
// the 300000-byte b.bin.
TEST_F(FileOperationTest, LinkAndDelete) {
    TOpRun run = RunOp(TFileOpKind::Link, {Src + "/a.txt", Src + "/sub"}, Dst);
    EXPECT_TRUE(run.Report.Succeeded());
    char target[4096];
    const ssize_t n = ::readlink((Dst + "/a.txt").constData(), target, sizeof target);
    EXPECT_EQ(QByteArray(target, int(n)), Src + "/a.txt");
    EXPECT_EQ(ReadFile(Dst + "/sub/b.bin").size(), 300000);

    // Delete takes no target and must remove both Dst/sub and the whole Src tree.
    run = RunOp(TFileOpKind::Delete, {Dst + "/sub", Src}, QByteArray());
    EXPECT_TRUE(run.Report.Succeeded()) << run.Report.Summary().toStdString();
    EXPECT_FALSE(Exists(Src));
    EXPECT_FALSE(Exists(Dst + "/sub"));
}

// Trashes three items, one with a name of raw high bytes, then checks that they sit under
// DataHome's Trash/files and that the recorded original path keeps those bytes exactly.
TEST_F(FileOperationTest, TrashRestoreAndEmpty) {
    const QByteArray name = Src + "/bad \xe9\xff name";
    TOpRun run = RunOp(TFileOpKind::Trash, {Src + "/a.txt", Src + "/sub", name}, QByteArray());
    ASSERT_TRUE(run.Report.Succeeded()) << run.Report.Summary().toStdString();
    for (const QByteArray& p : {Src + "/a.txt", Src + "/sub", name}) EXPECT_FALSE(Exists(p));

    const QByteArray files = DataHome + "/Trash/files";
    const QByteArray trashedA = files + "/a.txt";
    ASSERT_TRUE(IsInTrash(trashedA));
    const auto info = TrashInfoOf(files + "/bad \xe9\xff name");
    ASSERT_TRUE(info.has_value());
    EXPECT_EQ(info->Path, name) << "raw bytes survive the round trip";

    // Restore, with the original place taken again meanwhile: keep both.
    WriteFile(Src + "/a.txt", "newer");
    run = RunOp(TFileOpKind::Restore, {trashedA, files + "/sub", files + "/bad \xe9\xff name"},
                QByteArray(), [](const TFileOpConflict&) {
                    return TAnswer{TConflictAnswer::KeepBoth, false};
                });
    EXPECT_TRUE(run.Report.Succeeded()) << run.Report.Summary().toStdString();
    EXPECT_EQ(ReadFile(Src + "/a.txt"), "newer");
    EXPECT_EQ(ReadFile(Src + "/a (2).txt"), "alpha");
    EXPECT_EQ(ReadFile(Src + "/sub/b.bin").size(), 300000);
    EXPECT_TRUE(Exists(name));
    // Each restore also removes its info entry, so Trash/info ends up empty.
    EXPECT_TRUE(Snapshot(DataHome + "/Trash/info").isEmpty());

    run = RunOp(TFileOpKind::Trash, {Src + "/run.sh", Src + "/sub"}, QByteArray());
    ASSERT_TRUE(run.Report.Succeeded());
    // EmptyTrash takes no sources and must clear both the files and the info folders.
    run = RunOp(TFileOpKind::EmptyTrash, {}, QByteArray());
    EXPECT_TRUE(run.Report.Succeeded());
    EXPECT_TRUE(Snapshot(files).isEmpty());
    EXPECT_TRUE(Snapshot(DataHome + "/Trash/info").isEmpty());
}

// When trashing is refused, the run must give a non-empty summary and leave the file untouched;
// where the system does trash there, the test is skipped.
TEST_F(FileOperationTest, TrashRefusedLeavesTheFile) {
    // GIO will not trash on a system-internal tmpfs such as /dev/shm.
    TByteTempDir shm("/dev/shm");
    // An empty path means the temporary folder could not be made there.
    if (shm.Path().isEmpty())
        GTEST_SKIP() << "no /dev/shm";
    WriteFile(shm.Path("keep"), "keep");
    const TOpRun run = RunOp(TFileOpKind::Trash, {shm.Path("keep")}, QByteArray());
    if (run.Report.Succeeded())
        GTEST_SKIP() << "this system trashes on /dev/shm";
    EXPECT_EQ(ReadFile(shm.Path("keep")), "keep");
    EXPECT_FALSE(run.Report.Summary().isEmpty());
}

// ParseTrashInfo takes the file's bytes and the top folder of its trash; a relative Path is joined
// to that top, so rel/x with top /media/disk gives /media/disk/rel/x, while the same line with no
// top is refused.
TEST(TrashInfo, Parse) {
    struct TCase {
        QByteArray Data, Top, ExpectPath;
    };
    // CRLF line ends are accepted; "..", an escaped NUL, an escaped slash, a malformed escape or a
    // wrong group are refused, and a bad first Path is not replaced by a later one.
    const TCase cases[] = {
        {"[Trash Info]\nPath=/home/u/a%20b\nDeletionDate=2024-01-01T00:00:00\n", "", "/home/u/a b"},
        {"[Trash Info]\r\nPath=rel/x\r\n", "/media/disk", "/media/disk/rel/x"},
        {"[Trash Info]\nPath=%FF%FE\n", "/", "/\xff\xfe"},
        {"[Trash Info]\nPath=rel/x\n", "", ""},  // relative without a top
        {"[Other]\nPath=/a\n", "", ""},          // wrong group
        {"", "", ""},                            // the empty file of a full disk
        {"[Trash Info]\nPath=/a/../../etc/passwd\n", "", ""},
        {"[Trash Info]\nPath=/a%00b\n", "", ""},
        // A value that does not decode gives no original location, and no later line one.
        {"[Trash Info]\nPath=/srv/%ZZ/x\nPath=/other\n", "", ""},
        {"[Trash Info]\nPath=/srv/x%\n", "", ""},
        {"[Trash Info]\nPath=/srv%2Fx\n", "", ""},
        {"[Trash Info]\nPath=/srv/%e9%C3%a9\n", "", "/srv/\xE9\xC3\xA9"},
    };
    for (const TCase& c : cases) {
        const auto info = ParseTrashInfo(c.Data, c.Top);
        // A missing result is compared as an empty path, which is what every refusal row expects.
        EXPECT_EQ(info ? info->Path : QByteArray(), c.ExpectPath) << c.Data.constData();
    }
}

// UniqueNameIn numbers from 2 up, passing taken numbers: with a.txt and a (2).txt present it gives
// a (3).txt; a name with a leading dot or no dot gets the number at the end.
TEST(PathHelpers, UniqueNamesAndParents) {
    TByteTempDir t;
    WriteFile(t.Path("a.txt"), "");
    WriteFile(t.Path("a (2).txt"), "");
    EXPECT_EQ(UniqueNameIn(t.Path(), "a.txt"), "a (3).txt");
    EXPECT_EQ(UniqueNameIn(t.Path(), ".hidden"), ".hidden (2)");
    EXPECT_EQ(UniqueNameIn(t.Path(), "folder"), "folder (2)");
    EXPECT_EQ(ParentPath("/a/b/"), "/a");
    EXPECT_EQ(ParentPath("/a"), "/");
    EXPECT_EQ(BaseName("/a/b/"), "b");
    // IsSameOrInside compares whole components, so /ab is not inside /a; ParentPath and BaseName
    // ignore a trailing slash.
    EXPECT_TRUE(IsSameOrInside("/a/b", "/a"));
    EXPECT_FALSE(IsSameOrInside("/ab", "/a"));
}

// PartialFileName appends ".part", puts " (n)" before it from attempt 2 on, and shortens the name
// so the result fits NAME_MAX.
TEST(PathHelpers, PartialNames) {
    // On Linux NAME_MAX is 255, so this name has 253 bytes: attempt 1 keeps 250 of them plus the 5
    // bytes of ".part", and attempt 12 keeps 245 plus the 10 bytes of " (12).part".
    const QByteArray longName(NAME_MAX - 2, 'n');
    struct TCase {
        QByteArray Name;
        int Attempt;
        QByteArray Expected;
    } cases[] = {
        {"movie.mkv", 1, "movie.mkv.part"},
        {"movie.mkv", 3, "movie.mkv (3).part"},
        {"folder", 1, "folder.part"},
        {"bad \xe9\xff", 2, "bad \xe9\xff (2).part"},
        {longName, 1, longName.left(NAME_MAX - 5) + ".part"},
        {longName, 12, longName.left(NAME_MAX - 10) + " (12).part"},
    };
    for (const TCase& c : cases) {
        const QByteArray name = PartialFileName(c.Name, c.Attempt);
        EXPECT_EQ(name, c.Expected) << c.Name.constData();
        EXPECT_LE(name.size(), NAME_MAX);
    }
}

// Waits for an entry whose name ends in suffix to be created in folder; false when the process
// ended first or nothing came within the time.
bool WaitForCreated(int inotifyFd, QProcess& process, const QByteArray& suffix) {
    // Polls in 100 ms rounds up to 600 times, about a minute, and reads whatever events arrived in
    // each round.
    alignas(inotify_event) char buffer[4096];
    for (int rounds = 0; rounds < 600; ++rounds) {
        pollfd p{inotifyFd, POLLIN, 0};
        if (::poll(&p, 1, 100) > 0) {
            const ssize_t n = ::read(inotifyFd, buffer, sizeof buffer);
            // Events vary in length: each header is followed by len name bytes, so the next one
            // starts sizeof(inotify_event) + len further on.
            for (ssize_t at = 0; at < n;) {
                const auto* e = reinterpret_cast<const inotify_event*>(buffer + at);
                // len is zero for events about the watched folder itself; the name is NUL-padded,
                // so the QByteArray stops at its terminator.
                if (e->len && QByteArray(e->name).endsWith(suffix))
                    return true;
                at += ssize_t(sizeof(inotify_event) + e->len);
            }
        }
        // Checked every round, so a helper that exits or crashes is noticed without waiting out
        // the full minute.
        if (process.state() == QProcess::NotRunning || process.waitForFinished(0))
            return false;
    }
    return false;
}

// A helper process copies a 256 MiB sparse file into /var/tmp and is killed once a partial-named
// entry appears; the target must then hold only big.bin.part, and a later copy must complete
// beside that leftover without a conflict.
TEST_F(FileOperationTest, KilledCopyLeavesOnlyAPartialNameAndALaterCopyCompletes) {
    // Large and mostly a hole: the copy takes a while, the disk holds little of it.
    constexpr off_t Size = 256LL * 1024 * 1024;
    TByteTempDir target("/var/tmp");
    const QByteArray source = Temp.Path("big.bin");
    WriteFile(source, "head");
    {
        const int fd = ::open(source.constData(), O_WRONLY | O_CLOEXEC);
        // Writing the last 4 bytes at Size - 4 extends the file to exactly Size, with only its two
        // ends holding data.
        ASSERT_EQ(::pwrite(fd, "tail", 4, Size - 4), 4);
        ::close(fd);
    }
    // The watch is set up before the helper starts, so its first creation cannot be missed.
    const int watch = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    ASSERT_GE(watch, 0);
    ASSERT_GE(::inotify_add_watch(watch, target.Path().constData(), IN_CREATE), 0);
    QProcess copier;
    copier.start(
        QStringLiteral(GRIDFOLD_SHELL_TEST_HELPER),
        {QStringLiteral("copy"), QFile::decodeName(target.Path()), QFile::decodeName(source)});
    ASSERT_TRUE(copier.waitForStarted());
    const bool partialSeen = WaitForCreated(watch, copier, PartialFileSuffix);
    copier.kill();
    copier.waitForFinished();
    ::close(watch);
    ASSERT_TRUE(partialSeen) << "the copy never wrote under a partial name; it left: "
                             << Snapshot(target.Path(), false).keys().join(' ').constData();
    // On Unix QProcess::kill sends SIGKILL, which QProcess reports as a crash exit.
    EXPECT_EQ(copier.exitStatus(), QProcess::CrashExit);
    // Killed part-way: only the partial name is there, never the final one.
    EXPECT_EQ(Snapshot(target.Path(), false).keys(), QList<QByteArray>{"big.bin.part"});

    // The next copy of the same item is no conflict with the leftover, and completes.
    const TOpRun run = RunOp(TFileOpKind::Copy, {source}, target.Path());
    EXPECT_TRUE(run.Report.Succeeded()) << run.Report.Summary().toStdString();
    EXPECT_TRUE(run.Conflicts.isEmpty());
    // The old leftover is neither treated as a conflict nor removed by the new copy.
    EXPECT_EQ(Snapshot(target.Path(), false).keys(),
              (QList<QByteArray>{"big.bin", "big.bin.part"}));
    struct stat st {};
    ASSERT_EQ(::stat(target.Path("big.bin").constData(), &st), 0);
    EXPECT_EQ(st.st_size, Size);
    const int fd = ::open(target.Path("big.bin").constData(), O_RDONLY | O_CLOEXEC);
    char head[4] = {}, tail[4] = {};
    // Reading both ends checks the full length and both written regions.
    EXPECT_EQ(::pread(fd, head, 4, 0), 4);
    EXPECT_EQ(::pread(fd, tail, 4, Size - 4), 4);
    ::close(fd);
    EXPECT_EQ(QByteArray(head, 4), "head");
    EXPECT_EQ(QByteArray(tail, 4), "tail");
}

// Each row watches its target folder, and every subfolder as the callback reaches it, for
// creations and arrivals by rename. Every file created there must carry .part or be the sample
// tree's link, dangling or pipe entry, and at least one rename must happen.
TEST_F(FileOperationTest, EveryCopiedFileIsWrittenUnderAPartialNameFirst) {
    // Each file of a copied folder, of a replace and of a move to another file system is made
    // under a partial name and renamed to its own; links and FIFOs are made whole at once.
    TByteTempDir other("/dev/shm");
    if (!Exists(other.Path()))
        GTEST_SKIP() << "no /dev/shm";
    // This existing a.txt turns the second row into a conflict answered Replace; the first row
    // copies into Dst/src, which has no clash, and the third moves sub onto another file system.
    WriteFile(Dst + "/a.txt", "old");
    struct TCase {
        TFileOpKind Kind;
        QList<QByteArray> Sources;
        QByteArray Target;
        TConflictAnswer Answer;
    } cases[] = {
        {TFileOpKind::Copy, {Src}, Dst, TConflictAnswer::Cancel},
        {TFileOpKind::Copy, {Src + "/a.txt"}, Dst, TConflictAnswer::Replace},
        {TFileOpKind::Move, {Src + "/sub"}, other.Path(), TConflictAnswer::Cancel},
    };
    for (const TCase& c : cases) {
        const int watch = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
        ASSERT_GE(watch, 0);
        ::inotify_add_watch(watch, c.Target.constData(), IN_CREATE | IN_MOVED_TO);
        // Stripping base from a source's parent and prefixing the target gives the matching
        // folder: with base T, source T/src/sub/b.bin maps to Dst/src/sub.
        const QByteArray base = ParentPath(c.Sources[0]);
        const TOpRun run = RunOp(
            c.Kind, c.Sources, c.Target,
            [&](const TFileOpConflict&) {
                return TAnswer{c.Answer, false};
            },
            [&](TFileOperation&, const QByteArray& s) {
                // The folder the file is about to be written into (made by now).
                const QByteArray into = c.Target + ParentPath(s).mid(base.size());
                ::inotify_add_watch(watch, into.constData(), IN_CREATE | IN_MOVED_TO);
            });
        EXPECT_TRUE(run.Report.Succeeded()) << run.Report.Summary().toStdString();
        QList<QByteArray> created, renamed;
        alignas(inotify_event) char buffer[65536];
        // The descriptor is non-blocking, so the loop drains queued events and stops once read
        // returns nothing more.
        for (ssize_t n; (n = ::read(watch, buffer, sizeof buffer)) > 0;)
            for (ssize_t at = 0; at < n;) {
                const auto* e = reinterpret_cast<const inotify_event*>(buffer + at);
                // Folder events are dropped; IN_CREATE goes to created, anything else
                // (IN_MOVED_TO) goes to renamed.
                if (e->len && !(e->mask & IN_ISDIR))
                    ((e->mask & IN_CREATE) ? created : renamed).append(QByteArray(e->name));
                at += ssize_t(sizeof(inotify_event) + e->len);
            }
        ::close(watch);
        // At least one arrival by rename shows that a partial name was used.
        ASSERT_FALSE(renamed.isEmpty());
        for (const QByteArray& name : created)
            EXPECT_TRUE(name.endsWith(".part") || name == "link" || name == "dangling" ||
                        name == "pipe")
                << "written under its final name: " << name.constData();
        // No partial name may survive a successful run.
        for (const QByteArray& k : Snapshot(c.Target, false).keys())
            EXPECT_FALSE(k.endsWith(".part")) << "left behind: " << k.constData();
    }
    // These checks follow all three rows: the replaced file, the copied folder and the
    // cross-file-system move.
    EXPECT_EQ(ReadFile(Dst + "/a.txt"), "alpha");
    EXPECT_EQ(ReadFile(Dst + "/src/sub/b.bin"), QByteArray(300000, 'b'));
    EXPECT_EQ(ReadFile(other.Path("sub/b.bin")), QByteArray(300000, 'b'));
    EXPECT_FALSE(Exists(Src + "/sub"));
}

// Runs the real conflict dialog: waits for the dialog named FileConflict under parent to show,
// presses Return on it, and expects the default answer to keep both files.
TEST_F(FileOperationTest, ConflictQuestionDefaultsToKeepBoth) {
    // Enter in the question keeps both: the existing file stays, the new one gets a number.
    WriteFile(Dst + "/a.txt", "existing");
    QWidget parent;
    TFileOperation* op = RunFileOperation(TFileOpKind::Copy, {Src + "/a.txt"}, Dst, &parent);
    QSignalSpy finished(op, &TFileOperation::Finished);
    QDialog* question = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        question = parent.findChild<QDialog*>(QStringLiteral("FileConflict"));
        return question && question->isVisible();
    }));
    // Falls back to the dialog itself when nothing inside it has focus, so the key still reaches
    // it.
    QWidget* focus = question->focusWidget() ? question->focusWidget() : question;
    QTest::keyClick(focus, Qt::Key_Return);
    // Finished must fire within 10 s of the answer.
    ASSERT_TRUE(finished.wait(10000));
    EXPECT_EQ(ReadFile(Dst + "/a.txt"), "existing");
    EXPECT_EQ(ReadFile(Dst + "/a (2).txt"), "alpha");
}
}  // namespace
