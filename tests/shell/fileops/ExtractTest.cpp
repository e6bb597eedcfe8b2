// Extracting whole archives on real folders: where one item or several land, the paste's conflict
// question for a taken name, encrypted zips and their password (right, wrong, declined), the
// encryption libarchive cannot read, hostile names, a cancel, modes and times as stored. The item
// menu's "Extract Here" in a real pane is tests/shell/pane/ExtractMenuTest.cpp.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <QSignalSpy>
#include <cstdlib>
#include <optional>

#include "ArchiveMakeSupport.h"
#include "shell/fileops/ExtractSteps.h"
#include "shell/fileops/PasswordQuestion.h"
#include "support/ArchiveFixture.h"
#include "support/FileOpTestSupport.h"

namespace {
// GIO reads XDG_DATA_HOME once: a private trash for the undo cases (CompressTest.cpp's, in this
// executable), set before the first GIO call, on the same disk as the temporary folders (GIO does
// not trash on tmpfs).
struct TPrivateData {
    // mkdtemp replaces the trailing XXXXXX of the pattern in place, so the lambda returns the name
    // of a newly made folder. Members are initialised before the constructor body runs, so Root is
    // already set when setenv reads it.
    QByteArray Root = [] {
        QByteArray pattern = "/tmp/gridfold-archive-make-XXXXXX";
        ::mkdtemp(pattern.data());
        return pattern;
    }();
    // The overwrite flag 1 replaces any XDG_DATA_HOME the environment already had, so every trash
    // made in this executable goes under Root.
    TPrivateData() { ::setenv("XDG_DATA_HOME", Root.constData(), 1); }
    // Removes Root with everything below it, including any trash the undo cases filled.
    ~TPrivateData() { RemoveAll(Root); }
};
// A namespace-scope initialiser runs during static initialisation, so the variable is set before
// main and before any test reaches GIO.
TPrivateData* Data = new TPrivateData;  // before main, before any GIO call
// The object is deleted through this handler, which std::atexit runs at normal program exit, and
// that deletion removes Root.
const int CleanUp = std::atexit([] { delete Data; });

// 7-Zip's own AES: the content of two files encrypted (the folder entry is not), and the same
// with the header encrypted too. Made with `7zz a -psecret [-mhe=on]`; libarchive reads neither.
const char Encrypted7z[] =
    "\x37\x7a\xbc\xaf\x27\x1c\x00\x04\x13\x21\xf9\x5b\x96\x00\x00\x00\x00\x00\x00\x00\x22\x00\x00"
    "\x00"
    "\x00\x00\x00\x00\x83\xfe\x31\x79\x3e\x96\x96\xc8\x1b\xd9\x01\x0f\xed\x06\x66\xb3\x84\x29\x10"
    "\xac"
    "\x00\x00\x81\x33\x07\xae\x0f\xce\xf2\xb2\x0c\x07\xb0\xc3\xda\xf7\x5f\x45\x8a\x98\x48\x4a\xf8"
    "\x8f"
    "\xad\x04\xc7\xc7\xde\x39\x6a\x40\x1b\xb8\x51\x0a\x8d\x5d\xd2\x50\x81\x29\x11\xc1\x99\x71\x5f"
    "\x78"
    "\xd6\x21\x78\x69\xb7\x3f\xe6\x06\x9f\x2a\x60\xca\x07\xa9\xe8\x72\xda\xb4\x92\xe9\x6c\x63\x3a"
    "\x99"
    "\x50\x87\xac\xb3\xf1\x43\x04\x8a\x4d\xa8\xf2\x3e\x2c\xbb\xcd\x1e\xc2\xe1\x45\x77\x3e\x1a\xe2"
    "\x08"
    "\x67\x6a\x06\x4f\x5c\xe4\x21\xb3\x63\x5f\x36\xed\xfe\x1b\x5c\x47\x07\x27\x46\xa1\xbe\xf3\x64"
    "\x82"
    "\x34\x68\x8d\x03\xb9\xd2\xb2\xbb\xbc\x4b\x2e\x20\x00\x00\x17\x06\x10\x01\x09\x80\x86\x00\x07"
    "\x0b"
    "\x01\x00\x01\x23\x03\x01\x01\x05\x5d\x00\x10\x00\x00\x0c\x80\xa2\x0a\x01\x35\x7a\x59\x65\x00"
    "\x00";
const char EncryptedHeader7z[] =
    "\x37\x7a\xbc\xaf\x27\x1c\x00\x04\x1b\x69\xa1\xc0\xa0\x00\x00\x00\x00\x00\x00\x00\x3e\x00\x00"
    "\x00"
    "\x00\x00\x00\x00\x3c\x90\xf6\xaf\xba\x21\x02\xec\x0c\x79\xf3\xae\xc4\x3f\x73\x66\x13\x2d\xfe"
    "\x51"
    "\x82\x50\x1c\xe5\xe1\x5f\xd8\x7c\xc2\x89\x26\x29\x57\xdd\x19\xd1\xa8\xca\xa1\x96\x6e\xf4\x9e"
    "\xb5"
    "\x18\x34\x61\x81\x96\xa2\xc5\xf4\x55\x03\x2e\xf9\x99\xb7\xf6\x16\xcc\xa6\xe7\x2b\x14\x47\x38"
    "\x0c"
    "\x96\x02\x69\x95\x38\x55\x51\x0e\xec\x71\x7a\xc6\xbb\x1a\x96\x01\x4c\x3c\xeb\xa1\x5a\x4c\x93"
    "\x04"
    "\x3a\x59\x6e\x0e\xcf\xdd\x70\xc1\xce\x0b\x4c\xc1\xaf\x93\x1b\x7d\xc2\xf3\x35\x68\xce\xac\x2d"
    "\x7a"
    "\xcc\x40\xd8\xf5\xd4\x22\xe6\xce\x4e\xf1\x05\x05\x6e\x6a\x13\xca\xc8\x97\x94\x7d\xdf\xac\x19"
    "\x58"
    "\x6d\xe1\x93\x96\x86\x78\x48\x64\x15\x7f\x1b\xdf\x74\x95\x09\x26\x23\x13\xc8\x0b\x41\xb7\x9f"
    "\x3f"
    "\x17\x06\x10\x01\x09\x80\x90\x00\x07\x0b\x01\x00\x02\x24\x06\xf1\x07\x01\x12\x53\x0f\x54\xc9"
    "\x1c"
    "\x58\x74\x6f\x47\x12\x5f\xc6\x44\x92\xc2\x13\x0c\x78\x23\x03\x01\x01\x05\x5d\x00\x10\x00\x00"
    "\x01"
    "\x00\x0c\x80\x86\x80\xa2\x0a\x01\x56\xf8\x68\x8c\x00\x00";

// Builds the array with an explicit size, so zero bytes inside the data are kept. Callers pass
// sizeof minus one to leave out the string literal's closing NUL.
QByteArray Bytes(const char* data, std::size_t size) {
    return QByteArray(data, qsizetype(size));
}

// Everything one Extract call collected, read after the operation has finished.
struct TExtractRun {
    TFileOpReport Report;
    // Every conflict the operation raised, in the order it asked them.
    QList<TFileOpConflict> Conflicts;
    QList<bool> Asked;  // each password question: whether it said the last one was wrong
};

// Runs an extraction to its end: conflicts answered by answer, passwords given in order (nothing
// declines; a question beyond the list declines too).
TExtractRun Extract(const QList<QByteArray>& archives, const QByteArray& target,
                    QList<std::optional<QByteArray>> passwords = {}, TAnswerer answer = {},
                    std::function<void(TFileOperation&, const QByteArray&)> beforeFile = {}) {
    // The lambdas below capture run, answer and passwords by reference. This holds because the
    // function does not return until Finished has been seen or the wait has timed out.
    TExtractRun run;
    // The unique_ptr owns the operation, and the connections and hooks use the raw pointer. Both
    // live until the function returns.
    std::unique_ptr<TFileOperation> op(NewExtractOperation(archives, target));
    TFileOperation* raw = op.get();
    // The hook is installed only when given. It receives the operation itself, so a test can
    // cancel partway through the files.
    if (beforeFile)
        op->BeforeFileCopy = [raw, beforeFile](const QByteArray& s) { beforeFile(*raw, s); };
    // The conflict is answered inside the slot. With no answerer every conflict is answered
    // Cancel.
    QObject::connect(raw, &TFileOperation::ConflictAsked, raw, [&](const TFileOpConflict& c) {
        run.Conflicts.append(c);
        // For example, Always(Skip) gives {Skip, false}. The second element is the "apply to all"
        // flag passed on to AnswerConflict.
        const auto [a, all] = answer ? answer(c) : std::pair{TConflictAnswer::Cancel, false};
        raw->AnswerConflict(a, all);
    });
    // EXPECT rather than ASSERT, because ASSERT_* can only be used in a function returning void.
    TPasswordQuestion* question = PasswordQuestionOf(raw);
    EXPECT_NE(question, nullptr);
    QObject::connect(
        question, &TPasswordQuestion::Asked, raw, [&](const QByteArray&, bool rejected) {
            run.Asked.append(rejected);
            // Passwords are used up front to back. For {"wrong", "secret"} the first question gets
            // "wrong", and the second (rejected true) gets "secret". An empty list or a nullopt
            // entry declines.
            question->Answer(passwords.isEmpty() ? std::nullopt : passwords.takeFirst());
        });
    // The spy is attached before Start, so a Finished emitted at any point after Start is counted.
    QSignalSpy finished(raw, &TFileOperation::Finished);
    op->Start();
    // wait runs the event loop for up to 120 seconds. The conflict and password slots above are
    // delivered inside this loop.
    EXPECT_TRUE(finished.wait(120000));
    run.Report = op->Report();
    return run;
}

// Gives the same answer to every conflict, never with the "for all" flag set.
TAnswerer Always(TConflictAnswer answer) {
    return [answer](const TFileOpConflict&) { return std::pair{answer, false}; };
}

// One top-level item, a folder with an explicit entry, so it should land under its own name.
const QList<TFixtureEntry> OneFolder = {
    {TFixtureEntry::Folder, "report/", {}},
    {TFixtureEntry::File, "report/a.txt", "first"},
    {TFixtureEntry::File, "report/sub/b.txt", "second"},
};
// Three top-level items (two files and the folder sub, which only the path sub/c.jpg implies).
// Several items go into a folder named after the archive.
const QList<TFixtureEntry> SeveralItems = {
    {TFixtureEntry::File, "a.jpg", "A"},
    {TFixtureEntry::File, "b.jpg", "B"},
    {TFixtureEntry::File, "sub/c.jpg", "C"},
};

// Temp is declared before Dir, so it is constructed first and Path() is valid when Dir is
// initialised.
class ExtractHere : public ::testing::Test {
protected:
    TByteTempDir Temp;
    QByteArray Dir = Temp.Path();
};

// The format to write and the extension that names the archive file.
struct TFormatCase {
    TFixtureFormat Format;
    const char* Extension;
};

class ExtractFormats : public ExtractHere, public ::testing::WithParamInterface<TFormatCase> {};
}  // namespace

