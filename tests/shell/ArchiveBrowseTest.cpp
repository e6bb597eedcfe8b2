// Archives browsed as folders in a pane: identifiers of items inside an archive, browsing into an
// archive and its sub-folders and out again, opening a file from inside (extracted to the private
// temporary folder, opened by a fake application registered under a private XDG tree, so no real
// application starts), a damaged archive's inline message, and the read-only refusals.
#include <QDir>
#include <QDirIterator>
#include <QSignalSpy>

#include "ArchiveFixture.h"
#include "FakeOpener.h"
#include "PaneFixture.h"
#include "shell/archive/ArchiveExtractor.h"
#include "shell/archive/ArchiveListing.h"
#include "shell/archive/ArchiveOpen.h"
#include "support/PaneMoves.h"
#include "support/Printers.h"
#include "toolkit/base/Exceptions.h"
#include "toolkit/base/FileNameCodec.h"

namespace {
// SetUp removes Root + "/opened" before each pane test, so no earlier test's openings are left
// there.
const QString Root = FakeOpenerRoot();

// Only docs has its own folder entry; docs/sub exists only through the path of deep.bin, yet it is
// listed as a folder. "top words\n" is 10 bytes, the size the model test expects. Every entry
// carries the same modification time in seconds since the epoch.
const QList<TFixtureEntry> Entries = {
    {TFixtureEntry::File, "top.txt", "top words\n", 1600000000},
    {TFixtureEntry::Folder, "docs/", {}, 1600000000},
    {TFixtureEntry::File, "docs/inner.txt", "inner words\n", 1600000000},
    {TFixtureEntry::File, "docs/sub/deep.bin", QByteArray(3000, 'd'), 1600000000},
};

// One raw item of an identifier as these tests build it: a single kind byte, then the payload
// bytes unchanged.
QByteArray Item(char kind, const QByteArray& payload) {
    return QByteArray(1, kind) + payload;
}

// Starts from the absolute identifier of the archive file itself and appends one 'a' item per
// inner name. Each name becomes its own item, so a nested path is passed as separate names rather
// than one name with slashes.
TItemIdList ArchiveItemId(const QByteArray& archive, const QList<QByteArray>& inner) {
    TItemIdList id = TNamespace::FromPath(archive)->AbsolutePIDL();
    for (const QByteArray& name : inner) id = id.Appended(Item('a', name));
    return id;
}
}  // namespace

// --- Identifiers of items inside an archive.

TEST(ArchiveItemIdTest, RoundTripsAndNamesTheArchivePathAndInnerPath) {
    TTempDir temp;
    // The space in the archive's name is part of what must survive the trip through identifiers
    // and paths.
    const QByteArray zip = QFile::encodeName(temp.FilePath("a b.zip"));
    ASSERT_TRUE(WriteFixtureArchive(zip, ffZip, Entries));
    const QByteArray odd("caf\xe9\nname", 9);  // not UTF-8, with a newline
    const TItemIdList id = ArchiveItemId(zip, {"docs", odd});
    // Serializing and reading back gives an equal identifier, including the name that is not UTF-8
    // and holds a newline.
    EXPECT_EQ(TItemIdList::FromBytes(id.ToBytes()), id);

    TNamespace inner(id);
    // The parsing name is the archive path and the inner names joined with '/', decoded as a file
    // name. Re-encoding it on the next line gives back the exact bytes, so the decoding loses
    // nothing.
    EXPECT_EQ(inner.GetNameForParsing(), DecodeFileName(zip + "/docs/" + odd));
    EXPECT_EQ(EncodeFileName(inner.GetNameForParsing()), zip + "/docs/" + odd);
    EXPECT_FALSE(inner.FileSystem());
    EXPECT_TRUE(inner.InArchive());
    // The joined path names no real directory on disk, although it starts with a real file's path.
    EXPECT_FALSE(DirExistsW(inner.GetNameForParsing()));
    EXPECT_EQ(inner.GetNameInFolder(), QFile::decodeName(odd));
    // The raw bytes travel in the identifier, whatever the display makes of them.
    ASSERT_TRUE(ArchiveOfPIDL(id));
    EXPECT_EQ(ArchiveOfPIDL(id)->ArchiveFile, zip);
    EXPECT_EQ(ArchiveOfPIDL(id)->InnerPath, "docs/" + odd);

    // Up goes through the archive's folders to the archive, browsed as a folder, then out of it.
    const auto docs = inner.Parent();
    EXPECT_EQ(docs->GetNameForParsing(), QFile::decodeName(zip + "/docs"));
    EXPECT_TRUE(docs->Folder());
    // Second step up: the archive file itself. It is a folder for browsing but not InArchive, and
    // no directory exists at its path. Its parent is the real temporary folder.
    const auto top = docs->Parent();
    EXPECT_EQ(top->GetNameForParsing(), QFile::decodeName(zip));
    EXPECT_TRUE(top->Folder());
    EXPECT_FALSE(top->InArchive());
    EXPECT_FALSE(DirExistsW(top->GetNameForParsing()));
    EXPECT_EQ(top->Parent()->GetNameForParsing(), temp.Path());
}

