// Every kind of place a pane can show survives the view state's round trip: a snapshot saved as
// text, loaded by a fresh manager and shown in another pane brings back the same folder, the same
// selection and the same focused item. The text loaded and saved again is the same text.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QDir>
#include <QFile>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>
#include <functional>
#include <set>

#include "settings/text/HexText.h"
#include "shell/items/Namespace.h"
#include "shell/items/ShellPaths.h"
#include "shell/pane/ExplorerListview.h"
#include "shell/pane/ViewManager.h"
#include "support/ArchiveFixture.h"
#include "support/PaneMoves.h"
#include "support/TempDir.h"
#include "toolkit/base/Streams.h"

namespace {
// Upper bound in milliseconds for every wait on a pane's listing or restore.
constexpr int ListingTimeoutMs = 10000;

// Builds a one-item identifier of the given kind, optionally with a payload, for places such as
// Computer, Home and Trash that have no filesystem path.
TItemIdList Item(TItemKind kind, const QByteArray& payload = QByteArray()) {
    return TItemIdList().Appended(TItemIdList::MakeItem(kind, payload));
}
// Takes the path as raw bytes, not QString, so names that are not UTF-8 keep their exact bytes in
// the identifier.
TItemIdList PathId(const QByteArray& raw) {
    return TNamespace::FromPath(raw)->AbsolutePIDL();
}
// Identifier of a place inside an archive; an empty inner path names the archive's top level.
TItemIdList ArchiveId(const QByteArray& archive, const QByteArray& inner) {
    return TNamespace::FromArchivePath({archive, inner})->AbsolutePIDL();
}
// Appends one item to a folder's identifier, giving the expected child identifier without listing
// the folder.
TItemIdList Child(const TItemIdList& folder, TItemKind kind, const QByteArray& name) {
    return folder.Appended(TItemIdList::MakeItem(kind, name));
}

// Uses POSIX calls on the byte path so bytes that are not UTF-8 reach the filesystem unchanged. An
// existing file is truncated, and the result is false if open fails, the write is short or close
// fails.
bool MakeFile(const QByteArray& path, const QByteArray& contents = QByteArray()) {
    const int fd = ::open(path.constData(), O_CREAT | O_WRONLY | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    const bool ok =
        ::write(fd, contents.constData(), std::size_t(contents.size())) == contents.size();
    return ::close(fd) == 0 && ok;
}

// Compares identifiers as sets of their bytes, so selection order does not matter and duplicates
// collapse.
std::set<QByteArray> Ids(const std::vector<TItemIdList>& ids) {
    std::set<QByteArray> out;
    for (const TItemIdList& id : ids) out.insert(id.ToBytes());
    return out;
}

// Gives nullopt for a null node or one whose namespace does not validate, so a comparison with the
// expected identifier fails instead of dereferencing null.
std::optional<TItemIdList> IdOf(const TVirtualExplorerListviewEx& pane, PVirtualNode node) {
    const TNamespace* ns = nullptr;
    if (!node || !pane.ValidateNamespace(node, ns) || !ns)
        return std::nullopt;
    return ns->AbsolutePIDL();
}

std::set<QByteArray> SelectedIds(const TVirtualExplorerListviewEx& pane) {
    std::vector<TItemIdList> ids;
    for (PVirtualNode node : pane.SelectedNodes())
        if (auto id = IdOf(pane, node))
            ids.push_back(*id);
    return Ids(ids);
}

// Serializes every view of the manager at ViewStreamVersion and returns the raw bytes.
QByteArray Save(TViewManager& manager) {
    TStringStream out;
    manager.SaveToStream(out, ViewStreamVersion, false);
    return out.DataString();
}

// One place to round-trip. An empty Folder means the desktop, and in each place made below the
// focused item is also one of the selected ones.
struct TPlace {
    QString What;
    TItemIdList Folder;
    std::vector<TItemIdList> Selected;  // absolute, in selection order
    TItemIdList Focused;
};

// The places are made below a temporary home, so the desktop folder and the trash are the test's.
class ViewRoundTrip : public ::testing::Test {
protected:
    // HOME is switched to the temporary home before any pane exists so the desktop and trash paths
    // resolve under it, and TearDown puts the old value back. The window must be exposed before
    // the panes are activated.
    void SetUp() override {
        OldHome = qgetenv("HOME");
        qputenv("HOME", QFile::encodeName(Home.Path()));
        QDir().mkpath(Home.FilePath(QStringLiteral("Desktop")));
        Window.resize(500, 600);
        auto* layout = new QVBoxLayout(&Window);
        Source = new TVirtualExplorerListviewEx(&Window, QStringLiteral("LV11"));
        Target = new TVirtualExplorerListviewEx(&Window, QStringLiteral("LV12"));
        layout->addWidget(Source);
        layout->addWidget(Target);
        Window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&Window));
        Source->SetActive(true);
        Target->SetActive(true);
    }
    void TearDown() override { qputenv("HOME", OldHome); }

