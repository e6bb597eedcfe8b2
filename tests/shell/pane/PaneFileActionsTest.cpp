// The pane wired to the file engines: clipboard keys and paste between two panes, paste as
// link, Delete to the trash, the item menu's rename, drops onto a folder item and the empty
// area, and the thumbnail style, all on real folders in an offscreen window.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QDrag>
#include <QDropEvent>
#include <QImage>
#include <QItemSelectionModel>
#include <QMenu>
#include <QMimeData>
#include <QTest>
#include <QUrl>
#include <algorithm>
#include <cstdlib>

#include "PaneFixture.h"
#include "shell/fileops/Trash.h"
#include "shell/pane/PaneDelegate.h"
#include "shell/pane/PaneFileActions.h"
#include "shell/pane/PaneThumbnails.h"
#include "shell/thumbnails/ThumbnailCache.h"
#include "shell/thumbnails/ThumbnailLoader.h"
#include "shell/ui/Clipboard.h"
#include "shell/ui/DragDrop.h"
#include "support/FileOpTestSupport.h"
#include "support/PaneMoves.h"

namespace {
// GIO and the thumbnail cache read the XDG folders once: a private trash and cache, set up
// before the first call (on the same disk as the temporary folders: GIO does not trash on tmpfs).
struct TPrivateXdg {
    // Runs before the constructor body, so Root already names the directory when the constructor
    // builds paths from it. mkdtemp replaces the six trailing X characters in place, so the
    // returned array holds the name of the directory it made.
    QByteArray Root = [] {
        // A QByteArray rather than a string literal, because mkdtemp writes into the buffer and
        // data() gives a writable one.
        QByteArray pattern = "/tmp/gridfold-panefiles-XXXXXX";
        ::mkdtemp(pattern.data());
        return pattern;
    }();
    // Makes data and cache under Root with owner-only permissions, then points XDG_DATA_HOME and
    // XDG_CACHE_HOME at them. The third argument of setenv is 1, so values inherited from the
    // environment are overwritten.
    TPrivateXdg() {
        ::mkdir((Root + "/data").constData(), 0700);
        ::mkdir((Root + "/cache").constData(), 0700);
        ::setenv("XDG_DATA_HOME", (Root + "/data").constData(), 1);
        ::setenv("XDG_CACHE_HOME", (Root + "/cache").constData(), 1);
    }
    // Removes the whole private tree, with whatever trash and thumbnails the tests left in it.
    ~TPrivateXdg() { RemoveAll(Root); }
};
// A namespace-scope initialiser of this file runs during static initialisation, before main, so
// the variables are in place before anything reads them.
TPrivateXdg* Xdg = new TPrivateXdg;  // before main, before any GIO call
// The int only exists so that std::atexit is called during static initialisation; at exit the
// lambda deletes Xdg, whose destructor removes Root.
const int CleanUp = std::atexit([] { delete Xdg; });

// The file system's byte form of a path, the form in which the clipboard, the file operations and
// the drag data carry paths.
QByteArray Raw(const QString& path) {
    return QFile::encodeName(path);
}

// readlink does not terminate its result, so the length n bounds the comparison. It returns -1 for
// a path that is not a link, which fails n > 0. The target must match byte for byte, so an
// equivalent but differently spelled target counts as a mismatch.
bool IsSymlinkTo(const QByteArray& link, const QByteArray& target) {
    char buffer[4096];
    const ssize_t n = ::readlink(link.constData(), buffer, sizeof buffer);
    return n > 0 && QByteArray(buffer, int(n)) == target;
}

// Two panes in one window: Pane shows Left, holding a.txt and the folder box, and Other (LV12)
// shows the empty Right.
class PaneFileActionsTest : public TPaneFixture {
protected:
    void SetUp() override {
        TPaneFixture::SetUp();
        Left = Temp.MakeFolder(QStringLiteral("left"));
        Right = Temp.MakeFolder(QStringLiteral("right"));
        Temp.MakeFile(QStringLiteral("left/a.txt"), "alpha");
        Temp.MakeFolder(QStringLiteral("left/box"));
        // The second pane goes into the fixture window's layout and is shown before it browses, as
        // AddPane does in the change tests.
        Other = new TVirtualExplorerListviewEx(Window.get(), QStringLiteral("LV12"));
        Window->layout()->addWidget(Other);
        Other->show();
        ASSERT_TRUE(Open(Left));
        // The spy exists before browsing and activation, so a ListingFinished emitted during
        // either is still counted when WaitListed checks.
        QSignalSpy listed(Other, &TVirtualExplorerListviewEx::ListingFinished);
        ASSERT_TRUE(BrowseAndWait(Other, Right));
        Other->SetActive(true);
        ASSERT_TRUE(WaitListed(listed));
    }
    void TearDown() override {
        // Clears the application clipboard, so what one test copied or cut is not found by the
        // next.
        QApplication::clipboard()->clear();
        TPaneFixture::TearDown();
    }
    // Selects and focuses the named item of the left pane.
    QModelIndex Select(const QString& name) {
        // Items are found by their full path under Left. The selection is cleared first, so the
        // named item ends up the only one selected.
        PVirtualNode node = Pane->FindNode(Left + QLatin1Char('/') + name);
        EXPECT_NE(node, nullptr) << name.toStdString();
        Pane->ClearSelection();
        Pane->SetSelected(node, true);
        Pane->SetFocusedNode(node);
        // After SetFocusedNode the selection model's current index is the named item, which
        // callers use for later checks.
        return Pane->SelectionModel()->currentIndex();
    }
    void Key(TVirtualExplorerListviewEx* pane, Qt::Key key, Qt::KeyboardModifiers mods) {
        // The key goes to the pane's current view, and the view is given focus first so the pane
        // handles the key as it would from the user.
        pane->CurrentView()->setFocus();
        QTest::keyClick(pane->CurrentView(), key, mods);
    }
    bool Dimmed(const QModelIndex& index) {
        auto* delegate = qobject_cast<TPaneDelegate*>(Pane->CurrentView()->itemDelegate());
        // The delegate's IsDimmed is a callable. The result is false when the view's delegate is
        // not a TPaneDelegate or no callable is set.
        return delegate && delegate->IsDimmed && delegate->IsDimmed(index);
    }
    QModelIndex IndexOf(const QString& name) const {
        const QAbstractItemModel* model = Pane->CurrentView()->model();
        // Searches from the first row of column 0 for an exact display text, with at most one hit.
        // value(0) gives an invalid index when nothing matches.
        return model->match(model->index(0, 0), Qt::DisplayRole, name, 1, Qt::MatchExactly)
            .value(0);
    }
    TPaneFileActions* Actions(TVirtualExplorerListviewEx* pane) {
        return pane->findChild<TPaneFileActions*>();
    }
    // Sends a drag entering and a drop of paths at pos in the left pane's viewport.
    Qt::DropAction Drop(const QList<QByteArray>& paths, QPoint pos, Qt::KeyboardModifiers mods,
                        QModelIndex* highlighted = nullptr) {
        // The events only point at the MIME data, so it stays owned here until the drop is
        // handled.
        std::unique_ptr<QMimeData> data(MakeDragMimeData(paths));
        QWidget* viewport = Pane->CurrentView()->viewport();
        // All three actions are offered, so only the modifiers and the place decide which one the
        // pane picks.
        const Qt::DropActions possible = Qt::CopyAction | Qt::MoveAction | Qt::LinkAction;
        // Qt sends drag moves only to a widget that took the drag's entry.
        QDragEnterEvent enter(pos, possible, data.get(), Qt::LeftButton, mods);
        QCoreApplication::sendEvent(viewport, &enter);
        if (highlighted)
            *highlighted = Actions(Pane)->DropTarget();
        // Leaving and then entering again checks that the highlight ends on leave and comes back
        // on the second entry, before the drop.
        QDragLeaveEvent leave;
        QCoreApplication::sendEvent(viewport, &leave);
        if (highlighted) {
            EXPECT_FALSE(Actions(Pane)->DropTarget().isValid()) << "leaving ends the highlight";
        }
        QCoreApplication::sendEvent(viewport, &enter);
        QDropEvent drop(QPointF(pos), possible, data.get(), Qt::LeftButton, mods);
        // The drop goes straight to HandleDrop rather than through the event loop, so the action
        // it chose comes back to the test.
        return Actions(Pane)->HandleDrop(Pane->CurrentView(), &drop);
    }