TEST(ArchiveItemIdTest, HostileIdentifiersAreRejected) {
    // The archive file need not exist: only the shape of the identifier is checked.
    const TItemIdList archive = TNamespace::FromPath("/tmp/x.zip")->AbsolutePIDL();
    struct TCase {
        const char* What;
        QList<QByteArray> Items;
    };
    const TCase cases[] = {
        {"parent name inside the archive", {Item('a', "..")}},
        {"dot name inside the archive", {Item('a', ".")}},
        {"a slash climbing inside one item", {Item('a', "docs/../../etc")}},
        {"an empty entry name", {Item('a', "")}},
        {"a NUL in an entry name", {Item('a', QByteArray("a\0b", 3))}},
        {"a plain name below an archive entry", {Item('a', "docs"), Item('f', "x")}},
    };
    // Each bad case is appended to a valid archive identifier. It must fail both ways: reading its
    // serialized bytes throws EReadError, and ArchiveOfPIDL finds no archive in it.
    for (const TCase& c : cases) {
        TItemIdList id = archive;
        id.Items.append(c.Items);
        EXPECT_THROW(TItemIdList::FromBytes(id.ToBytes()), EReadError) << c.What;
        EXPECT_FALSE(ArchiveOfPIDL(id)) << c.What;
    }
    // An archive entry needs the archive's file item before it.
    TItemIdList loose;
    // An 'a' item after a 'c' item rather than after the archive's file item is refused when read.
    loose.Items = {Item('c', ""), Item('a', "docs")};
    EXPECT_THROW(TItemIdList::FromBytes(loose.ToBytes()), EReadError);
    // At the start it is an entry relative to its archive folder (as a selection stores it): it
    // reads, but on its own it names no archive and no path.
    TItemIdList first;
    first.Items = {Item('a', "docs")};
    // An 'a' item at the very start reads back unchanged, but ArchiveOfPIDL and PathOfPIDL give
    // nothing for it.
    EXPECT_EQ(TItemIdList::FromBytes(first.ToBytes()), first);
    EXPECT_FALSE(ArchiveOfPIDL(first));
    EXPECT_TRUE(PathOfPIDL(first).isEmpty());
}

// --- The folder model over an archive of each format.

class TArchiveModelTest : public ::testing::TestWithParam<std::pair<TFixtureFormat, const char*>> {
};

