// Places handed in from outside, shown in a real offscreen window after its startup: folders,
// files selected in their folders, places that cannot be opened, more places than panes, and
// items grouped by folder.
#include <gtest/gtest.h>

#include <QtTest/qtestspontaneevent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QAbstractItemView>
#include <QApplication>
#include <QCloseEvent>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QTest>

#include "app/MainImpl.h"
#include "settings/text/SettingsLocation.h"
#include "shell/items/Namespace.h"
#include "shell/items/RawPaths.h"
#include "shell/pane/ExplorerCombobox.h"
#include "shell/pane/PaneStatus.h"
#include "support/PaneMoves.h"
#include "support/TempDir.h"
#include "toolkit/Application.h"
#include "toolkit/Screen.h"
#include "toolkit/Timer.h"

namespace {
// A place of kind pkPath over a raw byte path; the tests compare these by value against what
// ShowPlaces hands back.
TPlace PathPlace(const QByteArray& path) {
    TPlace p;
    p.Kind = TPlace::pkPath;
    p.Path = path;
    return p;
}

// Waits for any pending move first, so the folder read is where the pane landed; WaitMoved's
// result is not checked here.
QByteArray FolderOf(TVirtualExplorerListviewEx* pane) {
    WaitMoved(pane);
    return pane->RootFolderNamespace()->FileSystemPath();
}

// Base names of the selected nodes that have a namespace, sorted so the compare does not depend on
// selection order; nodes without one are skipped.
QList<QByteArray> SelectedNames(TVirtualExplorerListviewEx* pane) {
    QList<QByteArray> names;
    for (PVirtualNode node : pane->SelectedNodes()) {
        const TNamespace* ns = nullptr;
        if (pane->ValidateNamespace(node, ns))
            names << BaseName(ns->FileSystemPath());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Empty when the focused node has no valid namespace, e.g. when nothing is focused.
QByteArray FocusedName(TVirtualExplorerListviewEx* pane) {
    const TNamespace* ns = nullptr;
    return pane->ValidateNamespace(pane->FocusedNode(), ns) ? BaseName(ns->FileSystemPath())
                                                            : QByteArray();
}

// Each test owns a window it starts and stops itself; the temporary folder also stands as the
// executable's folder, so gridfold.ini is read from and written to Dir.
class ShowPlaces : public ::testing::Test {
protected:
    void SetUp() override {
        // A fixed 1280x994 work area, so pane layout does not depend on the machine's screen.
        TScreen::SetWorkAreaForTesting(QRect(0, 0, 1280, 994));
        SetExecutablePathForTesting(Dir.FilePath(QStringLiteral("gridfold")));
        // Error boxes are recorded, so tests can count them through RecordedErrorBoxes.
        Application().RecordErrorBoxes(true);
        Root = QFile::encodeName(Dir.Path());
    }
    void TearDown() override {
        // The window is destroyed first, while the executable path and work area overrides still
        // hold.
        Stop();
        SetExecutablePathForTesting(std::nullopt);
        TScreen::SetWorkAreaForTesting(std::nullopt);
        Application().RecordErrorBoxes(false);
    }
    // Creates the window; `before` runs on it before it is shown (as the entry does), then the
    // startup runs.
    TMain* Start(const std::function<void(TMain*)>& before = {}) {
        // Any earlier window is destroyed and the recorded boxes are cleared, so counts cover this
        // start only.
        Stop();
        Application().ClearRecordedErrorBoxes();
        Window = std::make_unique<TMain>();
        // The tests use before to queue RunWhenStarted work or to clear KeepsSettings, both before
        // the window is shown.
        if (before)
            before(Window.get());
        Window->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(Window.get()));
        // A timeout here records a failure but still returns the window.
        EXPECT_TRUE(QTest::qWaitFor([this] { return Window->Started(); }));
        return Window.get();
    }
    // The pane lists are cleared along with the window, so the next Start does not find panes of
    // the destroyed one.
    void Stop() {
        Window.reset();
        PaneList.clear();
        PaneCombos.clear();
        UpButtonPanes.clear();
    }
    // Creates a file, or a folder when folder is true, under Dir, and returns its encoded path.
    QByteArray Make(const QByteArray& relative, bool folder = false) {
        const QString name = QFile::decodeName(relative);
        return QFile::encodeName(folder ? Dir.MakeFolder(name) : Dir.MakeFile(name));
    }
    // A close event marked spontaneous, as one from the window manager is, delivered straight
    // through notify; the result says whether the window accepted the close.
    bool CloseFromWindowManager() {
        QCloseEvent event;
        QSpontaneKeyEvent::setSpontaneous(&event);
        QApplication::instance()->notify(Window.get(), &event);
        return event.isAccepted();
    }
    // The selection is put in place once the listing has finished, after the first items show.
    static bool Selects(TVirtualExplorerListviewEx* pane) {
        return QTest::qWaitFor([pane] { return !pane->SelectedNodes().empty(); });
    }
    // Waits until the pane lists at least one node.
    static bool Listed(TVirtualExplorerListviewEx* pane) {
        return QTest::qWaitFor([pane] { return pane->NodeCount() > 0; });
    }
    static TPaneStatusBar* StatusLine(TVirtualExplorerListviewEx* pane) {
        return pane->findChild<TPaneStatusBar*>();
    }
    // The line edit inside the pane's path box, which holds the shown text and its selection.
    static QLineEdit* PathEdit(TVirtualExplorerListviewEx* pane) {
        return pane->ExplorerComboBox()->findChild<QLineEdit*>();
    }
    // A place the pane could not show: the pane keeps its folder and says nothing over it; its
    // status line gives the message instead of the figures; its path box shows the place asked
    // for, selected, without the focus.
    static void ExpectRefused(TVirtualExplorerListviewEx* pane, const QString& message,
                              const QString& asked, const QByteArray& folder) {
        // Names the pane in every failure below, since several panes go through this helper.
        SCOPED_TRACE(pane->objectName().toStdString());
        EXPECT_EQ(pane->PlaceMessage(), message);
        EXPECT_EQ(FolderOf(pane), folder);
        EXPECT_TRUE(pane->MessageText().isEmpty()) << pane->MessageText().toStdString();
        EXPECT_EQ(StatusLine(pane)->LeftText(), message);
        EXPECT_EQ(StatusLine(pane)->RightText(), QString());
        EXPECT_EQ(pane->ExplorerComboBox()->Text(), asked);
        EXPECT_EQ(PathEdit(pane)->selectedText(), asked);
        QWidget* focus = QApplication::focusWidget();
        // Fails only when the focus is inside the path box; no focus at all passes.
        EXPECT_FALSE(focus && pane->ExplorerComboBox()->isAncestorOf(focus));
    }
    // The place message is gone: the figures are back and the box shows the pane's folder.
    static void ExpectNoPlaceMessage(TVirtualExplorerListviewEx* pane) {
        SCOPED_TRACE(pane->objectName().toStdString());
        EXPECT_TRUE(pane->PlaceMessage().isEmpty()) << pane->PlaceMessage().toStdString();
        // Polls until the left status text contains "item" again.
        EXPECT_TRUE(QTest::qWaitFor([pane] {
            return StatusLine(pane)->LeftText().contains(QStringLiteral("item"));
        })) << StatusLine(pane)->LeftText().toStdString();
        EXPECT_EQ(pane->ExplorerComboBox()->Text(),
                  pane->RootFolderNamespace()->GetNameForParsing());
    }

    // Holds every file the tests make, plus the settings file.
    TTempDir Dir;
    QByteArray Root;
    std::unique_ptr<TMain> Window;
};
}  // namespace

TEST_F(ShowPlaces, FoldersFilesAndFailuresTakeTheFirstPaneAndTheFollowing) {
    const QByteArray music = Make("Music", true);
    Make("Music/song.ogg");
    const QByteArray photo = Make("Pictures/photo.jpg");
    Make("Pictures/other.jpg");
    const QByteArray file = Make("notes.txt");
    // Six places starting at LV11 take one pane each in order: music to LV11, the photo's folder
    // to LV12, then three refusals in LV13, LV21 and LV22, and the Trash in LV23.
    const QList<TPlace> places = {
        PathPlace(music),
        PathPlace(photo),
        PathPlace(Root + "/missing"),
        PathPlace(file + "/inside"),
        PlaceFromUri("http://server/share"),
        PlaceFromUri("trash:///"),
    };
    // Starts non-empty, so the later isEmpty check shows ShowPlaces ran and handed nothing back.
    QList<TPlace> dropped{PathPlace("/not-run")};
    // Each pane's folder just before the places, recorded in the same startup callback, so the
    // refused panes can be checked to have kept it.
    std::map<TVirtualExplorerListviewEx*, QByteArray> before;
    TMain* m = Start([&](TMain* w) {
        w->RunWhenStarted([w, places, &dropped, &before] {
            for (TVirtualExplorerListviewEx* pane : PaneList) before[pane] = FolderOf(pane);
            dropped = w->ShowPlaces(places, w->LV11);
        });
    });
    EXPECT_TRUE(dropped.isEmpty());
    EXPECT_EQ(FolderOf(m->LV11), music);
    // A file place opens its folder; the file is selected and focused once the listing is done.
    EXPECT_EQ(FolderOf(m->LV12), Root + "/Pictures");
    ASSERT_TRUE(Selects(m->LV12));
    EXPECT_EQ(SelectedNames(m->LV12), QList<QByteArray>{"photo.jpg"});
    EXPECT_EQ(FocusedName(m->LV12), QByteArray("photo.jpg"));

    struct TCase {
        TVirtualExplorerListviewEx* Pane;
        QString Expected;
        QString Asked;
    };
    const TCase failures[] = {
        {m->LV13,
         QStringLiteral("Cannot open \u201C%1/missing\u201D: No such file or directory")
             .arg(Dir.Path()),
         Dir.FilePath(QStringLiteral("missing"))},
        {m->LV21,
         QStringLiteral("Cannot open \u201C%1/notes.txt/inside\u201D: Not a directory")
             .arg(Dir.Path()),
         Dir.FilePath(QStringLiteral("notes.txt/inside"))},
        {m->LV22,
         QStringLiteral(
             "Cannot open \u201Chttp://server/share\u201D: only local folders, the Trash "
             "and sftp, smb, ftp, dav and davs places open here."),
         QStringLiteral("http://server/share")},
    };
    // Each refused pane keeps the folder it had before the places arrived.
    for (const TCase& c : failures) ExpectRefused(c.Pane, c.Expected, c.Asked, before[c.Pane]);
    EXPECT_TRUE(m->LV23->RootFolderNamespace()->IsTrash());
    // Refusals show in the panes only; no error box is recorded.
    EXPECT_TRUE(Application().RecordedErrorBoxes().empty());
}

TEST_F(ShowPlaces, AFileWhoseNameIsNotUtf8IsSelectedExactly) {
    const QByteArray folder = Make("raw", true);
    // A name whose bytes are not valid UTF-8, created with the raw open call so no text conversion
    // touches it.
    const QByteArray name = "caf\xE9 \xFF.txt";
    const int fd = ::open((folder + '/' + name).constData(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    ::close(fd);
    // A neighbouring file, so selecting anything but the exact bytes fails the compare.
    Make("raw/cafe.txt");
    TMain* m = Start([&](TMain* w) {
        w->RunWhenStarted([w, folder, name] {
            // The path reaches ShowPlaces as a file URI, percent-encoded byte by byte with slashes
            // kept, so PlaceFromUri must turn it back into the same bytes.
            w->ShowPlaces({PlaceFromUri("file://" + (folder + '/' + name).toPercentEncoding("/"))},
                          w->LV11);
        });
    });
    EXPECT_EQ(FolderOf(m->LV11), folder);
    ASSERT_TRUE(Selects(m->LV11));
    EXPECT_EQ(SelectedNames(m->LV11), QList<QByteArray>{name});
    // The temporary folder's own clean-up reaches names through text.
    ::unlink((folder + '/' + name).constData());
}

TEST_F(ShowPlaces, PlacesReplaceTheStoredFoldersAndAreShownAfterAFailedSettingsLoad) {
    const QByteArray stored = Make("stored", true);
    const QByteArray wanted = Make("wanted", true);
    const QByteArray second = Make("second", true);
    // A first run keeps `stored` in the first two panes.
    TMain* m = Start();
    ASSERT_TRUE(BrowseAndWait(m->LV11, QFile::decodeName(stored)));
    ASSERT_TRUE(BrowseAndWait(m->LV12, QFile::decodeName(stored)));
    ASSERT_TRUE(CloseFromWindowManager());
    Stop();

    struct TCase {
        const char* Name;
        bool Damaged;  // LV12's width is no number
        int ErrorBoxes;
    };
    const TCase cases[] = {
        {"load finished", false, 0},
        {"load stopped at LV12's width", true, 1},
    };
    // The saved settings are read once and rewritten for each case, so both cases start from the
    // same file.
    QFile ini(Dir.FilePath(QStringLiteral("gridfold.ini")));
    ASSERT_TRUE(ini.open(QIODevice::ReadOnly));
    const QByteArray saved = ini.readAll();
    ini.close();
    for (const TCase& c : cases) {
        QByteArray text = saved;
        if (c.Damaged)
            text.replace("[LV12]\nWidth=", "[LV12]\nWidth=abc");
        Dir.MakeFile(QStringLiteral("gridfold.ini"), text);
        m = Start([&](TMain* w) {
            w->RunWhenStarted([w, wanted, second] {
                // wanted and second go to LV11 and LV12, over the folder stored for them.
                w->ShowPlaces({PathPlace(wanted), PathPlace(second)}, w->LV11);
            });
        });
        // The damaged file gives exactly one error box, and the places still replace the stored
        // folders.
        EXPECT_EQ(Application().RecordedErrorBoxes().size(), std::size_t(c.ErrorBoxes)) << c.Name;
        EXPECT_EQ(FolderOf(m->LV11), wanted) << c.Name;
        EXPECT_EQ(FolderOf(m->LV12), second) << c.Name;
        Stop();
    }
}

TEST_F(ShowPlaces, MorePlacesThanShownPanesAreAnsweredBack) {
    // This layout shows LV11 and LV12 only, as the results below bear out.
    Dir.MakeFile(QStringLiteral("gridfold.ini"), "[Main]\nLayout=1\n");
    const QByteArray a = Make("a", true), b = Make("b", true), c = Make("c", true);
    TMain* m = Start();
    ASSERT_EQ(m->LayoutIndex, 1);
    // Starting at LV12: a goes there, b wraps round to LV11, and with both shown panes taken c is
    // handed back.
    const QList<TPlace> dropped =
        m->ShowPlaces({PathPlace(a), PathPlace(b), PathPlace(c)}, m->LV12);
    EXPECT_EQ(dropped, QList<TPlace>{PathPlace(c)});
    EXPECT_EQ(FolderOf(m->LV12), a);
    EXPECT_EQ(FolderOf(m->LV11), b) << "wrapping round to the first shown pane";
    EXPECT_NE(FolderOf(m->LV13), c) << "a hidden pane takes no place";
}

TEST_F(ShowPlaces, ItemsOpenOnePanePerFolderWithTheirItemsSelected) {
    const QByteArray x = Make("a/x.txt"), y = Make("a/y.txt");
    Make("a/unrelated.txt");
    const QByteArray z = Make("b/z");
    const QByteArray folderItem = Make("c/sub", true);
    TMain* m = Start();
    // Items are grouped by their folder in order of first appearance: x and y share a and go to
    // LV11, z's folder b to LV12, the missing gone/q is refused in LV13, and the folder sub shows
    // in its parent c in LV21.
    const QList<TPlace> dropped =
        m->ShowItemsInPanes({PathPlace(x), PathPlace(z), PathPlace(y), PathPlace(Root + "/gone/q"),
                             PathPlace(folderItem)},
                            m->LV11);
    EXPECT_TRUE(dropped.isEmpty());
    EXPECT_EQ(FolderOf(m->LV11), Root + "/a");
    EXPECT_EQ(FolderOf(m->LV12), Root + "/b");
    EXPECT_EQ(FolderOf(m->LV21), Root + "/c") << "a folder item shows in its parent";
    ASSERT_TRUE(Selects(m->LV11));
    ASSERT_TRUE(Selects(m->LV12));
    ASSERT_TRUE(Selects(m->LV21));
    EXPECT_EQ(SelectedNames(m->LV11), (QList<QByteArray>{"x.txt", "y.txt"}));
    // The focus goes to x.txt, the first of that folder's items in the order handed in.
    EXPECT_EQ(FocusedName(m->LV11), QByteArray("x.txt"));
    EXPECT_EQ(SelectedNames(m->LV12), QList<QByteArray>{"z"});
    EXPECT_EQ(SelectedNames(m->LV21), QList<QByteArray>{"sub"});
    // The refused item uses up a pane and its message names the missing path; nothing is handed
    // back.
    EXPECT_TRUE(m->LV13->PlaceMessage().contains(QStringLiteral("/gone/q")))
        << m->LV13->PlaceMessage().toStdString();
}

// `gridfold /nowhere` into a running window whose first pane shows a folder with an item
// selected: one state until the next move, Escape or F5, pressed as a user does. Meanwhile the
// folder stays listed and followed, its selection stays, and a close saves it.
TEST_F(ShowPlaces, APlaceThatCannotBeShownLeavesThePaneOnItsFolderUntilAMoveEscapeOrF5) {
    const QByteArray folder = Make("there", true);
    Make("there/item");
    const QByteArray other = Make("other", true);
    const QString nowhere = Dir.FilePath(QStringLiteral("nowhere"));
    const QString message =
        QStringLiteral("Cannot open \u201C%1\u201D: No such file or directory").arg(nowhere);
    TMain* m = Start();
    // The window must be active so key clicks sent to the focus widget arrive as a user's keys do.
    m->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(m));
    TVirtualExplorerListviewEx* pane = m->LV11;
    // Sends to whatever has the focus, so the pane's own focus handling is tested.
    auto press = [](Qt::Key key) { QTest::keyClick(QApplication::focusWidget(), key); };
    struct TWay {
        const char* Name;
        std::function<void()> Do;
    };
    // The four ways out; each runs from the same state set up in the loop.
    const TWay ways[] = {
        {"Escape in the view", [&] { press(Qt::Key_Escape); }},
        {"F5 in the view", [&] { press(Qt::Key_F5); }},
        {"Escape in the path box",
         [&] {
             // Ctrl+L puts the focus in the path box with the whole asked-for text selected.
             QTest::keyClick(QApplication::focusWidget(), Qt::Key_L, Qt::ControlModifier);
             ASSERT_TRUE(pane->ExplorerComboBox()->isAncestorOf(QApplication::focusWidget()));
             EXPECT_EQ(PathEdit(pane)->selectedText(), nowhere) << "typed over as a whole";
             press(Qt::Key_Escape);
             EXPECT_EQ(QApplication::focusWidget(), pane->CurrentView());
         }},
        {"a move (Backspace: up)",
         [&] {
             // Backspace goes up from there to Root.
             press(Qt::Key_Backspace);
             ASSERT_TRUE(WaitMoved(pane));
             EXPECT_EQ(FolderOf(pane), Root);
         }},
    };
    for (const TWay& way : ways) {
        SCOPED_TRACE(way.Name);
        // Each round starts on folder with its first item selected and the focus in the view.
        ASSERT_TRUE(BrowseAndWait(pane, QFile::decodeName(folder)));
        ASSERT_TRUE(Listed(pane));
        pane->SetSelected(pane->GetFirst(), true);
        pane->setFocus(Qt::OtherFocusReason);
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return QApplication::focusWidget() == pane->CurrentView(); }));

