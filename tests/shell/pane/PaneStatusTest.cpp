// The strip at the bottom of a pane: the counts of a folder, the selection's figures, the free
// space, the trash, an archive and the desktop; it follows a listing and changes on disk.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QAbstractItemView>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QItemSelectionModel>
#include <QLocale>
#include <QRegularExpression>
#include <cstring>

#include "PaneFixture.h"
#include "shell/items/ByteSize.h"
#include "shell/items/ShellPaths.h"
#include "shell/pane/PaneStatus.h"
#include "support/ArchiveFixture.h"
#include "support/PaneMoves.h"

namespace {

// One row of the text table: Name is streamed on a failure so the broken row can be told apart;
// Want is UTF-8 because the listing text carries an ellipsis character.
struct TTextCase {
    const char* Name;
    QString Got;
    const char* Want;
};

TEST(PaneStatusText, ReadsAsAFileBrowserSaysIt) {
    const QLocale before;
    // Digit grouping and the decimal point follow the default locale, so it is pinned to US
    // English for the expected commas and dots; the previous default, kept in before, is put back
    // at the end.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    // The byte figures use units of 1024: 14889779 / 1048576 is 14.2, shown as "14.2 MB", and 31 +
    // 1173 folders and files give "1,204 items".
    const TTextCase cases[] = {
        {"kinds", PaneStatusText::Items(31, 1173, true), "1,204 items: 31 folders, 1,173 files"},
        {"one of each", PaneStatusText::Items(1, 0, true), "1 item: 1 folder, 0 files"},
        {"one file", PaneStatusText::Items(0, 1, true), "1 item: 0 folders, 1 file"},
        {"empty", PaneStatusText::Items(0, 0, true), "0 items"},
        {"count only", PaneStatusText::Items(2, 3, false), "5 items"},
        {"listing", PaneStatusText::Listing(40000), "Listing… 40,000 items"},
        {"listing, nothing yet", PaneStatusText::Listing(0), "Listing…"},
        {"selection", PaneStatusText::Selection(3, 3, 14889779), "3 selected, 14.2 MB"},
        {"folders only", PaneStatusText::Selection(2, 0, 0), "2 selected"},
        {"nothing selected", PaneStatusText::Selection(0, 0, 0), ""},
        {"free", PaneStatusText::Free(qint64(68.2 * 1024 * 1024 * 1024)), "68.2 GB free"},
    };
    for (const TTextCase& c : cases) EXPECT_EQ(c.Got, QString::fromUtf8(c.Want)) << c.Name;
    QLocale::setDefault(before);
}

class PaneStatusTest : public TPaneFixture {
protected:
    TPaneStatus* Status() const { return Pane->Status(); }
    QItemSelectionModel* Selection() const { return Pane->SelectionModel(); }
    // The strip as the user reads it, once it caught up with the last change.
    bool WaitItems(const QString& text) {
        // The result is the outcome of the wait, so callers can EXPECT or ASSERT on it.
        return WaitFor([&] { return Status()->ItemsText() == text; });
    }
    void MakeSized(const QString& name, qint64 size) {
        QFile file(Temp.FilePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // resize extends the new empty file to exactly size bytes without writing content, which
        // is all the byte totals need.
        ASSERT_TRUE(file.resize(size));
    }
};

// Expected totals: a.bin and b.bin give 1000 + 2000000 = 2001000, all three files give 2001007,
// and folders add a count but no bytes.
TEST_F(PaneStatusTest, FolderCountsSelectionAndFreeSpace) {
    Temp.MakeFolder(QStringLiteral("one"));
    Temp.MakeFolder(QStringLiteral("two"));
    MakeSized(QStringLiteral("a.bin"), 1000);
    MakeSized(QStringLiteral("b.bin"), 2000000);
    MakeSized(QStringLiteral("c.bin"), 7);
    ASSERT_TRUE(Open(Temp.Path()));
    EXPECT_TRUE(WaitItems(QStringLiteral("5 items: 2 folders, 3 files")));
    // Free space depends on the machine, so only the suffix is checked.
    EXPECT_TRUE(WaitFor([&] { return Status()->SpaceText().endsWith(QStringLiteral(" free")); }));
    EXPECT_TRUE(Status()->SelectionText().isEmpty());

    struct TSelectCase {
        const char* Name;
        QStringList Names;
        QString Want;
    };
    const TSelectCase cases[] = {
        {"two files", {"a.bin", "b.bin"}, QStringLiteral("2 selected, ") + FormatByteSize(2001000)},
        {"a folder", {"one"}, QStringLiteral("1 selected")},
        {"folder and file", {"two", "c.bin"}, QStringLiteral("2 selected, 7 bytes")},
        {"nothing", {}, QString()},
    };
    for (const TSelectCase& c : cases) {
        // Cleared first so each case starts from an empty selection instead of adding to the last
        // one.
        Pane->ClearSelection();
        for (const QString& name : c.Names) Pane->SetSelected(Node(name), true);
        // The selection figures change after the selection does, so the check waits; the actual
        // text is streamed on a failure.
        EXPECT_TRUE(WaitFor([&] { return Status()->SelectionText() == c.Want; }))
            << c.Name << ": " << Status()->SelectionText().toStdString();
    }

    // Select all, then take one file out of it: the figures follow both ways.
    Pane->CurrentView()->selectAll();
    // selectAll takes both folders and all three files: 5 items, 1000 + 2000000 + 7 bytes.
    EXPECT_TRUE(WaitFor([&] {
        return Status()->SelectionText() ==
               QStringLiteral("5 selected, ") + FormatByteSize(2001007);
    }));
    // Dropping b.bin leaves 4 items and 2001007 - 2000000 = 1007 bytes.
    Pane->SetSelected(Node(QStringLiteral("b.bin")), false);
    EXPECT_TRUE(WaitFor([&] {
        return Status()->SelectionText() == QStringLiteral("4 selected, ") + FormatByteSize(1007);
    }));
    // Sorting moves the rows, not the selection's figures.
    Pane->SortTree(1, sdDescending, false);
    // UpdateNow brings the strip up to date at once, so the check after the sort needs no wait.
    Status()->UpdateNow();
    EXPECT_EQ(Status()->SelectionText(), QStringLiteral("4 selected, ") + FormatByteSize(1007));
}

TEST_F(PaneStatusTest, FollowsChangesOnDiskAndASelectedItemThatGoes) {
    MakeSized(QStringLiteral("keep.bin"), 100);
    MakeSized(QStringLiteral("gone.bin"), 5000);
    ASSERT_TRUE(Open(Temp.Path()));
    ASSERT_TRUE(WaitItems(QStringLiteral("2 items: 0 folders, 2 files")));
    Pane->SetSelected(Node(QStringLiteral("keep.bin")), true);
    Pane->SetSelected(Node(QStringLiteral("gone.bin")), true);
    ASSERT_TRUE(WaitFor([&] {
        // 100 + 5000 bytes.
        return Status()->SelectionText() == QStringLiteral("2 selected, ") + FormatByteSize(5100);
    }));

    // ApplyChanges takes the folder in its on-disk byte encoding plus the names that changed in
    // it; the test calls it after each change on disk.
    const QByteArray folder = QFile::encodeName(Temp.Path());
    Temp.MakeFolder(QStringLiteral("new folder"));
    Pane->ApplyChanges(folder, {"new folder"}, false);
    // The new folder is counted apart from the files.
    EXPECT_TRUE(WaitItems(QStringLiteral("3 items: 1 folder, 2 files")));

    // A selected file grows on disk: the selection's bytes follow it.
    MakeSized(QStringLiteral("keep.bin"), 900);
    Pane->ApplyChanges(folder, {"keep.bin"}, false);
    EXPECT_TRUE(WaitFor([&] {
        // keep.bin now holds 900 bytes, so the total becomes 900 + 5000 = 5900 while the count
        // stays at 2.
        return Status()->SelectionText() == QStringLiteral("2 selected, ") + FormatByteSize(5900);
    })) << Status()->SelectionText().toStdString();

    ASSERT_TRUE(QFile::remove(Temp.FilePath(QStringLiteral("gone.bin"))));
    Pane->ApplyChanges(folder, {"gone.bin"}, false);
    EXPECT_TRUE(WaitItems(QStringLiteral("2 items: 1 folder, 1 file")));
    EXPECT_TRUE(WaitFor([&] {
        // The removed file leaves both the listing and the selection, so only keep.bin's 900 bytes
        // remain.
        return Status()->SelectionText() == QStringLiteral("1 selected, 900 bytes");
    })) << Status()->SelectionText().toStdString();
}

TEST_F(PaneStatusTest, FollowsTheListingWhileTheFolderIsRead) {
    // Enough items for several batches from the reader.
    for (int i = 0; i < 3000; ++i) {
        QFile file(Temp.FilePath(QStringLiteral("f%1").arg(i)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    // The model is taken and connected before Open so that the first batch is not missed.
    auto* model = Pane->CurrentView()->model();
    QStringList seen;
    QMetaObject::Connection batches = QObject::connect(
        static_cast<TFolderModel*>(model), &TFolderModel::RowsAddedInBatch, [&](int, int last) {
            Status()->UpdateNow();
            seen << Status()->ItemsText() + QStringLiteral(" @%1").arg(last + 1);
        });
    ASSERT_TRUE(Open(Temp.Path()));
    // Disconnected once Open returns, so later work in the test adds nothing to seen.
    QObject::disconnect(batches);
    ASSERT_FALSE(seen.isEmpty());
    for (const QString& text : seen) {
        const qsizetype at = text.lastIndexOf(u'@');
        // left(at - 1) drops the space before the "@"; each recorded text must be the listing text
        // for the rows present at that batch.
        EXPECT_EQ(text.left(at - 1), PaneStatusText::Listing(text.mid(at + 1).toLongLong()))
            << text.toStdString();
    }
    // Once listing is done, the strip switches from the running count to the folder and file
    // split.
    EXPECT_TRUE(WaitItems(PaneStatusText::Items(0, 3000, true)));
}

TEST_F(PaneStatusTest, TrashArchiveAndDesktop) {
    // The trash: its items and what they hold.
    const QByteArray files = ShellPaths::TrashFiles();
    // Both trash folders are created in case this machine has never used the trash.
    QDir().mkpath(QFile::decodeName(files));
    QDir().mkpath(QFile::decodeName(ShellPaths::TrashInfo()));
    // The process id keeps this file's name apart from other runs sharing the same trash.
    const QString mine = QFile::decodeName(files) + QStringLiteral("/status-test-%1").arg(getpid());
    {
        QFile file(mine);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_TRUE(file.resize(4321));
    }
    // The trash may already hold other items, so the expected figures are worked out from what is
    // there: each entry but "." and ".." counts as an item, and only entries that are not folders
    // add bytes, read with lstat so a link counts as itself.
    qint64 items = 0, bytes = 0;
    if (DIR* d = ::opendir(files.constData())) {
        while (dirent* e = ::readdir(d)) {
            if (!std::strcmp(e->d_name, ".") || !std::strcmp(e->d_name, ".."))
                continue;
            ++items;
            struct stat st;
            if (::lstat((files + '/' + e->d_name).constData(), &st) == 0 && !S_ISDIR(st.st_mode))
                bytes += st.st_size;
        }
        ::closedir(d);
    }
    ASSERT_TRUE(Open(TrashParsingName));
    // The trash shows the count alone, without the split, followed by the bytes.
    EXPECT_TRUE(WaitItems(PaneStatusText::Items(0, items, false) + QStringLiteral(", ") +
                          FormatByteSize(bytes)))
        << Status()->ItemsText().toStdString();
    // No free space is shown for the trash.
    EXPECT_TRUE(Status()->SpaceText().isEmpty());
    QFile::remove(mine);

    // An archive: its items and how much it takes packed.
    const QByteArray zip = QFile::encodeName(Temp.FilePath(QStringLiteral("pack.zip")));
    // Two files and one folder make 3 items; the size shown is the archive file's size on disk
    // followed by "packed".
    ASSERT_TRUE(WriteFixtureArchive(zip, ffZip,
                                    {{TFixtureEntry::File, "a.txt", QByteArray(5000, 'a')},
                                     {TFixtureEntry::File, "b.txt", "bee"},
                                     {TFixtureEntry::Folder, "docs", {}}}));
    ASSERT_TRUE(Open(QFile::decodeName(zip)));
    EXPECT_TRUE(WaitItems(QStringLiteral("3 items, ") +
                          FormatByteSize(QFileInfo(QFile::decodeName(zip)).size()) +
                          QStringLiteral(" packed")))
        << Status()->ItemsText().toStdString();

    // The desktop: the count alone.
    QSignalSpy listed(Pane, &TVirtualExplorerListviewEx::ListingFinished);
    // The spy already exists, so the ListingFinished that follows this move cannot be missed.
    Pane->SetRootFolder(rfDesktop);
    WaitMoved(Pane);
    ASSERT_TRUE(WaitListed(listed));
    EXPECT_TRUE(WaitFor([&] {
        // The desktop's count comes from the pane's own node count, as the count alone without a
        // split.
        return Status()->ItemsText() == PaneStatusText::Items(0, Pane->NodeCount(), false);
    })) << Status()->ItemsText().toStdString();
    EXPECT_GE(Pane->NodeCount(), 3);  // Home, Computer, Trash at least
    EXPECT_TRUE(Status()->SpaceText().isEmpty());
}

// The active pane's cue: its selection in the highlight colour; another pane's muted.
TEST_F(PaneStatusTest, SelectionDrawsMutedWithoutTheActiveCue) {
    MakeSized(QStringLiteral("a.bin"), 10);
    MakeSized(QStringLiteral("b.bin"), 10);
    ASSERT_TRUE(Open(Temp.Path()));
    Pane->SetSelected(Node(QStringLiteral("a.bin")), true);
    QAbstractItemView* view = Pane->CurrentView();
    // Column 1 of the one selected row, whose right edge lies past the name text.
    const QModelIndexList rows = view->selectionModel()->selectedRows(1);
    ASSERT_EQ(rows.size(), 1);
    // visualRect is in viewport coordinates, the same as the viewport grab used below.
    const QRect row = view->visualRect(rows.first());
    ASSERT_TRUE(row.isValid());
    // Either palette group's highlight is accepted, since which one paints depends on window
    // focus, and the test is about the cue alone.
    const QRgb highlights[] = {
        view->palette().color(QPalette::Active, QPalette::Highlight).rgb(),
        view->palette().color(QPalette::Inactive, QPalette::Highlight).rgb()};
    auto isHighlight = [&](const QColor& c) {
        return c.rgb() == highlights[0] || c.rgb() == highlights[1];
    };
    auto fillAt = [&] {
        // repaint paints at once, so the grab shows the cue just set.
        view->viewport()->repaint();
        const QImage shot = view->viewport()->grab().toImage();
        // The middle of the selected row, right of its text.
        return shot.pixelColor(row.right() - 2, row.center().y());
    };
    // true, false, true covers turning the cue off and turning it back on.
    for (const bool active : {true, false, true}) {
        Pane->SetActiveCue(active);
        EXPECT_EQ(Pane->ActiveCue(), active);
        const QColor fill = fillAt();
        EXPECT_EQ(isHighlight(fill), active) << fill.name().toStdString();
        // The accent line along the top edge, over the views, in every style.
        for (const TViewStyleEx style : {vsxIcon, vsxSmallIcon, vsxList, vsxThumbs, vsxReport}) {
            Pane->SetViewStyle(style);
            // The whole pane is grabbed because the accent line lies over the views, not inside
            // the viewport.
            const QImage pane = Pane->grab().toImage();
            EXPECT_EQ(isHighlight(pane.pixelColor(pane.width() / 2, 1)), active)
                << "style " << style << ", cue " << active;
        }
    }
}
}  // namespace