// Covers compound suffixes removed whole, case ignored (TGZ), only archive suffixes removed
// (notes.v2 keeps .v2), stacked suffixes (old.zip.tar.bz2 to old), a name that is only a suffix
// (.zip) left alone, and bytes that are not UTF-8.
TEST(ArchiveStemTest, EveryArchiveExtensionGoes) {
    const QList<QPair<QByteArray, QByteArray>> cases = {
        {"photos.tar.gz", "photos"},
        {"photos.TGZ", "photos"},
        {"backup.tar.zst", "backup"},
        {"a.b.tar.xz", "a.b"},
        {"notes.v2.zip", "notes.v2"},
        {"old.zip.tar.bz2", "old"},
        {"set.7z", "set"},
        {".zip", ".zip"},
        {"plain", "plain"},
        {"bad\xff.tar", "bad\xff"},
    };
    // Printing the name identifies which case failed.
    for (const auto& [name, stem] : cases) EXPECT_EQ(ArchiveStem(name), stem) << name.constData();
}

TEST_P(ExtractFormats, OneItemLandsAsItIsAndSeveralInAFolderNamedAfterTheArchive) {
    const QByteArray ext = GetParam().Extension;
    const QByteArray single = Dir + "/single" + ext;
    const QByteArray several = Dir + "/photos" + ext;
    // ASSERT stops the case here if the fixture cannot be written in this format.
    ASSERT_TRUE(WriteFixtureArchive(single, GetParam().Format, OneFolder));
    ASSERT_TRUE(WriteFixtureArchive(several, GetParam().Format, SeveralItems));

    // Both archives go in one operation, and Report.Done lists them in the order given.
    TExtractRun run = Extract({single, several}, Dir);
    EXPECT_TRUE(run.Report.Succeeded()) << run.Report.Summary().toStdString();
    // single's one item lands as Dir/report, not inside a "single" folder. photos' several items
    // go into Dir/photos, named by ArchiveStem.
    EXPECT_EQ(run.Report.Created, (QList<QByteArray>{Dir + "/report", Dir + "/photos"}));
    EXPECT_EQ(run.Report.Done, (QList<QByteArray>{single, several}));
    EXPECT_EQ(ReadFile(Dir + "/report/a.txt"), "first");
    EXPECT_EQ(ReadFile(Dir + "/report/sub/b.txt"), "second");
    EXPECT_EQ(ReadFile(Dir + "/photos/a.jpg"), "A");
    EXPECT_EQ(ReadFile(Dir + "/photos/sub/c.jpg"), "C");
    EXPECT_TRUE(run.Conflicts.isEmpty());

    // Again: the new folder is numbered; the single item's name is taken and asks.
    run = Extract({several, single}, Dir, {}, Always(TConflictAnswer::KeepBoth));
    // The archive order is reversed, and Created follows it. The folder named after photos is
    // numbered without a question, while report clashes with an existing name and KeepBoth numbers
    // it.
    EXPECT_EQ(run.Report.Created, (QList<QByteArray>{Dir + "/photos (2)", Dir + "/report (2)"}));
    // Exactly one conflict: numbering the archive-named folder never asks.
    ASSERT_EQ(run.Conflicts.size(), 1);
    EXPECT_EQ(run.Conflicts[0].Target, Dir + "/report");
    // Both sides are folders, the one in the archive and the one already extracted.
    EXPECT_TRUE(run.Conflicts[0].SourceIsFolder && run.Conflicts[0].TargetIsFolder);
    // Folders the archive only implies take the time they were made: times are not compared.
    EXPECT_EQ(Snapshot(Dir + "/photos (2)", false), Snapshot(Dir + "/photos", false));
    EXPECT_EQ(Snapshot(Dir + "/report (2)", false), Snapshot(Dir + "/report", false));
    // No item with a partial name is left in Dir after the run.
    EXPECT_EQ(PartialNamesIn(Dir), QList<QByteArray>());
}