TEST_P(TArchiveModelTest, ListsTheTopAndAnInnerFolder) {
    TTempDir temp;
    const QByteArray archive =
        QFile::encodeName(temp.FilePath(QString::fromLatin1(GetParam().second)));
    ASSERT_TRUE(WriteFixtureArchive(archive, GetParam().first, Entries));
    TFolderModel model;
    // The spy exists before SetFolder, so a finish signal sent during SetFolder is still counted.
    // The lambda returns false after 10000 ms without one, so the ASSERT around it stops the test.
    auto listed = [&model](const TItemIdList& folder) {
        QSignalSpy finished(&model, &TFolderModel::ListingFinished);
        model.SetFolder(folder);
        return QTest::qWaitFor([&] { return finished.count() > 0; }, 10000);
    };
    ASSERT_TRUE(listed(TNamespace::FromPath(archive)->AbsolutePIDL()));
    EXPECT_TRUE(model.ErrorText().isEmpty()) << model.ErrorText().toStdString();
    EXPECT_TRUE(model.InArchive());
    EXPECT_EQ(model.ColumnCaptions(), QStringList({"Name", "Size", "Type", "Date Modified"}));
    // Top level: docs, then top.txt. deep.bin and inner.txt belong to deeper levels and are not
    // counted here.
    ASSERT_EQ(model.Count(), 2);
    // Folders first, as everywhere.
    EXPECT_EQ(model.RawName(model.Node(0)), "docs");
    EXPECT_TRUE(model.IsFolder(model.Node(0)));
    TVirtualNode* top = model.Node(1);
    EXPECT_EQ(model.RawName(top), "top.txt");
    EXPECT_EQ(model.Size(top), 10);
    EXPECT_EQ(model.Modified(top).toSecsSinceEpoch(), 1600000000);
    EXPECT_EQ(model.MimeType(top), QStringLiteral("text/plain"));
    // Archive entries have no file system path; they are reached through ArchiveEntryOf, whose
    // inner path is relative to the archive.
    EXPECT_TRUE(model.FileSystemPath(top).isEmpty());
    EXPECT_EQ(model.ArchiveEntryOf(top)->InnerPath, "top.txt");
    EXPECT_EQ(model.FindByPIDL(model.AbsolutePIDL(top)), top);
    // A rename is refused with a message mentioning read-only. The next check shows the node keeps
    // its old name.
    EXPECT_NE(model.RenameRefusal(top, "renamed.txt").indexOf("read-only"), -1);
    EXPECT_EQ(model.RawName(model.Node(1)), "top.txt");

    // Lists docs by the identifier of its own node. sub shows up as a folder, first, although the
    // archive has no entry of its own for it.
    ASSERT_TRUE(listed(model.AbsolutePIDL(model.Node(0))));
    EXPECT_TRUE(model.ErrorText().isEmpty()) << model.ErrorText().toStdString();
    ASSERT_EQ(model.Count(), 2);
    EXPECT_EQ(model.RawName(model.Node(0)), "sub");
    EXPECT_EQ(model.RawName(model.Node(1)), "inner.txt");
    EXPECT_EQ(model.ArchiveEntryOf(model.Node(1))->InnerPath, "docs/inner.txt");
    EXPECT_EQ(model.FindByPath(QFile::decodeName(archive + "/docs/inner.txt")), model.Node(1));
    // An empty string from CheckInvariants means the model found nothing inconsistent after both
    // listings.
    EXPECT_EQ(model.CheckInvariants(), QString());
}

// Each format is paired with a file name of the matching extension. The fixture writes the format
// from the pair's first member.
INSTANTIATE_TEST_SUITE_P(Formats, TArchiveModelTest,
                         ::testing::Values(std::pair{ffZip, "a.zip"}, std::pair{ffTar, "a.tar"},
                                           std::pair{ffTarGz, "a.tar.gz"},
                                           std::pair{ffTarXz, "a.tar.xz"},
                                           std::pair{ffTarZst, "a.tar.zst"},
                                           std::pair{ff7z, "a.7z"}));

TEST(ArchiveModelTest, FolderNamedLikeAnArchiveIsAFolder) {
    TTempDir temp;
    // MakeFile creates real.zip as a directory holding plain.txt. The name alone must not make the
    // model treat it as an archive.
    temp.MakeFile("real.zip/plain.txt", "x");
    TFolderModel model;
    QSignalSpy finished(&model, &TFolderModel::ListingFinished);
    model.SetFolder(
        TNamespace::FromPath(QFile::encodeName(temp.FilePath("real.zip")))->AbsolutePIDL());
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished.count() > 0; }, 10000));
    EXPECT_FALSE(model.InArchive());
    ASSERT_EQ(model.Count(), 1);
    // A real folder's items keep their file system paths, unlike archive entries.
    EXPECT_EQ(model.FileSystemPath(model.Node(0)),
              QFile::encodeName(temp.FilePath("real.zip/plain.txt")));
}

// --- The pane.