    QString Left;
    QString Right;
    TVirtualExplorerListviewEx* Other = nullptr;
};

TEST_F(PaneFileActionsTest, CopyAndPasteBetweenPanesMakesTheFile) {
    Select(QStringLiteral("a.txt"));
    Key(Pane, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(TFileClipboard::Instance()->Contents().Paths,
              QList<QByteArray>{Raw(Left + "/a.txt")});
    EXPECT_FALSE(TFileClipboard::Instance()->Contents().Cut);

    // The paste only starts here; the copy finishes asynchronously, hence the wait for the file's
    // contents.
    ASSERT_TRUE(Other->PasteFromClipboard());
    ASSERT_TRUE(WaitFor([&] { return ReadFile(Raw(Right + "/a.txt")) == "alpha"; }));
    EXPECT_EQ(ReadFile(Raw(Left + "/a.txt")), "alpha") << "a copy leaves its source";
    EXPECT_FALSE(TFileClipboard::Instance()->Contents().Paths.isEmpty()) << "a copy stays";
}

TEST_F(PaneFileActionsTest, CutItemsLookDimmedAndPasteMovesThemAndClearsTheClipboard) {
    const QModelIndex cut = Select(QStringLiteral("a.txt"));
    const QModelIndex box = IndexOf(QStringLiteral("box"));
    Key(Pane, Qt::Key_X, Qt::ControlModifier);
    EXPECT_TRUE(TFileClipboard::Instance()->Contents().Cut);
    EXPECT_TRUE(Dimmed(cut));
    EXPECT_FALSE(Dimmed(box)) << "only the cut item fades";
    // With toMarkCutAndCopy excluded the cut item is no longer dimmed. The option is included
    // again so the rest of the test runs with the default marking.
    Pane->TreeOptions().VETImageOptions.Exclude(toMarkCutAndCopy);
    EXPECT_FALSE(Dimmed(cut)) << "marking is an option";
    Pane->TreeOptions().VETImageOptions.Include(toMarkCutAndCopy);

    // Pasting a cut moves the file, empties the clipboard and ends the source's pending-cut state,
    // each checked in turn below.
    Key(Other, Qt::Key_V, Qt::ControlModifier);
    ASSERT_TRUE(WaitFor([&] { return !Exists(Raw(Left + "/a.txt")); }));
    EXPECT_EQ(ReadFile(Raw(Right + "/a.txt")), "alpha");
    ASSERT_TRUE(WaitFor([] { return TFileClipboard::Instance()->Contents().Paths.isEmpty(); }));
    EXPECT_FALSE(TFileClipboard::Instance()->IsCutPending(Raw(Left + "/a.txt")));
}

TEST_F(PaneFileActionsTest, PasteShortcutMakesLinksUnderFreeNames) {
    Select(QStringLiteral("a.txt"));
    Key(Pane, Qt::Key_C, Qt::ControlModifier);
    const QByteArray source = Raw(Left + "/a.txt");
    ASSERT_TRUE(Other->PasteShortcutFromClipboard());
    ASSERT_TRUE(WaitFor([&] { return IsSymlinkTo(Raw(Right + "/a.txt"), source); }));
    // A second time the name is taken: the new link gets another, the first one stays.
    ASSERT_TRUE(Other->PasteShortcutFromClipboard());
    // Two entries in Right show that the second paste made a new link under another name instead
    // of replacing the first. The loop then checks that both point at the source.
    ASSERT_TRUE(
        WaitFor([&] { return QDir(Right).entryList(QDir::System | QDir::Files).size() == 2; }));
    for (const QString& name : QDir(Right).entryList(QDir::System | QDir::Files))
        EXPECT_TRUE(IsSymlinkTo(Raw(Right + "/" + name), source)) << name.toStdString();
    EXPECT_EQ(ReadFile(source), "alpha");
}

TEST_F(PaneFileActionsTest, NothingIsPastedIntoAFolderThatIsNotOnDisk) {
    Select(QStringLiteral("a.txt"));
    Key(Pane, Qt::Key_C, Qt::ControlModifier);
    // ComputerParsingName is a folder with no disk path. There both pastes refuse and the target
    // folder is empty, while the left pane's target stays the bytes of Left.
    ASSERT_TRUE(BrowseAndWait(Other, ComputerParsingName));
    EXPECT_FALSE(Other->PasteFromClipboard());
    EXPECT_FALSE(Other->PasteShortcutFromClipboard());
    EXPECT_TRUE(Actions(Other)->TargetFolder().isEmpty());
    EXPECT_EQ(Actions(Pane)->TargetFolder(), Raw(Left));
}

TEST_F(PaneFileActionsTest, DeleteMovesTheSelectionToTheTrash) {
    Select(QStringLiteral("a.txt"));
    Key(Pane, Qt::Key_Delete, Qt::NoModifier);
    ASSERT_TRUE(WaitFor([&] { return !Exists(Raw(Left + "/a.txt")); }));
    // The trashed file keeps its name under the home trash's files folder, and its trash info
    // records the original path.
    const QByteArray trashed = HomeTrash().Root + "/files/a.txt";
    EXPECT_EQ(ReadFile(trashed), "alpha");
    ASSERT_TRUE(TrashInfoOf(trashed).has_value());
    EXPECT_EQ(TrashInfoOf(trashed)->Path, Raw(Left + "/a.txt"));
    // Empties the private trash so the trashed copy does not stay under Root.
    RunOp(TFileOpKind::EmptyTrash, {}, QByteArray());
}

TEST_F(PaneFileActionsTest, ItemMenuRenamesTheItemInThePane) {
    Select(QStringLiteral("a.txt"));
    // The context holds one path per selected item, a folder flag for each in the same order, and
    // the pane's own folder.
    const TItemMenuContext context = Actions(Pane)->MenuContext();
    EXPECT_EQ(context.Paths, QList<QByteArray>{Raw(Left + "/a.txt")});
    EXPECT_EQ(context.Folders, QList<bool>{false});
    EXPECT_EQ(context.Folder, Raw(Left));

    // Emits the menu signal directly instead of sending a right click. The menu opens as a
    // top-level widget, so the wait scans the visible top-level menus.
    Q_EMIT Pane->ItemMenuRequested(Pane->mapToGlobal(QPoint(20, 40)));
    QMenu* menu = nullptr;
    ASSERT_TRUE(WaitFor([&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* m = qobject_cast<QMenu*>(w); m && m->isVisible())
                menu = m;
        return menu != nullptr;
    }));
    // The action is found by its object name.
    QAction* rename = menu->findChild<QAction*>(QStringLiteral("Rename"));
    ASSERT_NE(rename, nullptr);
    rename->trigger();
    menu->close();
    // Editing starts after the menu has handled the action, hence the wait.
    ASSERT_TRUE(WaitFor([&] { return Pane->IsEditing(); }));
}

TEST_F(PaneFileActionsTest, APlainPressKeepsAMultipleSelectionForItsDrag) {
    const QModelIndex box = Select(QStringLiteral("box"));
    const QModelIndex file = IndexOf(QStringLiteral("a.txt"));
    Pane->SelectionModel()->select(file, QItemSelectionModel::Select | QItemSelectionModel::Rows);
    QWidget* viewport = Pane->CurrentView()->viewport();
    const QPoint onFile = Pane->CurrentView()->visualRect(file).center();
    // A plain press on an item that is already selected keeps the two-item selection, so both can
    // go on a drag. Only the release without a drag narrows it to the pressed item.
    QTest::mousePress(viewport, Qt::LeftButton, Qt::NoModifier, onFile);
    EXPECT_EQ(Pane->SelectionModel()->selectedRows().size(), 2) << "both go on a drag";
    EXPECT_EQ(Pane->SelectionModel()->currentIndex(), file);
    QTest::mouseRelease(viewport, Qt::LeftButton, Qt::NoModifier, onFile);
    EXPECT_EQ(Pane->SelectionModel()->selectedRows(), QModelIndexList{file})
        << "a click without a drag selects the one item";
    EXPECT_FALSE(Pane->SelectionModel()->isSelected(box));
}

TEST_F(PaneFileActionsTest, DraggingItemsOutOffersTheirUris) {
    // A name that is not UTF-8 and one with characters a URI must escape.
    const QByteArray odd = "bad \xff\xfe name";
    // Written through the byte path, because these two bytes are not valid UTF-8 and a QString
    // could not carry the name unchanged.
    WriteFile(Raw(Left) + '/' + odd, "raw");
    struct TRemoveOdd {
        QByteArray Path;
        ~TRemoveOdd() { ::unlink(Path.constData()); }  // QTemporaryDir cannot name it
    } removeOdd{Raw(Left) + '/' + odd};
    Temp.MakeFile(QStringLiteral("left/50% #1.txt"), "x");
    QSignalSpy listed(Pane, &TVirtualExplorerListviewEx::ListingFinished);
    // A fresh read lists the two files made after the fixture had shown the folder.
    Pane->RefreshTree(false);
    ASSERT_TRUE(WaitListed(listed));
    const QAbstractItemModel* model = Pane->CurrentView()->model();
    QModelIndex oddIndex;
    for (int row = 0; row < model->rowCount(); ++row)
        if (model->index(row, 0).data(TFolderModel::RawNameRole).toByteArray() == odd)
            oddIndex = model->index(row, 0);
    ASSERT_TRUE(oddIndex.isValid());
    // Select leaves only a.txt selected; the two others are then added, for three items in the
    // drag.
    Select(QStringLiteral("a.txt"));
    for (const QModelIndex& index : {oddIndex, IndexOf(QStringLiteral("50% #1.txt"))})
        Pane->SelectionModel()->select(index,
                                       QItemSelectionModel::Select | QItemSelectionModel::Rows);

    // The platform's drag loop would block until a drop: the test looks at the drag instead.
    QMap<QString, QByteArray> offered;
    int drags = 0;
    Qt::DropActions allowed;
    // The hook replaces the platform's drag loop. It counts drags, records the allowed actions and
    // every offered format's data, and reports a copy as the result.
    TPaneFileActions::ExecDrag = [&](QDrag* drag, Qt::DropActions actions) {
        ++drags;
        allowed = actions;
        for (const QString& format : drag->mimeData()->formats())
            offered.insert(format, drag->mimeData()->data(format));
        return Qt::CopyAction;
    };
    // Resets the hook when the test's scope ends, even after a failed ASSERT returns early, so
    // later tests use the real drag loop.
    struct TRestore {
        ~TRestore() { TPaneFileActions::ExecDrag = nullptr; }
    } restore;
    QWidget* viewport = Pane->CurrentView()->viewport();
    const QPoint from = Pane->CurrentView()->visualRect(IndexOf(QStringLiteral("a.txt"))).center();
    QTest::mousePress(viewport, Qt::LeftButton, Qt::NoModifier, from);
    // Five pixels past the start distance, so the move is clearly beyond the drag threshold.
    const QPoint to = from + QPoint(QApplication::startDragDistance() + 5, 0);
    // The event carries no button of its own but LeftButton as held, as a real drag move does.
    QMouseEvent move(QEvent::MouseMove, to, viewport->mapToGlobal(to), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QCoreApplication::sendEvent(viewport, &move);
    ASSERT_EQ(drags, 1) << "moving the pressed button past the drag distance starts a drag";

    const QByteArray folder = QUrl::fromLocalFile(Left).toEncoded();
    // Splitting at LF and trimming drops each CR, and removeAll drops the empty piece after the
    // final line break.
    QList<QByteArray> uris = offered.value(QStringLiteral("text/uri-list")).split('\n');
    for (QByteArray& uri : uris) uri = uri.trimmed();
    uris.removeAll(QByteArray());
    // Sorted because the offered order is not what is checked. In byte order "50%25…" comes before
    // "a.txt", which comes before "bad…".
    std::sort(uris.begin(), uris.end());
    // Percent-encoding turns '%' into %25, a space into %20 and '#' into %23. The two raw bytes
    // stay as %FF%FE, so the name is carried by its bytes, not re-encoded as UTF-8.
    const QList<QByteArray> expected = {folder + "/50%25%20%231.txt", folder + "/a.txt",
                                        folder + "/bad%20%FF%FE%20name"};
    EXPECT_EQ(uris, expected);
    EXPECT_TRUE(offered.value(QStringLiteral("text/uri-list")).endsWith("\r\n"))
        << "each URI ends its line with CR LF";
    EXPECT_EQ(allowed, Qt::CopyAction | Qt::MoveAction | Qt::LinkAction);
    EXPECT_EQ(Pane->SelectionModel()->selectedRows().size(), 3) << "the drag keeps the selection";
}

TEST_F(PaneFileActionsTest, DropsGoIntoTheFolderItemOrThePanesFolder) {
    Temp.MakeFile(QStringLiteral("right/r1.txt"), "one");
    Temp.MakeFile(QStringLiteral("right/r2.txt"), "two");
    Temp.MakeFile(QStringLiteral("right/r3.txt"), "three");
    // Select is only used to get box's index. Clearing the selection afterwards keeps the drops
    // independent of what is selected.
    const QModelIndex box = Select(QStringLiteral("box"));
    Pane->ClearSelection();
    const QPoint onBox = Pane->CurrentView()->visualRect(box).center();
    QModelIndex highlighted;

    // Ctrl copies, even within one file system; the folder item shows it takes the drop.
    EXPECT_EQ(Drop({Raw(Right + "/r1.txt")}, onBox, Qt::ControlModifier, &highlighted),
              Qt::CopyAction);
    EXPECT_EQ(highlighted, box);
    EXPECT_FALSE(Actions(Pane)->DropTarget().isValid()) << "the highlight ends with the drop";
    ASSERT_TRUE(WaitFor([&] { return ReadFile(Raw(Left + "/box/r1.txt")) == "one"; }));
    EXPECT_TRUE(Exists(Raw(Right + "/r1.txt")));

    // No key on the same file system moves.
    EXPECT_EQ(Drop({Raw(Right + "/r2.txt")}, onBox, Qt::NoModifier), Qt::MoveAction);
    ASSERT_TRUE(WaitFor([&] { return ReadFile(Raw(Left + "/box/r2.txt")) == "two"; }));
    ASSERT_TRUE(WaitFor([&] { return !Exists(Raw(Right + "/r2.txt")); }));

    // The empty area: into the pane's own folder, nothing highlighted.
    const QRect area = Pane->CurrentView()->viewport()->rect();
    // Four pixels inside the viewport's bottom-right corner, where no item lies, as the next line
    // asserts.
    const QPoint empty(area.right() - 4, area.bottom() - 4);
    ASSERT_FALSE(Pane->CurrentView()->indexAt(empty).isValid());
    // Ctrl with Shift links, and over the empty area the link goes into the pane's own folder,
    // Left.
    EXPECT_EQ(Drop({Raw(Right + "/r3.txt")}, empty, Qt::ControlModifier | Qt::ShiftModifier,
                   &highlighted),
              Qt::LinkAction);
    EXPECT_FALSE(highlighted.isValid());
    ASSERT_TRUE(
        WaitFor([&] { return IsSymlinkTo(Raw(Left + "/r3.txt"), Raw(Right + "/r3.txt")); }));

    // A folder dropped onto itself is refused.
    EXPECT_EQ(Drop({Raw(Left + "/box")}, onBox, Qt::NoModifier), Qt::IgnoreAction);
    // Files entering where they cannot drop (their own folder) are still taken, so that the
    // drag's later moves reach the folder items.
    {
        std::unique_ptr<QMimeData> data(MakeDragMimeData({Raw(Left + "/a.txt")}));
        QDragEnterEvent enter(empty, Qt::CopyAction | Qt::MoveAction, data.get(), Qt::LeftButton,
                              Qt::NoModifier);
        QCoreApplication::sendEvent(Pane->CurrentView()->viewport(), &enter);
        EXPECT_TRUE(enter.isAccepted());
        // The entry is accepted but with IgnoreAction, because a.txt is already in Left. The move
        // over box then offers MoveAction and highlights the box.
        EXPECT_EQ(enter.dropAction(), Qt::IgnoreAction);
        QDragMoveEvent move(onBox, Qt::CopyAction | Qt::MoveAction, data.get(), Qt::LeftButton,
                            Qt::NoModifier);
        QCoreApplication::sendEvent(Pane->CurrentView()->viewport(), &move);
        EXPECT_TRUE(move.isAccepted());
        EXPECT_EQ(move.dropAction(), Qt::MoveAction);
        EXPECT_EQ(Actions(Pane)->DropTarget(), box);
        // Ends the highlight so it does not carry into the style checks.
        QDragLeaveEvent leave;
        QCoreApplication::sendEvent(Pane->CurrentView()->viewport(), &leave);
    }

    // Every style takes drops (Qt's static list views would refuse them).
    for (TViewStyleEx style : {vsxIcon, vsxSmallIcon, vsxList, vsxThumbs, vsxReport}) {
        Pane->SetViewStyle(style);
        EXPECT_TRUE(Pane->CurrentView()->viewport()->acceptDrops()) << int(style);
    }
}

TEST_F(PaneFileActionsTest, ThumbnailStyleShowsImagesAndKeepsTypeIconsForOthers) {
    const QString folder = Temp.MakeFolder(QStringLiteral("photos"));
    // Smaller than the 128 by 128 asked for: the expected 64 by 48 shows the thumbnail is not
    // scaled up.
    QImage image(64, 48, QImage::Format_RGB32);
    image.fill(Qt::red);
    ASSERT_TRUE(image.save(folder + "/red.png"));
    // A FIFO named like an image: never opened, so no hang, and the type icon stays.
    ASSERT_EQ(::mkfifo(Raw(folder + "/pipe.png").constData(), 0600), 0);
    ASSERT_TRUE(Open(folder));
    Pane->SetViewStyle(vsxThumbs);
    TPaneThumbnails* thumbs = Pane->findChild<TPaneThumbnails*>();
    ASSERT_NE(thumbs, nullptr);
    const QModelIndex red = IndexOf(QStringLiteral("red.png"));
    const QModelIndex pipe = IndexOf(QStringLiteral("pipe.png"));
    ASSERT_TRUE(red.isValid() && pipe.isValid());
    const QSize size(128, 128);
    QPixmap shown;
    // The first calls start the requests and later calls return what was made. The pipe is asked
    // too, so the wait also covers its request being settled.
    ASSERT_TRUE(WaitFor([&] {
        shown = thumbs->ThumbnailFor(red, size);
        thumbs->ThumbnailFor(pipe, size);
        return !shown.isNull() && thumbs->Outstanding() == 0;
    }));
    EXPECT_EQ(shown.size(), QSize(64, 48));
    EXPECT_EQ(shown.toImage().pixelColor(10, 10), QColor(Qt::red));
    EXPECT_TRUE(thumbs->ThumbnailFor(pipe, size).isNull());

    // Other styles draw type icons; leaving the style forgets what was made.
    Pane->SetViewStyle(vsxIcon);
    // Once the icon style is set the same call returns null, though red.png was made before.
    EXPECT_TRUE(thumbs->ThumbnailFor(red, size).isNull());
}

TEST_F(PaneFileActionsTest, ThumbnailsScrolledAwayBeforeTheyAreMadeAreNeverMade) {
    // Many more photos than a screen holds, each a while to decode.
    const QString folder = Temp.MakeFolder(QStringLiteral("many"));
    // Large images, so that each one takes a while to decode.
    QImage image(3000, 2000, QImage::Format_RGB32);
    image.fill(Qt::darkGreen);
    ASSERT_TRUE(image.save(folder + "/p000.png"));
    QFile original(folder + "/p000.png");
    ASSERT_TRUE(original.open(QIODevice::ReadOnly));
    // The first file's bytes are written out again under 199 more names, instead of encoding the
    // image each time.
    const QByteArray bytes = original.readAll();
    constexpr int Photos = 200;
    for (int i = 1; i < Photos; ++i) {
        // Names are zero-padded to three digits like p000: p001 to p199.
        QFile copy(folder + QStringLiteral("/p%1.png").arg(i, 3, 10, QLatin1Char('0')));
        ASSERT_TRUE(copy.open(QIODevice::WriteOnly));
        ASSERT_EQ(copy.write(bytes), bytes.size());
    }
    ASSERT_TRUE(Open(folder));
    Pane->SetViewStyle(vsxThumbs);
    TPaneThumbnails* thumbs = Pane->findChild<TPaneThumbnails*>();
    ASSERT_NE(thumbs, nullptr);
    QAbstractItemView* view = Pane->CurrentView();
    // Painting the first screen asks for its photos.
    ASSERT_TRUE(WaitFor([&] { return thumbs->Outstanding() > 0; }));
    // A photo counts as made when its thumbnail file exists at the normal-size cache path for its
    // file URI.
    auto made = [](const QString& path) {
        return QFile::exists(
            QFile::decodeName(ThumbnailPathFor(ThumbnailFileUri(Raw(path)), tsNormal)));
    };
    QStringList firstScreen;
    // Collects rows until the first one outside the viewport, so the loop relies on the rows being
    // laid out in order from the top.
    for (int row = 0; row < Photos; ++row) {
        const QModelIndex index = view->model()->index(row, 0);
        if (!view->visualRect(index).intersects(view->viewport()->rect()))
            break;
        firstScreen << folder + QLatin1Char('/') + index.data(Qt::EditRole).toString();
    }
    // At least four photos on the first screen, so that "fewer than all were made" means
    // something.
    ASSERT_GE(firstScreen.size(), 4);
    view->scrollToBottom();
    // The last screen is made; what scrolled away unmade is given up, not made in the dark.
    TThumbnailLoader* loader = thumbs->findChild<TThumbnailLoader*>();
    ASSERT_NE(loader, nullptr);
    // Both the pane's requests and the loader's queue must drain; 200 large decodes on a busy
    // machine get a minute.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return thumbs->Outstanding() == 0 && loader->OutstandingCount() == 0; }, 60000));
    EXPECT_TRUE(made(folder + QStringLiteral("/p%1.png").arg(Photos - 1)));
    int firstMade = 0;
    // Fewer made than the first screen held means some requests were dropped after their items
    // scrolled away.
    for (const QString& path : firstScreen) firstMade += made(path) ? 1 : 0;
    EXPECT_LT(firstMade, firstScreen.size())
        << "every photo of the first screen was made after it had scrolled away";
}

}  // namespace
