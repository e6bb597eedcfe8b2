// Making archives on real folders: compress → extract round trips for every format comparing the
// trees byte for byte (names that are not UTF-8, links, modes and times included), zip's UTF-8
// mark, what cannot be stored, a cancel that leaves no partial archive, an archive made inside
// what it stores; then the Compress dialog ("… already exists", the remembered format) and undo.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QtEndian>

#include "ArchiveMakeSupport.h"
#include "shell/archive/ArchiveListing.h"
#include "shell/fileops/CompressSteps.h"
#include "shell/fileops/ExtractSteps.h"
#include "shell/fileops/UndoHistory.h"
#include "shell/ui/ArchiveActions.h"
#include "shell/ui/CompressDialog.h"
#include "shell/ui/ItemMenu.h"
#include "shell/ui/UndoRunner.h"
#include "support/FileOpTestSupport.h"
#include "support/WaitFor.h"

namespace {
// Limit, in milliseconds, for the dialog test's waits on files and on the undo state.
constexpr int WaitMs = 20000;

// Takes ownership of raw and deletes it on return. If beforeFile is given, it is hooked to
// BeforeFileCopy with the operation passed back, so a test can cancel or change the disk just
// before a file is handled. It waits up to 120 seconds for Finished, then returns the report.
TFileOpReport RunToEnd(TFileOperation* raw,
                       std::function<void(TFileOperation&, const QByteArray&)> beforeFile = {}) {
    std::unique_ptr<TFileOperation> op(raw);
    if (beforeFile)
        op->BeforeFileCopy = [raw, beforeFile](const QByteArray& s) { beforeFile(*raw, s); };
    QSignalSpy finished(raw, &TFileOperation::Finished);
    op->Start();
    EXPECT_TRUE(finished.wait(120000));
    return op->Report();
}

// Builds an operation that stores items in folder/name in the given format and runs it to the end.
TFileOpReport Compress(const QList<QByteArray>& items, const QByteArray& folder,
                       const QByteArray& name, TArchiveFormat format,
                       std::function<void(TFileOperation&, const QByteArray&)> beforeFile = {}) {
    return RunToEnd(NewCompressOperation(items, folder, name, format), beforeFile);
}

// Extracts one archive into folder and runs it to the end.
TFileOpReport ExtractAll(const QByteArray& archive, const QByteArray& folder) {
    return RunToEnd(NewExtractOperation({archive}, folder));
}

// Sets both access and modification times to seconds. AT_SYMLINK_NOFOLLOW gives a link its own
// times rather than its target's, which the dangling link needs.
void SetTime(const QByteArray& path, time_t seconds) {
    const timespec times[2] = {{seconds, 0}, {seconds, 0}};
    ::utimensat(AT_FDCWD, path.constData(), times, AT_SYMLINK_NOFOLLOW);
}

// A tree with what a round trip must keep: nested folders with their modes, an executable, an
// empty file, names that are UTF-8 and names that are not, a link inside, a dangling absolute
// link, a link whose target is not UTF-8, a long name deep down, and times on all of it.
const QByteArray NotUtf8 = "bad \xe9\xff name";
void MakeTree(const QByteArray& root) {
    ::mkdir(root.constData(), 0755);
    ::mkdir((root + "/sub").constData(), 0750);
    ::mkdir((root + "/sub/deeper").constData(), 0700);
    WriteFile(root + "/a.txt", "alpha");
    WriteFile(root + "/run.sh", "#!/bin/sh\n", 0755);
    WriteFile(root + "/sub/b.bin", QByteArray(300000, 'b') + QByteArray(1000, '\0'), 0640);
    WriteFile(root + "/sub/deeper/empty", QByteArray());
    WriteFile(root + "/caf\xc3\xa9.txt", "utf-8");
    WriteFile(root + '/' + NotUtf8, "latin1", 0600);
    const QByteArray longName = QByteArray(120, 'n') + ".txt";
    WriteFile(root + "/sub/deeper/" + longName, "long");
    ::symlink("sub/b.bin", (root + "/link").constData());
    ::symlink("/nonexistent/target", (root + "/dangling").constData());
    ::symlink("to \xfe", (root + "/odd link").constData());
    // Each path gets its own time, 1000 seconds past the previous one, starting at 1000001000 for
    // a.txt, so a time swapped between entries would show.
    time_t t = 1000000000;
    for (const char* rel : {"/a.txt", "/run.sh", "/sub/b.bin", "/sub/deeper/empty",
                            "/caf\xc3\xa9.txt", "/link", "/dangling", "/odd link"})
        SetTime(root + rel, t += 1000);
    SetTime(root + '/' + NotUtf8, t += 1000);
    SetTime(root + "/sub/deeper/" + longName, t += 1000);
    // Folders get their times last, after every entry in them is created, because creating an
    // entry in a folder changes that folder's mtime.
    SetTime(root + "/sub/deeper", t += 1000);
    SetTime(root + "/sub", t += 1000);
    SetTime(root, t += 1000);
}

struct TFormatCase {
    TArchiveFormat Format;
    const char* Name;
};

// Each test works in its own temporary folder, and Dir is that folder's path.
class CompressTest : public ::testing::Test {
protected:
    TByteTempDir Temp;
    QByteArray Dir = Temp.Path();
};
class CompressFormats : public CompressTest, public ::testing::WithParamInterface<TFormatCase> {};

// The flags and names of a zip's central directory, as stored.
QList<QPair<quint16, QByteArray>> ZipNames(const QByteArray& zip) {
    const QByteArray data = ReadFile(zip);
    QList<QPair<quint16, QByteArray>> names;
    // Walks each central-directory record by its signature. A record needs its 46-byte fixed part
    // inside the data; the flags sit at offset 8, the name length at offset 28, and the name
    // follows the fixed part.
    for (qsizetype at = data.indexOf("PK\x01\x02"); at >= 0 && at + 46 <= data.size();
         at = data.indexOf("PK\x01\x02", at + 4)) {
        const auto* p = reinterpret_cast<const uchar*>(data.constData() + at);
        const quint16 flags = qFromLittleEndian<quint16>(p + 8);
        const quint16 length = qFromLittleEndian<quint16>(p + 28);
        names.append({flags, data.mid(at + 46, length)});
    }
    return names;
}
}  // namespace

