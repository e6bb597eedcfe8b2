// Copying out of archives: selections, conflicts, progress, cancel, hostile names, "open".
#include "support/ArchiveFixture.h"
#include "support/TempDir.h"

#include "shell/archive/ArchiveExtractor.h"
#include "shell/archive/ArchiveOpen.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Paths go to the extractor as bytes in the local file name encoding.
QByteArray Bytes(const QString& path) {
    return QFile::encodeName(path);
}

// A file that cannot be opened reads as "<missing>", so a comparison fails with a readable value
// instead of matching empty content.
QByteArray ReadAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// Every path below root, relative, links not followed.
QStringList Tree(const QString& root) {
    // Hidden and System widen the listing to dot files and special entries. Sorting makes
    // comparisons independent of directory order.
    QStringList found;
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) found.append(QDir(root).relativeFilePath(it.next()));
    found.sort();
    return found;
}

// One large file with a known time, a nested folder, and a relative link in docs. The file
// contents, 100000 + 5 + 9 bytes, are what progress must add up to.
const QList<TFixtureEntry> SampleEntries = {
    {TFixtureEntry::File, "top.bin", QByteArray(100000, 'x'), 1600000000},
    {TFixtureEntry::File, "docs/readme.txt", "hello", 1600000002},
    {TFixtureEntry::File, "docs/sub/deep.txt", "deep down", 1600000003},
    {TFixtureEntry::Link, "docs/latest", "readme.txt"},
};

class ArchiveExtract : public ::testing::Test {
protected:
    // Each test starts from a fresh zip of the sample entries and an empty target folder inside
    // its own temporary folder.
    void SetUp() override {
        Archive = Bytes(Dir.FilePath("sample.zip"));
        ASSERT_TRUE(WriteFixtureArchive(Archive, ffZip, SampleEntries));
        Target = Dir.MakeFolder("target");
    }
    TTempDir Dir;
    QByteArray Archive;
    QString Target;
};

// docs/sub lands as target/sub, not target/docs/sub: a selected entry is placed under its last
// name with everything below it. File times come from the archive.
TEST_F(ArchiveExtract, SelectionLandsBelowTargetWithItsSubtree) {
    const TExtractResult docs =
        ExtractArchiveEntries(Archive, {"docs/sub", "top.bin"}, Bytes(Target));
    EXPECT_TRUE(docs.Ok()) << docs.Error.toStdString();
    EXPECT_EQ(Tree(Target), (QStringList{"sub", "sub/deep.txt", "top.bin"}));
    EXPECT_EQ(ReadAll(Target + "/sub/deep.txt"), "deep down");
    EXPECT_EQ(ReadAll(Target + "/top.bin"), QByteArray(100000, 'x'));
    EXPECT_EQ(QFileInfo(Target + "/top.bin").lastModified().toSecsSinceEpoch(), 1600000000);

    const QString second = Dir.MakeFolder("second");
    const TExtractResult all = ExtractArchiveEntries(Archive, {"docs"}, Bytes(second));
    EXPECT_TRUE(all.Ok());
    EXPECT_EQ(Tree(second), (QStringList{"docs", "docs/latest", "docs/readme.txt", "docs/sub",
                                         "docs/sub/deep.txt"}));
    // The link is made again as a link, and its relative target readme.txt resolves beside it.
    EXPECT_EQ(QFileInfo(second + "/docs/latest").symLinkTarget(), second + "/docs/readme.txt");

    // A name not in the archive makes the result fail with exactly one entry error.
    const TExtractResult missing = ExtractArchiveEntries(Archive, {"nope"}, Bytes(second));
    EXPECT_FALSE(missing.Ok());
    EXPECT_EQ(missing.EntryErrors.size(), 1);
}