// Runs the placement test once per format. The bzip2 case uses the single-suffix form .tbz2.
INSTANTIATE_TEST_SUITE_P(EveryFormat, ExtractFormats,
                         ::testing::Values(TFormatCase{ffZip, ".zip"}, TFormatCase{ffTar, ".tar"},
                                           TFormatCase{ffTarGz, ".tar.gz"},
                                           TFormatCase{ffTarXz, ".tar.xz"},
                                           TFormatCase{ffTarZst, ".tar.zst"},
                                           TFormatCase{ffTarBz2, ".tbz2"},
                                           TFormatCase{ff7z, ".7z"}),
                         [](const auto& info) {
                             // gtest parameter names may hold only letters, digits and
                             // underscores, so the dots go. For example, ".tar.gz" gives "targz".
                             QByteArray name = info.param.Extension;
                             name.replace('.', "");
                             return name.toStdString();
                         });

TEST_F(ExtractHere, ATakenNameAsksThePasteQuestion) {
    const QByteArray archive = Dir + "/readme.tar.gz";
    ASSERT_TRUE(
        WriteFixtureArchive(archive, ffTarGz, {{TFixtureEntry::File, "readme.txt", "new"}}));
    const QByteArray taken = Dir + "/readme.txt";
    WriteFile(taken, "old");
    // Every decline below is checked against this state of Dir.
    const auto before = Snapshot(Dir);

    // Skip records the archive under Skipped and writes nothing.
    TExtractRun run = Extract({archive}, Dir, {}, Always(TConflictAnswer::Skip));
    EXPECT_EQ(run.Conflicts.size(), 1);
    EXPECT_EQ(run.Report.Skipped, QList<QByteArray>{archive});
    EXPECT_TRUE(run.Report.Created.isEmpty());
    EXPECT_EQ(Snapshot(Dir), before) << "a skip leaves the folder as it was";

    run = Extract({archive}, Dir, {}, Always(TConflictAnswer::Cancel));
    EXPECT_TRUE(run.Report.Canceled);
    EXPECT_EQ(Snapshot(Dir), before) << "a cancel leaves the folder as it was";

    // The number goes before the extension: readme.txt becomes readme (2).txt, and the old file
    // stays.
    run = Extract({archive}, Dir, {}, Always(TConflictAnswer::KeepBoth));
    EXPECT_EQ(run.Report.Created, QList<QByteArray>{Dir + "/readme (2).txt"});
    EXPECT_EQ(ReadFile(taken), "old");
    EXPECT_EQ(ReadFile(Dir + "/readme (2).txt"), "new");

    // Replace writes over readme.txt. The readme (2).txt from the run before is left as it was.
    run = Extract({archive}, Dir, {}, Always(TConflictAnswer::Replace));
    EXPECT_TRUE(run.Report.Succeeded());
    EXPECT_EQ(ReadFile(taken), "new");
    ASSERT_EQ(run.Report.Produced.size(), 1);
    // The Produced entry marks that it replaced an existing item.
    EXPECT_TRUE(run.Report.Produced[0].Replaced);
    EXPECT_EQ(PartialNamesIn(Dir), QList<QByteArray>());
}