TEST_P(CompressFormats, ARoundTripKeepsTheTreeByteForByte) {
    const TArchiveFormat format = GetParam().Format;
    const QByteArray tree = Dir + "/tree";
    MakeTree(tree);
    const QByteArray out = Dir + "/out";
    ::mkdir(out.constData(), 0755);
    // The archive is named "tree" plus the format's own extension.
    const QByteArray name = "tree" + ArchiveFormatExtension(format);

    const TFileOpReport made = Compress({tree}, out, name, format);
    EXPECT_EQ(made.Created, QList<QByteArray>{out + '/' + name});
    // After a finished compress, no name marked as partial remains in the output folder.
    EXPECT_EQ(PartialNamesIn(out), QList<QByteArray>());
    auto expected = Snapshot(tree);
    if (format == TArchiveFormat::SevenZip) {
        // UTF-16 names: the one that is not UTF-8 is left out, and that is said.
        ASSERT_EQ(made.Failed.size(), 1) << made.Summary().toStdString();
        EXPECT_EQ(made.Failed[0].first, tree + '/' + NotUtf8);
        expected.remove(NotUtf8);
    } else {
        EXPECT_TRUE(made.Succeeded()) << made.Summary().toStdString();
        EXPECT_EQ(made.Done, QList<QByteArray>{tree});
    }
    const QByteArray back = Dir + "/back";
    ::mkdir(back.constData(), 0755);
    // An archive holding one folder extracts to just that folder, "tree", inside back.
    const TFileOpReport extracted = ExtractAll(out + '/' + name, back);
    EXPECT_TRUE(extracted.Succeeded()) << extracted.Summary().toStdString();
    EXPECT_EQ(extracted.Created, QList<QByteArray>{back + "/tree"});
    EXPECT_EQ(Snapshot(back + "/tree"), expected);
    // Snapshot compares the entries below the tree, and here the root folder's own mode and mtime
    // are checked with lstat.
    struct stat original {
    }, returned{};
    ASSERT_EQ(::lstat(tree.constData(), &original), 0);
    ASSERT_EQ(::lstat((back + "/tree").constData(), &returned), 0);
    EXPECT_EQ(returned.st_mode, original.st_mode);
    EXPECT_EQ(returned.st_mtim.tv_sec, original.st_mtim.tv_sec);
}

