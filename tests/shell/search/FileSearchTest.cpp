// Finding files in a real tree: name patterns (plain, wildcards, case, accents, names that are
// not UTF-8), hidden items, links, an unreadable folder, content (text, UTF-8, binary, a match
// across the read blocks, a file over 1 GB), stopping and starting again, and a folder that hangs.
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QLocale>
#include <cstring>
#include <set>
#include <string>

#include "shell/items/FileSystemCalls.h"
#include "shell/search/ContentSearch.h"
#include "shell/search/FileSearch.h"
#include "shell/search/NamePattern.h"
#include "support/HangingCalls.h"
#include "support/TempDir.h"
#include "support/WaitFor.h"
#include "toolkit/base/BackgroundWork.h"

namespace {
using TPaths = std::set<std::string>;

// Results as "folder/name" below the folder searched, as raw bytes.
struct TOutcome {
    TPaths Paths;
    TSearchProgress Progress;
    int Duplicates = 0;
};

void Collect(TFileSearch& search, TOutcome& out) {
    const std::shared_ptr<const TSearchFolders> folders = search.Folders();
    for (const TSearchBatch& batch : search.Take()) {
        EXPECT_EQ(batch.Nodes.size(), batch.Folders.size());
        for (std::size_t i = 0; i < batch.Nodes.size(); ++i) {
            QByteArray path = folders->RelativePath(batch.Folders[i]);
            if (!path.isEmpty())
                path += '/';
            path += batch.Nodes[i].Name();
            if (!out.Paths.insert(path.toStdString()).second)
                ++out.Duplicates;
        }
    }
}

TOutcome RunSearch(const TSearchQuery& query) {
    TFileSearch search;
    TOutcome out;
    search.Start(query);
    EXPECT_TRUE(WaitFor([&] { return search.Progress().Finished; }));
    Collect(search, out);
    out.Progress = search.Progress();
    EXPECT_EQ(out.Progress.Found, out.Paths.size() + std::size_t(out.Duplicates));
    EXPECT_EQ(out.Duplicates, 0);
    return out;
}

void WriteRaw(const QByteArray& path, const QByteArray& contents) {
    const int fd = ::open(path.constData(), O_CREAT | O_TRUNC | O_WRONLY | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0) << path.constData();
    ASSERT_EQ(::write(fd, contents.constData(), std::size_t(contents.size())),
              ssize_t(contents.size()));
    ::close(fd);
}

// The real calls, except that one folder cannot be opened: what the kernel answers a user other
// than root for a folder without read permission (the tests may run as root, who reads it).
class TDeniedFolder final : public IFileSystemCalls {
public:
    explicit TDeniedFolder(QByteArray path) : Path(std::move(path)) {
        Previous = SetFileSystemCalls(this);
    }
    ~TDeniedFolder() override { SetFileSystemCalls(Previous); }
    int Stat(const char* p, struct stat* st) override { return PosixFileSystemCalls().Stat(p, st); }
    int Lstat(const char* p, struct stat* st) override {
        return PosixFileSystemCalls().Lstat(p, st);
    }
    int Statx(int dirfd, const char* name, int flags, unsigned int mask,
              struct statx* stx) override {
        return PosixFileSystemCalls().Statx(dirfd, name, flags, mask, stx);
    }
    int OpenFolder(const char* p, int flags) override {
        if (Path == p) {
            errno = EACCES;
            return -1;
        }
        return PosixFileSystemCalls().OpenFolder(p, flags);
    }
    int RenameAt(int fromDirfd, const char* from, int toDirfd, const char* to,
                 unsigned int flags) override {
        return PosixFileSystemCalls().RenameAt(fromDirfd, from, toDirfd, to, flags);
    }

private:
    QByteArray Path;
    IFileSystemCalls* Previous = nullptr;
};

const char* const BadName = "bad-\xff-name.log";

class TFileSearchTest : public ::testing::Test {
protected:
    void SetUp() override {
        Root = QFile::encodeName(Dir.Path());
        Dir.MakeFile(QStringLiteral("Report.txt"), "quarterly figures\n");
        Dir.MakeFile(QStringLiteral("report-2024.TXT"), "more figures\n");
        Dir.MakeFile(QStringLiteral("caf\u00e9.md"), "Cr\u00e8me br\u00fbl\u00e9e recipe\n");
        Dir.MakeFile(QStringLiteral("cafe\u0301 decomposed.md"), "nothing\n");
        Dir.MakeFile(QStringLiteral("CAF\u00c9.log"), "nothing\n");
        Dir.MakeFile(QStringLiteral("Stra\u00dfe.doc"), "nothing\n");
        Dir.MakeFile(QStringLiteral("photo.JPG"), QByteArray("\xff\xd8\xff\xe0\0\0needle", 12));
        Dir.MakeFile(QStringLiteral("notes/todo.txt"), "Buy MILK\n");
        Dir.MakeFile(QStringLiteral("notes/deep/a/b/c/needle.txt"), "the Needle is here\n");
        Dir.MakeFile(QStringLiteral(".hidden-dir/secret.txt"), "needle\n");
        Dir.MakeFile(QStringLiteral(".dotfile"), "needle\n");
        Dir.MakeFile(QStringLiteral("listed.txt"), "needle\n");
        Dir.MakeFile(QStringLiteral(".hidden"), "listed.txt\n");
        Dir.MakeFile(QStringLiteral("utf8.txt"), "\u00c4RGER im B\u00fcro\n");
        // "NeEdLe" across the first two read blocks.
        QByteArray boundary(qsizetype(TContentNeedle::BlockSize) - 3, 'x');
        Dir.MakeFile(QStringLiteral("boundary.txt"), boundary + "NeEdLe tail\n");
        WriteRaw(Root + '/' + BadName, "needle in a badly named file\n");
        ASSERT_EQ(::symlink("notes", (Root + "/link-to-notes").constData()), 0);
        ASSERT_EQ(::symlink("notes/todo.txt", (Root + "/link-to-todo").constData()), 0);
        ASSERT_EQ(::mkfifo((Root + "/pipe-needle").constData(), 0644), 0);
        Dir.MakeFile(QStringLiteral("locked/inner.txt"), "needle\n");
        Locked = Root + "/locked";
        ASSERT_EQ(::chmod(Locked.constData(), 0), 0);
        // Over 1 GB without taking the space: a sparse file.
        const QByteArray big = Root + "/big-needle.dat";
        const int fd = ::open(big.constData(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::pwrite(fd, "needle", 6, 0), 6);
        ASSERT_EQ(::ftruncate(fd, LargestFileSearched + 1), 0);
        ::close(fd);
        // Root reads a folder without permission; the seam refuses it as the kernel would.
        if (::geteuid() == 0)
            Denied = std::make_unique<TDeniedFolder>(Locked);
    }
    void TearDown() override {
        Denied.reset();
        ::chmod(Locked.constData(), 0755);
        // Its name does not survive QTemporaryDir's decoding.
        ::unlink((Root + '/' + BadName).constData());
    }
    TSearchQuery Query(const QString& name, const QString& containing = QString(),
                       bool hidden = false) const {
        TSearchQuery q;
        q.Root = Root;
        q.Name = name;
        q.Containing = containing;
        q.ShowHidden = hidden;
        return q;
    }

    TTempDir Dir;
    QByteArray Root;
    QByteArray Locked;
    std::unique_ptr<TDeniedFolder> Denied;
};

TEST_F(TFileSearchTest, NamePatternsFindTheExpectedItems) {
    const std::string bad = BadName;
    struct TCase {
        QString Name;
        bool Hidden;
        TPaths Expected;
    };
    const TCase cases[] = {
        // Plain text anywhere in the name, case-insensitive.
        {QStringLiteral("report"), false, {"Report.txt", "report-2024.TXT"}},
        {QStringLiteral("EPORT-2"), false, {"report-2024.TXT"}},
        // Accents and case make no difference, precomposed or not.
        {QStringLiteral("cafe"),
         false,
         {"caf\xc3\xa9.md", "cafe\xcc\x81 decomposed.md", "CAF\xc3\x89.log"}},
        {QStringLiteral("CAF\u00c9"),
         false,
         {"caf\xc3\xa9.md", "cafe\xcc\x81 decomposed.md", "CAF\xc3\x89.log"}},
        {QStringLiteral("strasse"),
         false,
         {"Stra\xc3\x9f"
          "e.doc"}},
        // Wildcards take the whole name.
        {QStringLiteral("*.txt"),
         false,
         {"Report.txt", "report-2024.TXT", "notes/todo.txt", "notes/deep/a/b/c/needle.txt",
          "utf8.txt", "boundary.txt"}},
        {QStringLiteral("r?port*"), false, {"Report.txt", "report-2024.TXT"}},
        {QStringLiteral("report"), false, {"Report.txt", "report-2024.TXT"}},
        {QStringLiteral("[p-r]*.?[a-z]?"), false, {"Report.txt", "report-2024.TXT", "photo.JPG"}},
        {QStringLiteral("[!a-r]*"),
         false,
         {"Stra\xc3\x9f"
          "e.doc",
          "utf8.txt", "notes/todo.txt"}},
        {QStringLiteral("caf?.*"), false, {"caf\xc3\xa9.md", "CAF\xc3\x89.log"}},
        // A name that is not UTF-8 matches as shown (the bad byte as U+FFFD), kept by its bytes.
        {QStringLiteral("bad-\ufffd-"), false, {bad}},
        {QStringLiteral("bad-?-name.LOG"), false, {bad}},
        // Links are found but a link to a folder is not entered.
        {QStringLiteral("todo"), false, {"notes/todo.txt", "link-to-todo"}},
        {QStringLiteral("link"), false, {"link-to-notes", "link-to-todo"}},
        // Hidden items (dot names, the ".hidden" list) only when shown, and below them.
        {QStringLiteral("secret"), false, {}},
        {QStringLiteral("secret"), true, {".hidden-dir/secret.txt"}},
        {QStringLiteral("listed"), false, {}},
        {QStringLiteral("listed"), true, {"listed.txt"}},
        // The unreadable folder is counted, its items not found.
        {QStringLiteral("inner"), true, {}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name.toStdString() + (c.Hidden ? " (hidden shown)" : ""));
        const TOutcome out = RunSearch(Query(c.Name, QString(), c.Hidden));
        EXPECT_EQ(out.Paths, c.Expected);
        EXPECT_EQ(out.Progress.FoldersUnreadable, 1u);
        EXPECT_EQ(out.Progress.FoldersRead, c.Hidden ? 7u : 6u);
    }
}

TEST_F(TFileSearchTest, ResultsCarryTheirDetailsAndReachTheFile) {
    TFileSearch search;
    search.Start(Query(QStringLiteral("*o*")));
    ASSERT_TRUE(WaitFor([&] { return search.Progress().Finished; }));
    const std::shared_ptr<const TSearchFolders> folders = search.Folders();
    int seen = 0;
    for (const TSearchBatch& batch : search.Take()) {
        for (std::size_t i = 0; i < batch.Nodes.size(); ++i) {
            const TVirtualNode& node = batch.Nodes[i];
            const QByteArray path = folders->Path(batch.Folders[i]) + '/' + node.Name();
            struct stat st;
            ASSERT_EQ(::lstat(path.constData(), &st), 0) << path.constData();
            EXPECT_EQ(node.Mode, st.st_mode) << path.constData();
            EXPECT_EQ(node.IsFolder(), S_ISDIR(st.st_mode) || node.NameView() == "link-to-notes")
                << path.constData();
            if (S_ISREG(st.st_mode)) {
                EXPECT_EQ(node.Size, st.st_size) << path.constData();
            }
            EXPECT_GT(node.KeyLength, 0) << path.constData();
            ++seen;
        }
    }
    EXPECT_GT(seen, 5);
}

TEST_F(TFileSearchTest, ContentSearchFindsTextAndSkipsBinaryAndHugeFiles) {
    struct TCase {
        QString Name;
        QString Containing;
        bool Hidden;
        TPaths Expected;
    };
    const TCase cases[] = {
        // Case-insensitive; across the read blocks; not in the binary photo, the FIFO, the
        // unreadable folder or the file over 1 GB.
        {QString(),
         QStringLiteral("needle"),
         false,
         {"notes/deep/a/b/c/needle.txt", "boundary.txt", BadName}},
        {QString(),
         QStringLiteral("NEEDLE"),
         true,
         {"notes/deep/a/b/c/needle.txt", "boundary.txt", BadName, ".hidden-dir/secret.txt",
          ".dotfile", "listed.txt"}},
        {QString(), QStringLiteral("milk"), false, {"notes/todo.txt"}},
        // UTF-8 text folds too.
        {QString(), QStringLiteral("\u00e4rger im b\u00dcro"), false, {"utf8.txt"}},
        {QString(), QStringLiteral("BR\u00dbL\u00c9E"), false, {"caf\xc3\xa9.md"}},
        // Name and content both.
        {QStringLiteral("*.md"), QStringLiteral("recipe"), false, {"caf\xc3\xa9.md"}},
        {QStringLiteral("*.txt"), QStringLiteral("recipe"), false, {}},
        {QString(), QStringLiteral("no such text anywhere"), false, {}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name.toStdString() + " containing " + c.Containing.toStdString());
        const TOutcome out = RunSearch(Query(c.Name, c.Containing, c.Hidden));
        EXPECT_EQ(out.Paths, c.Expected);
        EXPECT_EQ(out.Progress.FoldersUnreadable, 1u);
        // Only a file whose name matches is opened, so only then is the big one counted.
        const bool bigConsidered = c.Name.isEmpty();
        EXPECT_EQ(out.Progress.FilesTooLarge, bigConsidered ? 1u : 0u);
    }
}

TEST(NamePatternTest, LettersFollowTheLanguagesCollation) {
    struct TCase {
        const char* Locale;
        QString Pattern;
        QByteArray Name;
        bool Matches;
    };
    const TCase cases[] = {
        // German sorts "ä" as an accented "a"; Swedish as a letter of its own after "z".
        {"de_DE", QStringLiteral("bar"), "B\xc3\xa4r", true},
        {"sv_SE", QStringLiteral("bar"), "B\xc3\xa4r", false},
        {"sv_SE", QStringLiteral("B\u00c4R"), "b\xc3\xa4r", true},
        {"de_DE", QStringLiteral("[a-c]*"), "\xc3\x84rger", true},
        {"sv_SE", QStringLiteral("[a-c]*"), "\xc3\x84rger", false},
        {"sv_SE", QStringLiteral("[x-\u00f6]*"), "\xc3\x84rger", true},
        // "ß" is "ss" in a plain text, but one character to a wildcard.
        {"en_US", QStringLiteral("\u00df"), "Grosse", true},
        {"en_US", QStringLiteral("*\u00df*"), "Grosse", false},
        {"en_US", QStringLiteral("*\u00df*"),
         "Gro\xc3\x9f"
         "e",
         true},
        // Wildcard edge cases.
        {"en_US", QStringLiteral("[]]*"), "]x", true},
        {"en_US", QStringLiteral("[*]*"), "*star", true},
        {"en_US", QStringLiteral("[*]*"), "star", false},
        {"en_US", QStringLiteral("a[b"), "xa[by", true},
        {"en_US", QStringLiteral("*"), "", true},
        {"en_US", QStringLiteral("?"), "e\xcc\x81", true},
        {"en_US", QStringLiteral("??"), "\xf0\x9f\x98\x80x", true},
        {"en_US", QStringLiteral("a*b*c"), "aXbYbZc", true},
        {"en_US", QStringLiteral("a*b*c"), "aXbYbZ", false},
    };
    const QLocale before;
    for (const TCase& c : cases) {
        SCOPED_TRACE(std::string(c.Locale) + " " + c.Pattern.toStdString() + " " +
                     c.Name.toStdString());
        QLocale::setDefault(QLocale(QString::fromLatin1(c.Locale)));
        TNameFolder folder;
        const TNamePattern pattern(c.Pattern, folder);
        EXPECT_EQ(pattern.Matches(c.Name, folder), c.Matches);
    }
    QLocale::setDefault(before);
}

TEST_F(TFileSearchTest, StopEndsAtOnceAndTheNextSearchShowsOnlyItsOwnResults) {
    THangingCalls calls;
    // The first search hangs on its very first folder.
    calls.Shut(Root);
    TFileSearch search;
    int ready = 0;
    QObject receiver;
    search.Start(Query(QStringLiteral("report")), &receiver, [&] { ++ready; });
    ASSERT_TRUE(WaitFor([&] { return calls.Held() > 0; }));
    EXPECT_TRUE(search.IsRunning());
    search.Stop();
    EXPECT_FALSE(search.IsRunning());
    EXPECT_TRUE(search.Progress().Stopped);
    EXPECT_FALSE(search.Progress().Finished);
    // Started again on the same folder while the first is still held: this one waits too.
    search.Start(Query(QStringLiteral("todo")), &receiver, [&] { ++ready; });
    ASSERT_TRUE(WaitFor([&] { return calls.Held() == 2; }));
    calls.Open();
    ASSERT_TRUE(WaitFor([&] { return search.Progress().Finished; }));
    ASSERT_TRUE(WaitForBackgroundWork(10000));
    TOutcome out;
    ASSERT_TRUE(WaitFor([&] {
        Collect(search, out);
        return out.Paths.size() >= 2 && ready > 0;
    }));
    EXPECT_EQ(out.Paths, (TPaths{"notes/todo.txt", "link-to-todo"}));
    EXPECT_EQ(search.Progress().Found, 2u);
    EXPECT_TRUE(calls.GuiThreadCalls().isEmpty()) << calls.GuiThreadCalls().join(' ').constData();
}

TEST_F(TFileSearchTest, AHungFolderNeverHoldsUpTheCaller) {
    // Every folder readable here, the one below "notes/deep" hung.
    Denied.reset();
    ASSERT_EQ(::chmod(Locked.constData(), 0755), 0);
    THangingCalls calls;
    calls.Shut(Root + "/notes/deep");
    TFileSearch search;
    search.Start(Query(QStringLiteral("*.txt")));
    // Everything outside the hung folder arrives while one worker waits there.
    TOutcome out;
    ASSERT_TRUE(WaitFor([&] {
        Collect(search, out);
        return out.Paths.size() >= 6 && calls.Held() > 0;
    }));
    EXPECT_EQ(out.Paths, (TPaths{"Report.txt", "report-2024.TXT", "notes/todo.txt", "utf8.txt",
                                 "boundary.txt", "locked/inner.txt"}));
    EXPECT_TRUE(search.IsRunning());
    EXPECT_FALSE(search.Progress().Finished);
    // Once the mount answers the search ends with what lay behind it.
    calls.Open();
    ASSERT_TRUE(WaitFor([&] { return search.Progress().Finished; }));
    Collect(search, out);
    EXPECT_TRUE(out.Paths.count("notes/deep/a/b/c/needle.txt"));
    EXPECT_TRUE(calls.GuiThreadCalls().isEmpty()) << calls.GuiThreadCalls().join(' ').constData();
}

TEST_F(TFileSearchTest, AFolderSearchedThatCannotBeReadEndsTheSearchCounted) {
    for (const QByteArray& root : {Root + "/no-such-folder", Root + "/Report.txt"}) {
        SCOPED_TRACE(root.constData());
        TSearchQuery query = Query(QString());
        query.Root = root;
        const TOutcome out = RunSearch(query);
        EXPECT_TRUE(out.Paths.empty());
        EXPECT_EQ(out.Progress.FoldersRead, 0u);
        EXPECT_EQ(out.Progress.FoldersUnreadable, 1u);
    }
}
TEST_F(TFileSearchTest, OtherFileSystemsAreSearchedUnlessTheSearchStaysOnItsOwn) {
    const QByteArray mnt = Root + "/mounted";
    ASSERT_EQ(::mkdir(mnt.constData(), 0755), 0);
    if (::mount("tmpfs", mnt.constData(), "tmpfs", 0, "size=4m") != 0)
        GTEST_SKIP() << "no tmpfs can be mounted here: " << std::strerror(errno);
    struct TUnmount {
        QByteArray Path;
        ~TUnmount() { ::umount2(Path.constData(), MNT_DETACH); }
    } unmount{mnt};
    WriteRaw(mnt + "/on-tmpfs.txt", "needle\n");
    TSearchQuery query = Query(QStringLiteral("on-tmpfs"));
    EXPECT_EQ(RunSearch(query).Paths, TPaths{"mounted/on-tmpfs.txt"});
    query.StayOnFileSystem = true;
    EXPECT_EQ(RunSearch(query).Paths, TPaths{});
    // The folder searched may itself be the other file system.
    query.Root = mnt;
    EXPECT_EQ(RunSearch(query).Paths, TPaths{"on-tmpfs.txt"});
}

TEST(FileSearchSystemFoldersTest, ASearchStartingInsideProcOrDevLooksThere) {
    // "/proc/self" is itself a link: the folder searched is followed.
    TSearchQuery query;
    query.Root = "/proc/self";
    query.Name = QStringLiteral("cmdline");
    EXPECT_TRUE(RunSearch(query).Paths.count("cmdline"));
    query.Root = "/dev";
    query.Name = QStringLiteral("null");
    EXPECT_TRUE(RunSearch(query).Paths.count("null"));
}
}  // namespace