TEST_F(ExtractHere, AFolderOntoAFolderMergesAskingAgainInside) {
    const QByteArray archive = Dir + "/report.zip";
    ASSERT_TRUE(WriteFixtureArchive(archive, ffZip,
                                    {{TFixtureEntry::File, "report/a.txt", "new a"},
                                     {TFixtureEntry::File, "report/new.txt", "added"},
                                     {TFixtureEntry::File, "report/sub/b.txt", "new b"}}));
    ::mkdir((Dir + "/report").constData(), 0755);
    ::mkdir((Dir + "/report/sub").constData(), 0755);
    WriteFile(Dir + "/report/a.txt", "old a");
    WriteFile(Dir + "/report/sub/b.txt", "old b");
    WriteFile(Dir + "/report/kept.txt", "kept");

    // The targets of the conflicts, in the order they were asked.
    QList<QByteArray> asked;
    const TExtractRun run = Extract({archive}, Dir, {}, [&](const TFileOpConflict& c) {
        asked.append(c.Target);
        // Only b.txt keeps both. Everything else, the report folder included, is replaced, and for
        // a folder onto a folder that means merging, so kept.txt survives.
        if (c.Target.endsWith("/b.txt"))
            return std::pair{TConflictAnswer::KeepBoth, false};
        return std::pair{TConflictAnswer::Replace, false};
    });
    // The folder is asked first, then the clashes inside it. new.txt and kept.txt meet no clash
    // and are never asked.
    EXPECT_EQ(asked, (QList<QByteArray>{Dir + "/report", Dir + "/report/a.txt",
                                        Dir + "/report/sub/b.txt"}));
    EXPECT_TRUE(run.Report.Succeeded()) << run.Report.Summary().toStdString();
    EXPECT_EQ(ReadFile(Dir + "/report/a.txt"), "new a");
    EXPECT_EQ(ReadFile(Dir + "/report/new.txt"), "added");
    EXPECT_EQ(ReadFile(Dir + "/report/kept.txt"), "kept");
    EXPECT_EQ(ReadFile(Dir + "/report/sub/b.txt"), "old b");
    EXPECT_EQ(ReadFile(Dir + "/report/sub/b (2).txt"), "new b");
    EXPECT_EQ(PartialNamesIn(Dir), QList<QByteArray>());
}