// Several top-level items in one archive come back in a single folder named after the archive
// without its extension, "both".
TEST_P(CompressFormats, SeveralItemsComeBackInAFolderNamedAfterTheArchive) {
    const TArchiveFormat format = GetParam().Format;
    const QByteArray tree = Dir + "/tree";
    MakeTree(tree);
    const QByteArray name = QByteArray("both") + ArchiveFormatExtension(format);
    const TFileOpReport made =
        Compress({tree + "/a.txt", tree + "/sub", tree + "/link"}, Dir, name, format);
    EXPECT_TRUE(made.Succeeded()) << made.Summary().toStdString();
    const QByteArray back = Dir + "/back";
    ::mkdir(back.constData(), 0755);
    EXPECT_EQ(ExtractAll(Dir + '/' + name, back).Created, QList<QByteArray>{back + "/both"});
    auto expected = Snapshot(tree);
    // Keeps only what was stored: a.txt, link and every entry whose relative path starts with
    // "sub".
    for (auto it = expected.begin(); it != expected.end();)
        it = it.key() == "a.txt" || it.key() == "link" || it.key().startsWith("sub")
                 ? std::next(it)
                 : expected.erase(it);
    auto arrived = Snapshot(back + "/both");
    EXPECT_EQ(arrived, expected);
}

// The lambda names each instance by its Name field, so failures read as ending in zip, targz and
// so on.
INSTANTIATE_TEST_SUITE_P(EveryFormat, CompressFormats,
                         ::testing::Values(TFormatCase{TArchiveFormat::Zip, "zip"},
                                           TFormatCase{TArchiveFormat::TarGz, "targz"},
                                           TFormatCase{TArchiveFormat::TarXz, "tarxz"},
                                           TFormatCase{TArchiveFormat::TarZst, "tarzst"},
                                           TFormatCase{TArchiveFormat::SevenZip, "sevenzip"}),
                         [](const auto& info) { return std::string(info.param.Name); });

// Bit 0x0800 of a zip entry's general-purpose flags marks its name as UTF-8. Only the name
// containing multibyte UTF-8 should carry it; the ASCII names, the folder entry and the name that
// is not valid UTF-8 should not.
TEST_F(CompressTest, AZipMarksOnlyUtf8NamesAsUtf8) {
    const QByteArray tree = Dir + "/names";
    ::mkdir(tree.constData(), 0755);
    WriteFile(tree + "/ascii.txt", "a");
    WriteFile(tree + "/caf\xc3\xa9.txt", "b");
    WriteFile(tree + "/bad\xe9\xff.txt", "c");
    ASSERT_TRUE(Compress({tree}, Dir, "names.zip", TArchiveFormat::Zip).Succeeded());
    QMap<QByteArray, bool> marked;
    for (const auto& [flags, name] : ZipNames(Dir + "/names.zip"))
        marked.insert(name, (flags & 0x0800) != 0);
    const QMap<QByteArray, bool> expected = {{"names/", false},
                                             {"names/ascii.txt", false},
                                             {"names/bad\xe9\xff.txt", false},
                                             {"names/caf\xc3\xa9.txt", true}};
    EXPECT_EQ(marked, expected);
}