class TArchiveBrowseTest : public TPaneFixture {
protected:
    void SetUp() override {
        TPaneFixture::SetUp();
        QFile::remove(Root + "/opened");
        // Every root change is recorded by its target's parsing name. It is allowed unless
        // RefuseChanges is set.
        Pane->OnRootChanging = [this](TVirtualExplorerListviewEx*, TRootFolder, const TNamespace*,
                                      const TNamespace* to, bool& allow) {
            Changes << to->GetNameForParsing();
            allow = !RefuseChanges;
        };
    }
    // Executes the named item of the pane's folder and waits for the next listing.
    bool ExecuteAndWait(const QString& name) {
        // Returns false, without executing anything, when no item of that name is listed.
        PVirtualNode node = NodeNamed(name);
        if (!node)
            return false;
        // As in the model test, the spy is made before the action so a quick listing is not
        // missed.
        QSignalSpy listed(Pane, &TVirtualExplorerListviewEx::ListingFinished);
        Pane->ExecuteNode(node);
        return WaitListed(listed);
    }
    bool UpAndWait() {
        QSignalSpy listed(Pane, &TVirtualExplorerListviewEx::ListingFinished);
        // Waits first for the pane to finish moving up, then for the listing of the folder it
        // moved to.
        Pane->BrowseToPrevLevel();
        WaitMoved(Pane);
        return WaitListed(listed);
    }
    PVirtualNode NodeNamed(const QString& name) const {
        // Walks the pane's nodes in display order and returns the first whose name matches.
        for (PVirtualNode n = Pane->GetFirst(); n; n = Pane->GetNext(n))
            if (NameOf(n) == name)
                return n;
        return nullptr;
    }
    QStringList Names() const {
        QStringList names;
        for (PVirtualNode n = Pane->GetFirst(); n; n = Pane->GetNext(n)) names << NameOf(n);
        return names;
    }
    QStringList Changes;
    bool RefuseChanges = false;
};

TEST_F(TArchiveBrowseTest, BrowsesIntoAZipItsSubFoldersAndOutAgain) {
    const QString zip = Temp.FilePath("a.zip");
    ASSERT_TRUE(WriteFixtureArchive(QFile::encodeName(zip), ffZip, Entries));
    ASSERT_TRUE(Open(Temp.Path()));
    // Cleared after Open so only the changes made by browsing are counted.
    Changes.clear();

    ASSERT_TRUE(ExecuteAndWait("a.zip"));
    EXPECT_EQ(FolderPath(), zip);
    // Entering the archive is one root change, reported with the archive's own path.
    EXPECT_EQ(Changes, QStringList{zip});
    EXPECT_TRUE(Pane->RootFolderNamespace()->Folder());
    EXPECT_EQ(Names(), QStringList({"docs", "top.txt"}));
    EXPECT_TRUE(Pane->MessageText().isEmpty()) << Pane->MessageText().toStdString();

    ASSERT_TRUE(ExecuteAndWait("docs"));
    EXPECT_EQ(FolderPath(), zip + "/docs");
    EXPECT_FALSE(DirExistsW(FolderPath()));
    EXPECT_EQ(Names(), QStringList({"sub", "inner.txt"}));
    ASSERT_TRUE(ExecuteAndWait("sub"));
    EXPECT_EQ(FolderPath(), zip + "/docs/sub");
    EXPECT_EQ(Names(), QStringList({"deep.bin"}));

    ASSERT_TRUE(UpAndWait());
    EXPECT_EQ(FolderPath(), zip + "/docs");
    ASSERT_TRUE(UpAndWait());
    EXPECT_EQ(FolderPath(), zip);
    EXPECT_EQ(Names(), QStringList({"docs", "top.txt"}));
    ASSERT_TRUE(UpAndWait());
    EXPECT_EQ(FolderPath(), Temp.Path());
    // Six root changes: three going in, one for each level, and three coming back out.
    EXPECT_EQ(Changes.size(), 6);
    // Coming out, the archive is the focused item.
    ASSERT_TRUE(WaitFor([&] { return SelectedNames() == QStringList{"a.zip"}; }))
        << SelectedNames().join(',').toStdString();
}