        // The place is refused; the pane keeps its folder, selection and focus.
        m->ShowPlaces({PathPlace(QFile::encodeName(nowhere))}, pane);
        ExpectRefused(pane, message, nowhere, folder);
        EXPECT_EQ(QApplication::focusWidget(), pane->CurrentView()) << "the focus stays";
        EXPECT_EQ(SelectedNames(pane), QList<QByteArray>{"item"});
        // The folder is still followed; keys that are no way out leave the message.
        Make("there/new-item");
        // NodeCount reaching 2 shows the folder is still watched while the message shows.
        EXPECT_TRUE(QTest::qWaitFor([&] { return pane->NodeCount() == 2; }));
        // Down moves within the list and is no way out, so the message stays.
        press(Qt::Key_Down);
        EXPECT_EQ(pane->PlaceMessage(), message);
        EXPECT_EQ(StatusLine(pane)->LeftText(), message);
        // Another pane's move leaves this one's message.
        ASSERT_TRUE(BrowseAndWait(m->LV12, QFile::decodeName(other)));
        EXPECT_EQ(pane->PlaceMessage(), message);

        way.Do();
        ExpectNoPlaceMessage(pane);
        // Removes the new item so the next round's count of 2 again means one new arrival.
        QFile::remove(Dir.FilePath(QStringLiteral("there/new-item")));
    }

    // A close while the message shows saves the folder the pane shows.
    ASSERT_TRUE(BrowseAndWait(pane, QFile::decodeName(folder)));
    m->ShowPlaces({PathPlace(QFile::encodeName(nowhere))}, pane);
    ASSERT_EQ(pane->PlaceMessage(), message);
    ASSERT_TRUE(CloseFromWindowManager());
    // Start destroys the closed window and starts a new one from the settings just saved.
    m = Start();
    EXPECT_EQ(FolderOf(m->LV11), folder);
    EXPECT_TRUE(m->LV11->PlaceMessage().isEmpty());
}

TEST_F(ShowPlaces, AWindowThatDoesNotKeepTheSettingsSavesNothingOnClose) {
    // KeepsSettings is cleared before the window is shown.
    TMain* m = Start([](TMain* w) { w->KeepsSettings = false; });
    ASSERT_TRUE(CloseFromWindowManager()) << "the close goes on";
    // This test made no settings file, so its absence shows the close wrote none.
    EXPECT_FALSE(QFileInfo::exists(Dir.FilePath(QStringLiteral("gridfold.ini"))));
    // Q_UNUSED keeps the otherwise unread m from drawing an unused-variable warning.
    Q_UNUSED(m);
}