// A fifo and a file with mode 0000 cannot be read into an archive. They must be reported as
// failures while the readable file is still stored.
TEST_F(CompressTest, WhatCannotBeStoredIsSaidAndTheRestStored) {
    const QByteArray tree = Dir + "/mixed";
    ::mkdir(tree.constData(), 0755);
    WriteFile(tree + "/kept.txt", "kept");
    ASSERT_EQ(::mkfifo((tree + "/pipe").constData(), 0600), 0);
    WriteFile(tree + "/locked.txt", "secret", 0000);
    const TFileOpReport made = Compress({tree}, Dir, "mixed.tar.gz", TArchiveFormat::TarGz);
    QStringList failed;
    for (const auto& [path, reason] : made.Failed) failed << QString::fromUtf8(BaseName(path));
    failed.sort();
    if (::geteuid() == 0)  // root reads anything
        EXPECT_EQ(failed, QStringList{"pipe"});
    else
        EXPECT_EQ(failed, (QStringList{"locked.txt", "pipe"}));
    EXPECT_TRUE(made.Done.isEmpty()) << "the folder was not stored whole";
    ASSERT_EQ(made.Created, QList<QByteArray>{Dir + "/mixed.tar.gz"});
    const TArchiveListing listing = ListArchive(Dir + "/mixed.tar.gz");
    // Find returns an index, so a value above zero shows kept.txt is listed, while the pipe has no
    // entry.
    EXPECT_GT(listing.Find("mixed/kept.txt"), 0);
    EXPECT_EQ(listing.Find("mixed/pipe"), -1);

    // Nothing at all to store: no archive.
    const TFileOpReport none = Compress({tree + "/pipe"}, Dir, "none.zip", TArchiveFormat::Zip);
    EXPECT_FALSE(none.Succeeded());
    EXPECT_TRUE(none.Created.isEmpty());
    // With nothing to store, neither an archive nor a partial file stays on disk.
    EXPECT_FALSE(Exists(Dir + "/none.zip"));
    EXPECT_EQ(PartialNamesIn(Dir), QList<QByteArray>());
}

// 50 files of 20000 bytes each, so a cancel at the 20th file lands in the middle of writing the
// archive.
TEST_F(CompressTest, CancelLeavesNoPartialArchive) {
    const QByteArray tree = Dir + "/many";
    ::mkdir(tree.constData(), 0755);
    for (int i = 0; i < 50; ++i)
        WriteFile(tree + "/f" + QByteArray::number(i), QByteArray(20000, char('a' + i % 26)));
    for (const TArchiveFormat format :
         {TArchiveFormat::Zip, TArchiveFormat::TarXz, TArchiveFormat::SevenZip}) {
        const QByteArray name = "many" + ArchiveFormatExtension(format);
        int seen = 0;
        const TFileOpReport made =
            Compress({tree}, Dir, name, format, [&](TFileOperation& op, const QByteArray&) {
                // The hook counts files and cancels at the 20th; seen staying at 20 shows no
                // further file was started after the cancel.
                if (++seen == 20)
                    op.Cancel();
            });
        EXPECT_EQ(seen, 20) << name.constData();
        EXPECT_TRUE(made.Canceled);
        // A cancelled compress creates nothing and leaves neither the named archive nor any
        // partial name in Dir.
        EXPECT_TRUE(made.Created.isEmpty());
        EXPECT_FALSE(Exists(Dir + '/' + name));
        EXPECT_EQ(PartialNamesIn(Dir), QList<QByteArray>()) << name.constData();
    }
}

