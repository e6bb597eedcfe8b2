// Archives browsed as folders: listing, inner folders, damaged input, the path helpers.
#include "support/ArchiveFixture.h"
#include "support/TempDir.h"

#include "shell/archive/ArchiveListing.h"
#include "shell/items/ArchivePath.h"
#include "shell/listing/ArchiveFolder.h"

#include <gtest/gtest.h>
#include <QFile>

#include <sys/stat.h>

namespace {

// Converts a QString path to the local 8-bit bytes that the archive functions take, so test paths
// reach them as file-system bytes.
QByteArray Bytes(const QString& path) {
    return QFile::encodeName(path);
}

// Returns the sorted names of the entries directly under inner. A path with no children list, such
// as a file or an unknown path, gives an empty list, so this helper alone cannot tell an empty
// folder from a non-folder.
QList<QByteArray> ChildNames(const TArchiveListing& listing, const QByteArray& inner) {
    QList<QByteArray> names;
    const std::vector<int>* children = listing.Children(inner);
    if (!children)
        return names;
    // Children holds indexes into Entries, not the entries themselves. Sorting afterwards makes
    // the comparisons independent of the order in which the archive stored its entries.
    for (int index : *children) names.append(listing.Entries[std::size_t(index)].Name);
    std::sort(names.begin(), names.end());
    return names;
}

// Shared by every format. It has one top-level file of 1000 bytes, one explicit empty folder, and
// files two levels deep whose parent folders are only implied. Each entry has its own mtime, so
// the test can tell them apart.
const QList<TFixtureEntry> SampleEntries = {
    {TFixtureEntry::File, "top.bin", QByteArray(1000, 'x'), 1600000000},
    {TFixtureEntry::Folder, "empty/", {}, 1600000001},
    {TFixtureEntry::File, "docs/readme.txt", "hello", 1600000002},
    // Its folder "docs/sub" is never listed on its own.
    {TFixtureEntry::File, "docs/sub/deep.txt", "deep down", 1600000003},
};

// The parameter pairs a fixture format with the file name to write, so the extension ListArchive
// sees matches the format.
class ArchiveFormats : public ::testing::TestWithParam<std::pair<TFixtureFormat, const char*>> {};

TEST_P(ArchiveFormats, ListsTreeWithImplicitFolders) {
    TTempDir dir;
    const QByteArray path = Bytes(dir.FilePath(QString::fromLatin1(GetParam().second)));
    ASSERT_TRUE(WriteFixtureArchive(path, GetParam().first, SampleEntries));

    const TArchiveListing listing = ListArchive(path);
    ASSERT_TRUE(listing.Ok()) << listing.Error.toStdString();
    // The root lists "docs" although no entry names it explicitly, so the listing must build that
    // folder from the paths of its files.
    EXPECT_EQ(ChildNames(listing, ""), (QList<QByteArray>{"docs", "empty", "top.bin"}));
    EXPECT_EQ(ChildNames(listing, "docs"), (QList<QByteArray>{"readme.txt", "sub"}));
    // Leading and trailing slashes on the inner path are ignored: "/docs/sub/" finds the same
    // folder as "docs/sub".
    EXPECT_EQ(ChildNames(listing, "/docs/sub/"), (QList<QByteArray>{"deep.txt"}));
    EXPECT_TRUE(ChildNames(listing, "empty").isEmpty());
    // A file has no children list at all, and nullptr is what says it is not a folder.
    EXPECT_EQ(listing.Children("top.bin"), nullptr);
    EXPECT_EQ(listing.Find("docs/nope"), -1);

    const TArchiveEntry& top = listing.Entries[std::size_t(listing.Find("top.bin"))];
    EXPECT_EQ(top.Kind, aekFile);
    EXPECT_EQ(top.Size, 1000);
    EXPECT_EQ(top.MTime, 1600000000);
    // "docs/sub" exists only because of docs/sub/deep.txt, so it is marked Implicit, and its
    // Parent index leads to the entry whose Path is "docs".
    const TArchiveEntry& sub = listing.Entries[std::size_t(listing.Find("docs/sub"))];
    EXPECT_EQ(sub.Kind, aekFolder);
    EXPECT_TRUE(sub.Implicit);
    EXPECT_EQ(listing.Entries[std::size_t(sub.Parent)].Path, "docs");
    EXPECT_FALSE(listing.Entries[std::size_t(listing.Find("empty"))].Implicit);
    // "deep down" is 9 bytes, so the size is that of the stored contents.
    EXPECT_EQ(listing.Entries[std::size_t(listing.Find("docs/sub/deep.txt"))].Size, 9);
}

INSTANTIATE_TEST_SUITE_P(
    Archive, ArchiveFormats,
    ::testing::Values(std::make_pair(ffZip, "a.zip"), std::make_pair(ffTar, "a.tar"),
                      std::make_pair(ffTarGz, "a.tar.gz"), std::make_pair(ffTarXz, "a.tar.xz"),
                      std::make_pair(ffTarZst, "a.tar.zst"), std::make_pair(ffTarBz2, "a.tar.bz2"),
                      std::make_pair(ff7z, "a.7z")));

// Both path components are bytes that are not valid UTF-8, and the listing must hand them back
// exactly as stored.
TEST(ArchiveListing, KeepsRawNameBytes) {
    TTempDir dir;
    const QByteArray path = Bytes(dir.FilePath("names.tar"));
    ASSERT_TRUE(WriteFixtureArchive(path, ffTar, {{TFixtureEntry::File, "caf\xe9/\xff.txt", "x"}}));
    const TArchiveListing listing = ListArchive(path);
    ASSERT_TRUE(listing.Ok());
    EXPECT_EQ(ChildNames(listing, ""), QList<QByteArray>{"caf\xe9"});
    EXPECT_EQ(ChildNames(listing, "caf\xe9"), QList<QByteArray>{"\xff.txt"});
}

// Seven entries go in and only "abs", "dup" and "link" come out at the top, so four are skipped.
// "../evil" and "a/../../b" leave the root, "link/file" would pass through a link, and the folder
// "dup/" clashes with the file of that name seen first.
TEST(ArchiveListing, RefusesUnsafeAndContradictoryNames) {
    TTempDir dir;
    const QByteArray path = Bytes(dir.FilePath("evil.tar"));
    ASSERT_TRUE(WriteFixtureArchive(path, ffTar,
                                    {{TFixtureEntry::File, "../evil", "e"},
                                     {TFixtureEntry::File, "/abs", "a"},
                                     {TFixtureEntry::File, "a/../../b", "b"},
                                     {TFixtureEntry::Link, "link", "/tmp"},
                                     {TFixtureEntry::File, "link/file", "f"},
                                     {TFixtureEntry::File, "dup", "first"},
                                     {TFixtureEntry::Folder, "dup/", {}}}));
    const TArchiveListing listing = ListArchive(path);
    ASSERT_TRUE(listing.Ok());
    // "/abs" loses its leading slash as tar does; the rest cannot be shown without a lie.
    EXPECT_EQ(ChildNames(listing, ""), (QList<QByteArray>{"abs", "dup", "link"}));
    EXPECT_EQ(listing.Entries[std::size_t(listing.Find("link"))].Kind, aekLink);
    EXPECT_EQ(listing.Entries[std::size_t(listing.Find("link"))].LinkTarget, "/tmp");
    // With two entries under one name, the first one in the archive is kept, so "dup" stays a
    // file.
    EXPECT_EQ(listing.Entries[std::size_t(listing.Find("dup"))].Kind, aekFile);
    EXPECT_EQ(listing.Find("link/file"), -1);
    EXPECT_EQ(listing.SkippedEntries, 4);
}

// Every input here must give Ok() false rather than a partial listing.
TEST(ArchiveListing, DamagedOrSpecialInputGivesClearError) {
    TTempDir dir;
    const QByteArray good = Bytes(dir.FilePath("good.zip"));
    ASSERT_TRUE(WriteFixtureArchive(good, ffZip, SampleEntries));
    QFile goodFile(QFile::decodeName(good));
    ASSERT_TRUE(goodFile.open(QIODevice::ReadOnly));
    const QByteArray zip = goodFile.readAll();

    // 4096 copies of a single byte: a .zip name with no archive structure behind it.
    const QString garbage = dir.MakeFile("garbage.zip", QByteArray(4096, '\x5a'));
    // Zip bytes cut to their first third and saved under a .tar.gz name, so neither the name nor
    // the contents describe a whole archive.
    const QString truncated = dir.MakeFile("cut.tar.gz", zip.left(zip.size() / 3));
    QByteArray tarGz;
    {
        const QByteArray full = Bytes(dir.FilePath("full.tar.gz"));
        ASSERT_TRUE(WriteFixtureArchive(full, ffTarGz, SampleEntries));
        QFile f(QFile::decodeName(full));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        tarGz = f.readAll();
    }
    // A real tar.gz missing its last 30 bytes: its start decompresses, but its end is cut off.
    const QString cutGz = dir.MakeFile("cut2.tar.gz", tarGz.left(tarGz.size() - 30));
    const QByteArray fifo = Bytes(dir.FilePath("fifo.zip"));
    // A named pipe is not a regular file, and the loop below expects ListArchive to return an
    // error for it.
    ASSERT_EQ(::mkfifo(fifo.constData(), 0600), 0);

    // The last two paths are one that does not exist and the temporary folder itself.
    for (const QByteArray& path : {Bytes(garbage), Bytes(truncated), Bytes(cutGz), fifo,
                                   Bytes(dir.FilePath("missing.zip")), Bytes(dir.Path())}) {
        const TArchiveListing listing = ListArchive(path);
        EXPECT_FALSE(listing.Ok()) << path.constData();
    }
    // Garbage in a file and the cut tar.gz bytes passed from memory, with their length given
    // explicitly, both report the same damaged-archive text.
    EXPECT_EQ(ListArchive(Bytes(garbage)).Error, ArchiveDamagedText());
    EXPECT_EQ(ListArchiveMemory(tarGz.constData(), std::size_t(tarGz.size() - 30)).Error,
              ArchiveDamagedText());
}

// One expected outcome for a path: whether it points inside an archive and, if so, the archive
// file and the inner path split from it.
struct TSplitCase {
    const char* Path;
    bool IsArchive;
    const char* ArchiveFile;
    const char* Inner;
};

// The split is made at the first component whose name ends in a known archive extension, compared
// without regard to case. A bare ".gz", a name that is only ".zip" and a name without a dot do not
// count, and a nested archive such as inner.zip stays inside the inner path.
TEST(ArchivePath, SplitsAtFirstArchiveComponent) {
    const TSplitCase cases[] = {
        {"/home/u/a.zip", true, "/home/u/a.zip", ""},
        {"/home/u/a.zip/", true, "/home/u/a.zip", ""},
        {"/home/u/a.ZIP/docs/sub", true, "/home/u/a.ZIP", "docs/sub"},
        {"/home/u/b.tar.gz/x", true, "/home/u/b.tar.gz", "x"},
        {"/home/u/c.tgz", true, "/home/u/c.tgz", ""},
        {"/home/u/d.7z/inner.zip/y", true, "/home/u/d.7z", "inner.zip/y"},
        {"/home/u/e.tar.zst", true, "/home/u/e.tar.zst", ""},
        {"/home/u/plain/x.txt", false, "", ""},
        {"/home/u/.zip", false, "", ""},
        {"/home/u/zip", false, "", ""},
        {"/home/u/a.gz", false, "", ""},
    };
    for (const TSplitCase& c : cases) {
        const auto split = ArchivePathSplit(c.Path);
        EXPECT_EQ(split.has_value(), c.IsArchive) << c.Path;
        EXPECT_EQ(IsArchivePath(c.Path), c.IsArchive) << c.Path;
        if (!split)
            continue;
        EXPECT_EQ(split->ArchiveFile, QByteArray(c.ArchiveFile)) << c.Path;
        EXPECT_EQ(split->InnerPath, QByteArray(c.Inner)) << c.Path;
        // The split drops a trailing slash, so joining cannot give it back, and those cases skip
        // the round-trip check.
        if (QByteArray(c.Path).endsWith('/'))
            continue;
        // For every other case, joining the two parts rebuilds the original path exactly.
        EXPECT_EQ(ArchivePathJoin(*split), QByteArray(c.Path));
    }
    EXPECT_TRUE(IsArchiveMimeType("application/zip"));
    EXPECT_TRUE(IsArchiveMimeType("application/x-compressed-tar"));
    EXPECT_FALSE(IsArchiveMimeType("application/vnd.oasis.opendocument.text"));
}

// Unlike the split, resolving looks at the disk. A folder named looks.zip is passed over and the
// split lands on real.zip inside it, while a path under that folder alone yields no archive.
TEST(ArchivePath, ResolveSkipsFoldersWithArchiveNames) {
    TTempDir dir;
    const QString folder = dir.MakeFolder("looks.zip");
    const QByteArray archivePath = Bytes(dir.FilePath("looks.zip/real.zip"));
    ASSERT_TRUE(WriteFixtureArchive(archivePath, ffZip, SampleEntries));
    const auto resolved = ResolveArchivePath(archivePath + "/docs/sub");
    ASSERT_TRUE(resolved.has_value());
    EXPECT_EQ(resolved->ArchiveFile, archivePath);
    EXPECT_EQ(resolved->InnerPath, "docs/sub");
    EXPECT_FALSE(ResolveArchivePath(Bytes(folder) + "/plain.txt").has_value());
}

// The listing a pane browses (through the folder reader, the path box and archive copy).
TEST(ArchiveListCached, ListsAGoodArchiveAndNamesADamagedOne) {
    TTempDir dir;
    const QByteArray good = Bytes(dir.FilePath("good.zip"));
    ASSERT_TRUE(WriteFixtureArchive(good, ffZip, SampleEntries));
    const QString bad = dir.MakeFile("bad.zip", "not an archive at all");

    // The second argument is nullptr. The result is a pointer-like handle that is non-null even
    // for a damaged archive, which then carries its Error instead of entries.
    const auto listing = ListArchiveCached(good, nullptr);
    ASSERT_TRUE(listing);
    EXPECT_TRUE(listing->Ok());
    EXPECT_EQ(ChildNames(*listing, "docs"), (QList<QByteArray>{"readme.txt", "sub"}));

    const auto damaged = ListArchiveCached(Bytes(bad), nullptr);
    ASSERT_TRUE(damaged);
    EXPECT_EQ(damaged->Error, ArchiveDamagedText());
}

}  // namespace