TEST_F(ExtractHere, AnEncryptedZipAsksOnceAndAgainAfterAWrongPassword) {
    // The same steps run for both zip encryption methods the fixture writer offers.
    for (const char* encryption : {"zipcrypt", "aes256"}) {
        SCOPED_TRACE(encryption);
        // Both passes use the same path, so the archive from the pass before is removed first.
        const QByteArray archive = Dir + "/secret.zip";
        ::unlink(archive.constData());
        ASSERT_TRUE(WriteFixtureArchive(archive, ffZip,
                                        {{TFixtureEntry::Folder, "s/", {}},
                                         {TFixtureEntry::File, "s/a.txt", "alpha"},
                                         {TFixtureEntry::File, "s/b.txt", "beta"}},
                                        "secret", encryption));
        const auto before = Snapshot(Dir);

        // Declined: nothing half-written, nothing at all.
        TExtractRun run = Extract({archive}, Dir, {std::nullopt});
        // One question, not marked as following a wrong password.
        EXPECT_EQ(run.Asked, QList<bool>{false});
        // Declining the password cancels the whole run.
        EXPECT_TRUE(run.Report.Canceled);
        EXPECT_EQ(Snapshot(Dir), before);

        // Wrong, then declined.
        run = Extract({archive}, Dir, {"wrong", std::nullopt});
        // The second question says the first answer was wrong. Declining it leaves Dir untouched.
        EXPECT_EQ(run.Asked, (QList<bool>{false, true}));
        EXPECT_EQ(Snapshot(Dir), before);

        // Right at once: asked once for both files.
        run = Extract({archive}, Dir, {"secret"});
        // One question although both files are encrypted: the accepted password serves the rest of
        // the archive.
        EXPECT_EQ(run.Asked, QList<bool>{false});
        EXPECT_TRUE(run.Report.Succeeded()) << run.Report.Summary().toStdString();
        EXPECT_EQ(ReadFile(Dir + "/s/a.txt"), "alpha");
        EXPECT_EQ(ReadFile(Dir + "/s/b.txt"), "beta");
        // Removing s keeps the next pass from meeting a conflict on it.
        RemoveAll(Dir + "/s");

        // Wrong, then right.
        run = Extract({archive}, Dir, {"wrong", "secret"});
        EXPECT_EQ(run.Asked, (QList<bool>{false, true}));
        // Created names only the top-level folder, not the files inside it.
        EXPECT_EQ(run.Report.Created, QList<QByteArray>{Dir + "/s"});
        EXPECT_EQ(ReadFile(Dir + "/s/b.txt"), "beta");
        RemoveAll(Dir + "/s");
    }
}