// The archive is written into the folder it stores. The listing has 2 entries, self and
// self/a.txt, so neither the archive nor its partial form went into itself.
TEST_F(CompressTest, AnArchiveMadeInsideWhatItStoresHoldsNotItself) {
    const QByteArray tree = Dir + "/self";
    ::mkdir(tree.constData(), 0755);
    WriteFile(tree + "/a.txt", QByteArray(100000, 'a'));
    const TFileOpReport made = Compress({tree}, tree, "self.zip", TArchiveFormat::Zip);
    EXPECT_TRUE(made.Succeeded()) << made.Summary().toStdString();
    const TArchiveListing listing = ListArchive(tree + "/self.zip");
    ASSERT_TRUE(listing.Ok());
    EXPECT_GT(listing.Find("self/a.txt"), 0);
    EXPECT_EQ(listing.Count(), 2) << "the folder and its file, no partial archive";
}

// When the first file is reached, another writer creates a.zip. The finished archive then goes to
// "a (2).zip", and the other file keeps its contents.
TEST_F(CompressTest, ANameTakenMeanwhileIsNotTakenFromItsOwner) {
    WriteFile(Dir + "/a.txt", "a");
    int files = 0;
    const TFileOpReport made = Compress({Dir + "/a.txt"}, Dir, "a.zip", TArchiveFormat::Zip,
                                        [&](TFileOperation&, const QByteArray&) {
                                            if (++files == 1)
                                                WriteFile(Dir + "/a.zip", "someone else's");
                                        });
    EXPECT_EQ(made.Created, QList<QByteArray>{Dir + "/a (2).zip"});
    EXPECT_EQ(ReadFile(Dir + "/a.zip"), "someone else's");
}

// One file loses only its last extension (photos.tar.gz gives photos.tar), a name starting with a
// dot is kept whole, and a folder keeps its full name. Several items take the pane folder's name,
// or "Archive" when that folder is the root, and bytes that are not UTF-8 are kept.
TEST(CompressDefaultName, FileFolderOrThePanesFolder) {
    EXPECT_EQ(TCompressDialog::DefaultName({"/d/report.pdf"}, {false}, "/d"), "report");
    EXPECT_EQ(TCompressDialog::DefaultName({"/d/photos.tar.gz"}, {false}, "/d"), "photos.tar");
    EXPECT_EQ(TCompressDialog::DefaultName({"/d/.bashrc"}, {false}, "/d"), ".bashrc");
    EXPECT_EQ(TCompressDialog::DefaultName({"/d/my.folder"}, {true}, "/d"), "my.folder");
    EXPECT_EQ(TCompressDialog::DefaultName({"/d/a", "/d/b"}, {false, true}, "/d/Holiday"),
              "Holiday");
    EXPECT_EQ(TCompressDialog::DefaultName({"/a", "/b"}, {false, false}, "/"), "Archive");
    EXPECT_EQ(TCompressDialog::DefaultName({"/d/x\xff.txt"}, {false}, "/d"), "x\xff");
}

// The dialog from the item menu, used as a user would.
class CompressFromMenu : public CompressTest {
protected:
    // The undo history is one shared instance, so it is cleared before and after each test.
    // photo.zip is written so that the name the dialog offers first is already taken.
    void SetUp() override {
        TUndoHistory::Instance()->Clear();
        Parent = std::make_unique<QWidget>();
        WriteFile(Dir + "/photo.jpg", QByteArray(5000, 'p'));
        WriteFile(Dir + "/photo.zip", "taken");
    }
    // Closes every visible top-level window other than Parent, such as the dialog, before Parent
    // is destroyed.
    void TearDown() override {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w != Parent.get() && w->isVisible())
                w->close();
        Parent.reset();
        TUndoHistory::Instance()->Clear();
    }
    // Builds the item menu as a pane would, finds the Compress action by object name and triggers
    // it. The dialog opens as a child of Parent, which is how it is found; if the action is
    // missing, nullptr is returned.
    TCompressDialog* OpenDialog(const QList<QByteArray>& paths) {
        TItemMenuContext context;
        context.Pane = Parent.get();
        context.Paths = paths;
        context.Folder = Dir;
        std::unique_ptr<QMenu> menu(BuildItemMenu(context));
        QAction* compress = menu->findChild<QAction*>(QStringLiteral("Compress"));
        EXPECT_NE(compress, nullptr);
        EXPECT_EQ(compress ? compress->text() : QString(), QStringLiteral("Compress…"));
        if (!compress)
            return nullptr;
        compress->trigger();
        TCompressDialog* dialog = Parent->findChild<TCompressDialog*>();
        EXPECT_TRUE(dialog && dialog->isVisible());
        return dialog;
    }
    // Reads the text of the dialog's label with the given object name.
    static QString Text(QWidget* dialog, const char* name) {
        return dialog->findChild<QLabel*>(QString::fromLatin1(name))->text();
    }

    std::unique_ptr<QWidget> Parent;
};