TEST_F(TArchiveBrowseTest, RefusedRootChangeStaysOutside) {
    ASSERT_TRUE(
        WriteFixtureArchive(QFile::encodeName(Temp.FilePath("a.tar.gz")), ffTarGz, Entries));
    ASSERT_TRUE(Open(Temp.Path()));
    // Set before executing, so the handler refuses the change into the archive.
    RefuseChanges = true;
    Pane->ExecuteNode(NodeNamed("a.tar.gz"));
    // Once the handler has been asked, the pane must still show the folder it started in.
    ASSERT_TRUE(WaitFor([&] { return !Changes.isEmpty(); }));
    EXPECT_EQ(FolderPath(), Temp.Path());
}

TEST_F(TArchiveBrowseTest, FileInsideIsExtractedAndOpened) {
    const QString zip = Temp.FilePath("a.zip");
    ASSERT_TRUE(WriteFixtureArchive(QFile::encodeName(zip), ffZip, Entries));
    ASSERT_TRUE(Open(Temp.Path()));
    ASSERT_TRUE(ExecuteAndWait("a.zip"));
    ASSERT_TRUE(ExecuteAndWait("docs"));
    // OpenRequested carries the local path of the extracted copy as its first argument.
    QSignalSpy asked(Pane, &TVirtualExplorerListviewEx::OpenRequested);
    Pane->ExecuteNode(NodeNamed("inner.txt"));
    ASSERT_TRUE(WaitFor([&] { return asked.count() == 1; })) << Pane->NoticeText().toStdString();
    const QByteArray local = asked.first().first().toByteArray();
    // The copy lies below the private temporary root and keeps the entry's name.
    EXPECT_TRUE(local.startsWith(ArchiveTempRoot() + '/')) << local.constData();
    EXPECT_TRUE(local.endsWith("/inner.txt")) << local.constData();
    QFile copy(QFile::decodeName(local));
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    EXPECT_EQ(copy.readAll(), "inner words\n");
    // The fake application records each path it opens, one per line.
    EXPECT_TRUE(WaitFor([&] { return FakeOpened() == local + "\n"; })) << FakeOpened().constData();
    // Just that file: nothing else of the archive was written next to it.
    const QDir folder(QFileInfo(QFile::decodeName(local)).absolutePath());
    EXPECT_EQ(folder.entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{"inner.txt"});
    EXPECT_EQ(FolderPath(), zip + "/docs");
}

// Counts the file operations' progress dialogs made: each sets its title as it is built.
class TProgressDialogSpy : public QObject {
public:
    // Counts title changes of objects named FileOperationProgress, so a dialog that set its title
    // twice would count twice.
    int Made = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::WindowTitleChange &&
            watched->objectName() == QLatin1String("FileOperationProgress"))
            ++Made;
        // Returning false lets every event go on to its receiver; the filter only watches.
        return false;
    }
};

TEST_F(TArchiveBrowseTest, LargeEntryIsExtractedWithProgressOnceAndReused) {
    const QString archive = Temp.FilePath("big.tar.gz");
    // The entry is 4096 bytes past LargeArchiveEntryBytes, to land in the large case that shows a
    // progress dialog.
    const QByteArray data(LargeArchiveEntryBytes + 4096, 'z');
    ASSERT_TRUE(WriteFixtureArchive(QFile::encodeName(archive), ffTarGz,
                                    {{TFixtureEntry::File, "big.txt", data, 1600000000}}));
    ASSERT_TRUE(Open(Temp.Path()));
    ASSERT_TRUE(ExecuteAndWait("big.tar.gz"));
    TProgressDialogSpy progress;
    // Installed on the application, so it sees title changes of every object, the progress dialog
    // included.
    qApp->installEventFilter(&progress);
    QSignalSpy asked(Pane, &TVirtualExplorerListviewEx::OpenRequested);
    // The second round starts only after the first open was requested, so the first extraction is
    // finished when the entry is executed again.
    for (int round = 1; round <= 2; ++round) {
        Pane->ExecuteNode(NodeNamed("big.txt"));
        ASSERT_TRUE(WaitFor([&] { return asked.count() == round; }))
            << Pane->NoticeText().toStdString();
    }
    qApp->removeEventFilter(&progress);
    const QByteArray local = asked.at(0).at(0).toByteArray();
    // Both requests name the same local file: the second open reuses the copy instead of
    // extracting again.
    EXPECT_EQ(asked.at(1).at(0).toByteArray(), local);
    EXPECT_EQ(progress.Made, 1);
    // One copy, complete, and only one anywhere in the private folder.
    QFile copy(QFile::decodeName(local));
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    EXPECT_EQ(copy.readAll(), data);
    int copies = 0;
    // Counts every file below the private root whose name starts with big.txt. A partial or second
    // copy named that way would also be counted.
    QDirIterator all(QFile::decodeName(ArchiveTempRoot()), QDir::Files,
                     QDirIterator::Subdirectories);
    while (all.hasNext())
        copies += QFileInfo(all.next()).fileName().startsWith(QLatin1String("big.txt"));
    EXPECT_EQ(copies, 1);
    EXPECT_TRUE(WaitFor([&] { return FakeOpened() == local + "\n" + local + "\n"; }))
        << FakeOpened().constData();
}