    // Makes eight places, each with files created on disk first so the panes can list them. The
    // plain folder's selection is given as c then a, out of name order.
    std::vector<TPlace> MakePlaces() {
        std::vector<TPlace> places;
        const QByteArray base = QFile::encodeName(Work.Path());

        const QByteArray plain = base + "/plain";
        ::mkdir(plain.constData(), 0700);
        for (const char* name : {"a.txt", "b.txt", "c.txt"}) MakeFile(plain + '/' + name);
        places.push_back({QStringLiteral("folder"),
                          PathId(plain),
                          {PathId(plain + "/c.txt"), PathId(plain + "/a.txt")},
                          PathId(plain + "/a.txt")});

        // Folder, file and subfolder names carry bytes that are invalid as UTF-8, and the
        // subfolder is both selected and focused.
        const QByteArray odd = base + "/bad\xff\xfe";
        ::mkdir(odd.constData(), 0700);
        MakeFile(odd + "/x\xfe.txt");
        MakeFile(odd + "/y.txt");
        ::mkdir((odd + "/sub\xc0").constData(), 0700);
        places.push_back({QStringLiteral("folder whose names are not UTF-8"),
                          PathId(odd),
                          {PathId(odd + "/x\xfe.txt"), PathId(odd + "/sub\xc0")},
                          PathId(odd + "/sub\xc0")});

        // The desktop has the empty identifier as its folder, and its items are the one-item
        // Computer and Home identifiers.
        const TItemIdList computer = Item(TItemKind::Computer);
        places.push_back({QStringLiteral("desktop"),
                          TItemIdList(),
                          {computer, Item(TItemKind::Home)},
                          computer});

        // The filesystem root is reached as a child of Computer with an empty payload.
        const TItemIdList root = Child(computer, TItemKind::Root, QByteArray());
        places.push_back({QStringLiteral("Computer"), computer, {root}, root});

        // A trashed item needs both its file under the trash files folder and a matching
        // .trashinfo under the info folder. The expected item names the file by its stored bytes.
        const QByteArray trashFiles = ShellPaths::TrashFiles();
        QDir().mkpath(QFile::decodeName(trashFiles));
        QDir().mkpath(QFile::decodeName(ShellPaths::TrashInfo()));
        MakeFile(trashFiles + "/gone\xff.txt", "x");
        MakeFile(ShellPaths::TrashInfo() + "/gone\xff.txt.trashinfo",
                 "[Trash Info]\nPath=/tmp/gone%FF.txt\nDeletionDate=2024-01-02T03:04:05\n");
        const TItemIdList trash = Item(TItemKind::Trash);
        const TItemIdList trashed = Child(trash, TItemKind::Name, "gone\xff.txt");
        places.push_back({QStringLiteral("Trash"), trash, {trashed}, trashed});

        const QByteArray zip = base + "/a.zip";
        // The folder entry is written as "docs/", but the expected child is named "docs" with no
        // slash.
        WriteFixtureArchive(zip, ffZip,
                            {{TFixtureEntry::Folder, "docs/", {}},
                             {TFixtureEntry::File, "docs/inner.txt", "inner"},
                             {TFixtureEntry::File, "top.txt", "top"}});
        const TItemIdList archive = ArchiveId(zip, QByteArray());
        places.push_back({QStringLiteral("archive"),
                          archive,
                          {Child(archive, TItemKind::ArchiveEntry, "top.txt"),
                           Child(archive, TItemKind::ArchiveEntry, "docs")},
                          Child(archive, TItemKind::ArchiveEntry, "top.txt")});
        // A tar keeps its names' bytes as they are.
        const QByteArray tar = base + "/odd\xfe.tar";
        // The literal is split because "\xffd" would be read as one hex escape that swallows the
        // d. Split, it gives the bytes ff and 'd'.
        WriteFixtureArchive(tar, ffTar,
                            {{TFixtureEntry::File,
                              "b\xff"
                              "d.txt",
                              "odd"},
                             {TFixtureEntry::File, "sub\xe9/in.txt", "in"}});
        const TItemIdList oddArchive = ArchiveId(tar, QByteArray());
        places.push_back({QStringLiteral("archive whose names are not UTF-8"),
                          oddArchive,
                          {Child(oddArchive, TItemKind::ArchiveEntry, "sub\xe9"),
                           Child(oddArchive, TItemKind::ArchiveEntry,
                                 "b\xff"
                                 "d.txt")},
                          Child(oddArchive, TItemKind::ArchiveEntry,
                                "b\xff"
                                "d.txt")});
        // The docs folder inside the zip is itself a place, with inner.txt as its only selected
        // and focused item.
        const TItemIdList docs = ArchiveId(zip, "docs");
        places.push_back({QStringLiteral("folder inside an archive"),
                          docs,
                          {Child(docs, TItemKind::ArchiveEntry, "inner.txt")},
                          Child(docs, TItemKind::ArchiveEntry, "inner.txt")});
        return places;
    }