// With Ask, OnConflict is called once per clash. Skip and Overwrite never call it, whatever it
// would answer. Cancel keeps the existing file and marks the result cancelled.
TEST_F(ArchiveExtract, ConflictsAreAskedNeverSilentlyOverwritten) {
    struct TCase {
        TExtractConflictPolicy Policy;
        TExtractConflictAnswer Answer;
        QByteArray Expected;
        bool Cancelled;
    };
    const TCase cases[] = {
        {ecpAsk, ecaSkip, "mine", false},        {ecpAsk, ecaOverwrite, "hello", false},
        {ecpAsk, ecaCancel, "mine", true},       {ecpSkip, ecaOverwrite, "mine", false},
        {ecpOverwrite, ecaSkip, "hello", false},
    };
    for (const TCase& c : cases) {
        // One folder per case, named from the two enum values, so cases never see each other's
        // files.
        const QString target = Dir.MakeFolder(QStringLiteral("t%1%2").arg(c.Policy).arg(c.Answer));
        const QString existing = target + "/readme.txt";
        QFile f(existing);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("mine");
        f.close();

        QList<QByteArray> asked;
        TExtractOptions options;
        options.Policy = c.Policy;
        options.OnConflict = [&](const QByteArray& inner, const QByteArray& path) {
            asked.append(inner + " -> " + path);
            return c.Answer;
        };
        const TExtractResult result =
            ExtractArchiveEntries(Archive, {"docs/readme.txt"}, Bytes(target), options);
        EXPECT_EQ(ReadAll(existing), c.Expected) << int(c.Policy) << int(c.Answer);
        EXPECT_EQ(result.Cancelled, c.Cancelled);
        // The callback receives the inner path and the full destination path.
        EXPECT_EQ(asked, c.Policy == ecpAsk
                             ? QList<QByteArray>{"docs/readme.txt -> " + Bytes(existing)}
                             : QList<QByteArray>{});
        // No temporary left behind by a replacement.
        EXPECT_EQ(Tree(target), QStringList{"readme.txt"});
    }
}

// Progress counts file bytes only: top.bin, readme.txt and deep.txt give 100000 + 5 + 9 = 100014,
// and the last report's done equals its total.
TEST_F(ArchiveExtract, ProgressReachesTotalAndCancelStops) {
    std::int64_t lastDone = 0, lastTotal = -1;
    TExtractOptions options;
    options.OnProgress = [&](std::int64_t done, std::int64_t total, const QByteArray&) {
        EXPECT_GE(done, lastDone);
        lastDone = done;
        lastTotal = total;
    };
    EXPECT_TRUE(ExtractArchiveEntries(Archive, {"top.bin", "docs"}, Bytes(Target), options).Ok());
    EXPECT_EQ(lastDone, 100000 + 5 + 9);
    EXPECT_EQ(lastTotal, lastDone);

    std::atomic<bool> cancel{false};
    TExtractOptions cancelling;
    cancelling.Cancel = &cancel;
    // The first progress report sets the flag, so extraction stops early: deep.txt is never
    // written and no .part file is left.
    cancelling.OnProgress = [&](std::int64_t, std::int64_t, const QByteArray&) { cancel = true; };
    const QString second = Dir.MakeFolder("second");
    const TExtractResult result =
        ExtractArchiveEntries(Archive, {"top.bin", "docs"}, Bytes(second), cancelling);
    EXPECT_TRUE(result.Cancelled);
    EXPECT_FALSE(QFile::exists(second + "/docs/sub/deep.txt"));
    for (const QString& left : Tree(second))
        EXPECT_FALSE(left.endsWith(".part")) << left.toStdString();
}