TEST_F(CompressFromMenu, ATakenNameIsSaidTheFormatRememberedAndUndoTrashesTheArchive) {
    TCompressDialog* dialog = OpenDialog({Dir + "/photo.jpg"});
    ASSERT_NE(dialog, nullptr);
    auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("ArchiveName"));
    auto* format = dialog->findChild<QComboBox*>(QStringLiteral("ArchiveFormat"));
    auto* ok = dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok);
    EXPECT_EQ(name->text(), QStringLiteral("photo"));
    EXPECT_EQ(format->currentText(), QStringLiteral(".zip"));
    QStringList formats;
    for (int i = 0; i < format->count(); ++i) formats << format->itemText(i);
    EXPECT_EQ(formats, QStringList({".zip", ".tar.gz", ".tar.xz", ".tar.zst", ".7z"}));
    // "photo.zip" is taken: said, and Compress waits.
    EXPECT_EQ(Text(dialog, "Note"), QStringLiteral("“photo.zip” already exists."));
    // While the name is taken, OK is disabled and Return leaves the dialog open.
    EXPECT_FALSE(ok->isEnabled());
    QTest::keyClick(name, Qt::Key_Return);
    EXPECT_TRUE(dialog->isVisible());
    // Switching to .tar.zst frees the name, which clears the note and enables OK; Return then
    // starts the compress.
    format->setCurrentIndex(format->findText(QStringLiteral(".tar.zst")));
    EXPECT_TRUE(Text(dialog, "Note").isEmpty());
    ASSERT_TRUE(ok->isEnabled());
    QTest::keyClick(name, Qt::Key_Return);
    const QByteArray made = Dir + "/photo.tar.zst";
    // The compress runs on its own, so the test waits for the archive to appear and for an undo
    // step labelled Compress.
    ASSERT_TRUE(WaitFor([&] { return Exists(made); }, WaitMs));
    ASSERT_TRUE(WaitFor([] { return TUndoHistory::Instance()->CanUndo(); }, WaitMs));
    EXPECT_EQ(TUndoHistory::Instance()->UndoLabel(), QStringLiteral("Compress"));
    EXPECT_EQ(PartialNamesIn(Dir), QList<QByteArray>());
    const TArchiveListing listing = ListArchive(made);
    EXPECT_GT(listing.Find("photo.jpg"), 0);

    // The next dialog offers the format chosen last.
    dialog = OpenDialog({Dir + "/photo.jpg", Dir + "/photo.zip"});
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->findChild<QComboBox*>(QStringLiteral("ArchiveFormat"))->currentText(),
              QStringLiteral(".tar.zst"));
    // With two items, the offered name is the base name of the pane's folder.
    EXPECT_EQ(dialog->findChild<QLineEdit*>(QStringLiteral("ArchiveName"))->text(),
              QString::fromUtf8(BaseName(Dir)));
    dialog->reject();

    // Undo is started through TUndoRun and must return non-null. Once nothing is running, the
    // archive is gone and the source photo remains.
    ASSERT_NE(TUndoRun::Undo(Parent.get()), nullptr);
    ASSERT_TRUE(WaitFor([] { return !TUndoRun::Running(); }, WaitMs));
    EXPECT_FALSE(Exists(made)) << "undo moved it to the trash";
    EXPECT_TRUE(Exists(Dir + "/photo.jpg"));
}