    // Shows the place in the source pane with its selection and focus; answers the snapshot.
    QByteArray Snapshot(const TPlace& place) {
        // The desktop is chosen by root kind, and every other place by a custom identifier.
        if (place.Folder.IsEmpty())
            Source->SetRootFolder(rfDesktop);
        else
            Source->SetRootFolderCustomPIDL(place.Folder);
        WaitMoved(Source);
        // EXPECT is used here, not ASSERT, because ASSERT cannot return from a function with a
        // value. A place whose items never list is reported and still snapshotted.
        const bool listed = QTest::qWaitFor(
            [&] {
                for (const TItemIdList& id : place.Selected)
                    if (!Source->FindNodeByPIDL(id))
                        return false;
                return true;
            },
            ListingTimeoutMs);
        EXPECT_TRUE(listed) << "the source pane never listed the items";
        Source->ClearSelection();
        for (const TItemIdList& id : place.Selected)
            Source->SetSelected(Source->FindNodeByPIDL(id), true);
        Source->SetFocusedNode(Source->FindNodeByPIDL(place.Focused));
        // Each place gets a fresh manager, so every stream holds exactly the one view the test
        // checks for.
        TViewManager manager;
        manager.Snapshot(QStringLiteral("State"), Source);
        return Save(manager);
    }

    // Home holds the desktop and trash, and Work holds the folders and archives. Both panes are
    // children of Window and are deleted with it.
    TTempDir Home;
    TTempDir Work;
    QByteArray OldHome;
    QWidget Window;
    TVirtualExplorerListviewEx* Source = nullptr;
    TVirtualExplorerListviewEx* Target = nullptr;
};

// One place's failure is reported with its name through SCOPED_TRACE, and the loop goes on to the
// next place.
TEST_F(ViewRoundTrip, EveryPlaceComesBackWithItsSelectionAndFocus) {
    // Where a fuzzer's seed corpus is refreshed from: each snapshot is written there as it is.
    const QString seeds = qEnvironmentVariable("GRIDFOLD_VIEW_STATE_SEEDS");
    for (const TPlace& place : MakePlaces()) {
        SCOPED_TRACE(place.What.toStdString());
        const QByteArray stream = Snapshot(place);
        const QString text = AsciiToHex(stream);
        // When the variable is set, the raw bytes are written to a file named from What with
        // spaces turned to hyphens. For example "folder inside an archive" becomes
        // folder-inside-an-archive.bin, and a file that fails to open is skipped.
        if (!seeds.isEmpty()) {
            QFile seed(seeds + u'/' + QString(place.What).replace(u' ', u'-') +
                       QStringLiteral(".bin"));
            if (seed.open(QIODevice::WriteOnly))
                seed.write(stream);
        }

        // The text as a settings value: decoded, loaded by a fresh manager, shown elsewhere.
        Target->BrowseTo(Work.Path());
        WaitMoved(Target);
        TViewManager loader;
        TStringStream in(HexToBytes(text));
        // The manager is fresh and reads the bytes decoded from the text, so the loaded view can
        // only come from the stream.
        ASSERT_NO_THROW(loader.LoadFromStream(in, ViewStreamVersion, false));
        ASSERT_EQ(loader.ViewCount(), 1);
        // Saving what was loaded must reproduce the text exactly, so no field may be dropped or
        // normalized on load.
        EXPECT_EQ(AsciiToHex(Save(loader)), text) << "load and save change the text";
        loader.ShowView(QStringLiteral("State"), Target);

        // Folder, selection and focus are polled, because the target lists its folder after
        // ShowView returns.
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return Target->RootFolderNamespace()->AbsolutePIDL() == place.Folder; },
            ListingTimeoutMs));
        EXPECT_TRUE(QTest::qWaitFor([&] { return SelectedIds(*Target) == Ids(place.Selected); },
                                    ListingTimeoutMs));
        EXPECT_TRUE(
            QTest::qWaitFor([&] { return IdOf(*Target, Target->FocusedNode()) == place.Focused; },
                            ListingTimeoutMs));
    }
}
}  // namespace