TEST_F(ExtractHere, EncryptionLibarchiveCannotReadIsSaidSo) {
    // sizeof minus one drops the closing NUL of each string literal.
    const QList<QPair<QByteArray, QByteArray>> archives = {
        {"content.7z", Bytes(Encrypted7z, sizeof Encrypted7z - 1)},
        {"header.7z", Bytes(EncryptedHeader7z, sizeof EncryptedHeader7z - 1)},
    };
    for (const auto& [name, data] : archives) {
        SCOPED_TRACE(name.constData());
        const QByteArray archive = Dir + '/' + name;
        WriteFile(archive, data);
        const auto before = Snapshot(Dir);
        // A password is supplied, yet Asked stays empty because the question is never raised.
        const TExtractRun run = Extract({archive}, Dir, {"secret"});
        EXPECT_TRUE(run.Asked.isEmpty()) << "no password can help";
        ASSERT_EQ(run.Report.Failed.size(), 1);
        EXPECT_EQ(run.Report.Failed[0].first, archive);
        // The reason quotes the archive's file name only, not its full path.
        EXPECT_EQ(run.Report.Failed[0].second,
                  QStringLiteral("“%1” is encrypted in a way Gridfold cannot read.")
                      .arg(QString::fromUtf8(name)));
        EXPECT_EQ(Snapshot(Dir), before);
    }
}