// An inotify watch on the target records each name created and each name moved in. Every created
// file must end in .part, and the names renamed into place are the finished files.
TEST_F(ArchiveExtract, FilesAreWrittenUnderPartialNamesAndPlacedWhole) {
    struct TCase {
        TExtractConflictAnswer Answer;  // for the readme.txt already there
        QStringList Expected;
        QByteArray Readme;    // what readme.txt holds afterwards
        QStringList Renamed;  // the names the partial files took
    };
    // With Keep Both, the archive's readme lands as readme (2).txt and the existing readme.txt
    // keeps "mine".
    const TCase cases[] = {
        {ecaOverwrite, {"readme.txt", "top.bin"}, "hello", {"readme.txt", "top.bin"}},
        {ecaKeepBoth,
         {"readme (2).txt", "readme.txt", "top.bin"},
         "mine",
         {"readme (2).txt", "top.bin"}},
    };
    for (const TCase& c : cases) {
        const QString target = Dir.MakeFolder(QStringLiteral("p%1").arg(c.Answer));
        QFile mine(target + "/readme.txt");
        ASSERT_TRUE(mine.open(QIODevice::WriteOnly));
        mine.write("mine");
        mine.close();
        // Nonblocking, so the read loop below ends once the queue is empty instead of waiting.
        const int watch = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
        ASSERT_GE(::inotify_add_watch(watch, Bytes(target).constData(), IN_CREATE | IN_MOVED_TO),
                  0);
        TExtractOptions options;
        options.OnConflict = [&](const QByteArray&, const QByteArray&) { return c.Answer; };
        const TExtractResult result =
            ExtractArchiveEntries(Archive, {"top.bin", "docs/readme.txt"}, Bytes(target), options);
        EXPECT_TRUE(result.Ok());
        QStringList created, renamed;
        alignas(inotify_event) char buffer[4096];
        // Each event is sizeof(inotify_event) plus len bytes of name; events with len 0 carry no
        // name and are skipped.
        for (ssize_t n; (n = ::read(watch, buffer, sizeof buffer)) > 0;)
            for (ssize_t at = 0; at < n;) {
                const auto* e = reinterpret_cast<const inotify_event*>(buffer + at);
                // An event without IN_CREATE can only be IN_MOVED_TO, the other mask watched.
                if (e->len)
                    ((e->mask & IN_CREATE) ? created : renamed) << QFile::decodeName(e->name);
                at += ssize_t(sizeof(inotify_event) + e->len);
            }
        ::close(watch);
        for (const QString& name : created)
            EXPECT_TRUE(name.endsWith(".part"))
                << "written under its final name: " << name.toStdString();
        renamed.sort();
        EXPECT_EQ(renamed, c.Renamed);
        EXPECT_EQ(Tree(target), c.Expected);
        EXPECT_EQ(ReadAll(target + "/readme.txt"), c.Readme);
        EXPECT_EQ(ReadAll(target + "/top.bin"), QByteArray(100000, 'x'));
    }
}

// Entries climbing out with "..", absolute names, links pointing out or up, and files through such
// links or through a link already in the target must leave nothing outside it.
TEST(ArchiveExtractHostile, NothingLandsOutsideTheTarget) {
    TTempDir dir;
    const QString outside = dir.MakeFolder("outside");
    const QString target = dir.MakeFolder("deep/target");
    // A link already in the target must not be followed either.
    ASSERT_TRUE(QFile::link(outside, target + "/planted"));
    const QByteArray archivePath = Bytes(dir.FilePath("evil.tar"));
    ASSERT_TRUE(WriteFixtureArchive(archivePath, ffTar,
                                    {{TFixtureEntry::File, "../evil", "e"},
                                     {TFixtureEntry::File, "../../evil2", "e"},
                                     {TFixtureEntry::File, "/abs", "a"},
                                     {TFixtureEntry::File, "x/../../evil3", "e"},
                                     {TFixtureEntry::Link, "link", Bytes(outside)},
                                     {TFixtureEntry::File, "link/file", "through the link"},
                                     {TFixtureEntry::Link, "up", ".."},
                                     {TFixtureEntry::File, "up/evil4", "e"},
                                     {TFixtureEntry::File, "planted/file", "through planted"},
                                     {TFixtureEntry::File, "ok/inside", "fine"}}));
    // Some selected names cannot be extracted, so the result is not Ok, yet ok/inside still
    // arrives.
    const TExtractResult result = ExtractArchiveEntries(
        archivePath, {"../evil", "abs", "link", "link/file", "up", "up/evil4", "planted", "ok"},
        Bytes(target));
    EXPECT_FALSE(result.Ok());  // the impossible selections are reported, the rest extracted

    EXPECT_EQ(Tree(outside), QStringList{});
    // abs, link, up and planted exist inside the target, while nothing was written outside through
    // any of them.
    EXPECT_EQ(Tree(dir.Path() + "/deep"),
              (QStringList{"target", "target/abs", "target/link", "target/ok", "target/ok/inside",
                           "target/planted", "target/up"}));
    // No climbing file appears anywhere under the temporary folder, not even beside deep.
    EXPECT_EQ(Tree(dir.Path()),
              (QStringList{"deep", "deep/target", "deep/target/abs", "deep/target/link",
                           "deep/target/ok", "deep/target/ok/inside", "deep/target/planted",
                           "deep/target/up", "evil.tar", "outside"}));
    EXPECT_EQ(ReadAll(target + "/ok/inside"), "fine");
}