TEST_F(TArchiveBrowseTest, SecondOpenWhileTheEntryIsExtractedJoinsTheExtraction) {
    const QString archive = Temp.FilePath("big.tar.gz");
    const QByteArray data(LargeArchiveEntryBytes + 4096, 'j');
    ASSERT_TRUE(WriteFixtureArchive(QFile::encodeName(archive), ffTarGz,
                                    {{TFixtureEntry::File, "joined.txt", data, 1600000000}}));
    ASSERT_TRUE(Open(Temp.Path()));
    ASSERT_TRUE(ExecuteAndWait("big.tar.gz"));
    TProgressDialogSpy progress;
    qApp->installEventFilter(&progress);
    QSignalSpy asked(Pane, &TVirtualExplorerListviewEx::OpenRequested);
    // The second open comes before the first has a copy.
    Pane->ExecuteNode(NodeNamed("joined.txt"));
    Pane->ExecuteNode(NodeNamed("joined.txt"));
    ASSERT_TRUE(WaitFor([&] { return asked.count() == 2; })) << Pane->NoticeText().toStdString();
    qApp->removeEventFilter(&progress);
    const QByteArray local = asked.at(0).at(0).toByteArray();
    EXPECT_EQ(asked.at(1).at(0).toByteArray(), local);
    // Only one progress dialog was made: the second open joined the running extraction instead of
    // starting its own.
    EXPECT_EQ(progress.Made, 1);
    int copies = 0;
    QDirIterator all(QFile::decodeName(ArchiveTempRoot()), QDir::Files,
                     QDirIterator::Subdirectories);
    while (all.hasNext())
        copies += QFileInfo(all.next()).fileName().startsWith(QLatin1String("joined.txt"));
    EXPECT_EQ(copies, 1);
    QFile copy(QFile::decodeName(local));
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    EXPECT_EQ(copy.readAll(), data);
    EXPECT_TRUE(WaitFor([&] { return FakeOpened() == local + "\n" + local + "\n"; }))
        << FakeOpened().constData();
}

TEST_F(TArchiveBrowseTest, DamagedArchiveShowsAnInlineMessage) {
    // A four-byte start and 200 filler bytes: enough to be taken for an archive, but its contents
    // cannot be read.
    Temp.MakeFile("broken.zip", QByteArray("PK\x03\x04", 4) + QByteArray(200, '\x7f'));
    ASSERT_TRUE(Open(Temp.Path()));
    ASSERT_TRUE(ExecuteAndWait("broken.zip"));
    // The pane still enters the damaged archive, with no items, and shows the damaged-archive
    // message in place of a listing.
    EXPECT_EQ(FolderPath(), Temp.FilePath("broken.zip"));
    EXPECT_EQ(Pane->NodeCount(), 0);
    EXPECT_EQ(Pane->MessageText(), ArchiveDamagedText());
    ASSERT_TRUE(UpAndWait());
    EXPECT_EQ(FolderPath(), Temp.Path());
    // Leaving the damaged archive clears the message.
    EXPECT_TRUE(Pane->MessageText().isEmpty());
}