TEST_F(ExtractHere, HostileNamesLandNowhereOutsideTheTarget) {
    const QByteArray target = Dir + "/target";
    const QByteArray outside = Dir + "/outside";
    ::mkdir(target.constData(), 0755);
    ::mkdir(outside.constData(), 0755);
    WriteFile(outside + "/precious.txt", "mine");
    const QByteArray archive = target + "/hostile.tar";
    // Entries that climb with "..", an absolute path, a link to a folder outside with a file
    // written through it, a link to ".." with a file written through it, and a file followed by a
    // folder of the same name.
    ASSERT_TRUE(WriteFixtureArchive(archive, ffTar,
                                    {{TFixtureEntry::File, "../escaped.txt", "x"},
                                     {TFixtureEntry::File, "ok/../../escaped2.txt", "x"},
                                     {TFixtureEntry::File, "/absolute.txt", "kept inside"},
                                     {TFixtureEntry::Link, "ok/door", outside},
                                     {TFixtureEntry::File, "ok/door/precious.txt", "x"},
                                     {TFixtureEntry::Link, "up", ".."},
                                     {TFixtureEntry::File, "up/escaped3.txt", "x"},
                                     {TFixtureEntry::File, "ok/file.txt", "fine"},
                                     {TFixtureEntry::Folder, "ok/file.txt/", {}}}));
    auto before = Snapshot(Dir);

    const TExtractRun run = Extract({archive}, target);
    // Several top-level items, so they land in a folder named after the archive.
    const QByteArray landed = target + "/hostile";
    // The absolute name lands inside the new folder, without its leading slash.
    EXPECT_EQ(ReadFile(landed + "/absolute.txt"), "kept inside");
    // The later folder entry does not turn ok/file.txt into a folder or remove it.
    EXPECT_EQ(ReadFile(landed + "/ok/file.txt"), "fine");
    struct stat st {};
    ASSERT_EQ(::lstat((landed + "/ok/door").constData(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode)) << "a link lands as a link, never followed";
    ASSERT_EQ(::lstat((landed + "/up").constData(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    // What was left out is said; beside the new folder nothing changed (the target's own time
    // aside).
    bool told = false;
    // One Failed entry for the archive that mentions what was left out is enough. Other entries
    // may list more.
    for (const auto& [path, reason] : run.Report.Failed)
        told = told || (path == archive && reason.contains(QStringLiteral("left out")));
    EXPECT_TRUE(told) << run.Report.Summary().toStdString();
    auto after = Snapshot(Dir);
    // Everything under the new folder was checked above. erase returns the next iterator, so the
    // loop advances either way.
    for (auto it = after.begin(); it != after.end();)
        it = it.key().startsWith("target/hostile/") ? after.erase(it) : std::next(it);
    after.remove("target/hostile");
    // The target's own entry is dropped from both snapshots because adding hostile changes it.
    after.remove("target");
    before.remove("target");
    EXPECT_EQ(after, before);
}

TEST_F(ExtractHere, CancelLeavesNothingBehind) {
    const QByteArray archive = Dir + "/many.tar.gz";
    QList<TFixtureEntry> entries;
    // Forty files of 5000 bytes, so the cancel at the tenth comes well before the end.
    for (int i = 0; i < 40; ++i)
        entries.append(
            {TFixtureEntry::File, "many/f" + QByteArray::number(i), QByteArray(5000, 'x')});
    // A second top-level item, so the files would land in a folder named many, after the archive.
    entries.append({TFixtureEntry::File, "other.txt", "o"});
    ASSERT_TRUE(WriteFixtureArchive(archive, ffTarGz, entries));
    const auto before = Snapshot(Dir);
    int files = 0;
    const TExtractRun run =
        Extract({archive}, Dir, {}, {}, [&](TFileOperation& op, const QByteArray& source) {
            // Each source is the archive's path followed by a slash and the entry's name inside
            // it.
            EXPECT_TRUE(source.startsWith(archive + '/'));
            // Cancelling at the tenth file, with files still at 10 afterwards, shows no later file
            // was started.
            if (++files == 10)
                op.Cancel();
        });
    EXPECT_EQ(files, 10);
    EXPECT_TRUE(run.Report.Canceled);
    EXPECT_TRUE(run.Report.Created.isEmpty());
    // None of the files written before the cancel remain.
    EXPECT_EQ(Snapshot(Dir), before);
}

TEST_F(ExtractHere, ModesTimesAndLinksAsStored) {
    const QByteArray archive = Dir + "/kept.tar.xz";
    // Each entry carries a modification time in seconds and a mode, and the link carries its
    // target.
    const QList<TFixtureEntry> entries = {
        {TFixtureEntry::Folder, "kept/", {}, 1500000000, 0750},
        {TFixtureEntry::Folder, "kept/private/", {}, 1400000000, 0700},
        {TFixtureEntry::File, "kept/run.sh", "#!/bin/sh\n", 1300000000, 0755},
        {TFixtureEntry::File, "kept/private/key", "k", 1200000000, 0600},
        {TFixtureEntry::Link, "kept/latest", "run.sh", 1100000000},
    };
    ASSERT_TRUE(WriteFixtureArchive(archive, ffTarXz, entries));
    ASSERT_TRUE(Extract({archive}, Dir).Report.Succeeded());
    // Links are expected with mode 0777, as Linux reports for every symbolic link.
    const QList<std::tuple<QByteArray, mode_t, time_t>> expected = {
        {"/kept", S_IFDIR | 0750, 1500000000},
        {"/kept/private", S_IFDIR | 0700, 1400000000},
        {"/kept/run.sh", S_IFREG | 0755, 1300000000},
        {"/kept/private/key", S_IFREG | 0600, 1200000000},
        {"/kept/latest", S_IFLNK | 0777, 1100000000},
    };
    // lstat reads kept/latest itself rather than the run.sh it points to.
    for (const auto& [rel, mode, time] : expected) {
        struct stat st {};
        ASSERT_EQ(::lstat((Dir + rel).constData(), &st), 0) << rel.constData();
        EXPECT_EQ(st.st_mode, mode) << rel.constData();
        // Only whole seconds are compared, not the nanoseconds.
        EXPECT_EQ(st.st_mtim.tv_sec, time) << rel.constData();
    }
}