// Opening an entry extracts it to a private, read-only copy under ArchiveTempRoot, and that copy
// is reused while it and the archive are unchanged.
TEST(ArchiveExtractForOpen, PrivateReadOnlyCopy) {
    TTempDir dir;
    // XDG_RUNTIME_DIR is pointed at this test's folder before any entry is opened and unset at the
    // end.
    qputenv("XDG_RUNTIME_DIR", Bytes(dir.Path()));
    const QByteArray archivePath = Bytes(dir.FilePath("a.tar.gz"));
    ASSERT_TRUE(WriteFixtureArchive(archivePath, ffTarGz, SampleEntries));

    // A folder is no file to open; the file is.
    for (const QByteArray& inner : {QByteArray("docs/sub"), QByteArray("docs/sub/deep.txt")}) {
        QString error;
        const QByteArray local = ExtractArchiveEntryForOpen(archivePath, inner, &error);
        if (inner == "docs/sub") {
            EXPECT_TRUE(local.isEmpty());
            EXPECT_FALSE(error.isEmpty());
            continue;
        }
        ASSERT_FALSE(local.isEmpty()) << error.toStdString();
        EXPECT_TRUE(local.startsWith(ArchiveTempRoot() + '/'));
        EXPECT_TRUE(local.endsWith("/deep.txt"));
        EXPECT_EQ(ReadAll(QFile::decodeName(local)), "deep down");
        struct stat info {};
        ASSERT_EQ(::stat(ArchiveTempRoot().constData(), &info), 0);
        // The root is owner-only (0700), and the copy has no write bit for anyone.
        EXPECT_EQ(info.st_mode & 0777, 0700u);
        ASSERT_EQ(::stat(local.constData(), &info), 0);
        EXPECT_EQ(info.st_mode & 0222, 0u);
        // Opened again, the entry is not written again while it and the archive are unchanged.
        EXPECT_EQ(ExtractArchiveEntryForOpen(archivePath, inner, &error), local);
        // A copy that changed is no longer the entry: a fresh one is made.
        ASSERT_EQ(::chmod(local.constData(), 0600), 0);
        QFile changed(QFile::decodeName(local));
        ASSERT_TRUE(changed.open(QIODevice::Append));
        changed.write(" and edited");
        changed.close();
        const QByteArray fresh = ExtractArchiveEntryForOpen(archivePath, inner, &error);
        EXPECT_NE(fresh, local);
        EXPECT_EQ(ReadAll(QFile::decodeName(fresh)), "deep down");
    }
    qunsetenv("XDG_RUNTIME_DIR");
}

// A size that cannot fit, here 2^60 bytes, is refused with a message naming the entry; an empty
// string means there is room.
TEST(ArchiveExtractForOpen, RoomIsCheckedBeforeExtracting) {
    TTempDir dir;
    const QByteArray folder = Bytes(dir.Path());
    EXPECT_TRUE(CheckRoomForArchiveEntry(folder, "docs/small.txt", 1024).isEmpty());
    const QString refused = CheckRoomForArchiveEntry(folder, "docs/huge.iso", qint64(1) << 60);
    EXPECT_TRUE(refused.contains(QStringLiteral("huge.iso"))) << refused.toStdString();
}

}  // namespace
