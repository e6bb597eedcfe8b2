// Creation of the main window: its components, the pane registry, the first size and place, and
// what failures during creation do.
#include <QApplication>
#include <QIcon>
#include <QImage>
#include <QTest>
#include <QToolButton>

#include "app/Entry.h"
#include "layout/panels/PanelWidgets.h"
#include "shell/pane/ExplorerCombobox.h"
#include "support/MainWindowFixture.h"
#include "toolkit/Menus.h"
#include "toolkit/Timer.h"
#include "toolkit/base/Exceptions.h"

namespace {
// Gives the tests in this file their own fixture name; Create, SetUp and TearDown come from
// TMainWindowTest.
class MainWindow : public TMainWindowTest {};

// Used as a creation hook so that a failure happens at a chosen point. The error box later shows
// its message as "boom.", because ErrorBoxText appends a full stop after 'm'.
void ThrowConvertError() {
    throw EConvertError(QStringLiteral("boom"));
}
}  // namespace

TEST_F(MainWindow, EveryComponentIsFoundByItsName) {
    TMain& m = Create();
    const char* names[] = {"VP01",
                           "VS01",
                           "VP02",
                           "HS11",
                           "HS12",
                           "HS21",
                           "HS22",
                           "PopupMenu",
                           "EditTimer",
                           "RefreshTimer",
                           "MINew",
                           "MIPaste",
                           "PasteShortcut1",
                           "MILargeIcons",
                           "MIThumbnails",
                           "MISortByDateModified",
                           "N1x3",
                           "MIAutosize",
                           "MITextSizeLarge",
                           "MIRefresh"};
    for (const char* name : names) EXPECT_NE(m.findChild<QObject*>(name), nullptr) << name;
    // Six rows by six prefixes gives 36 widget names, from "HP11" to "LV23".
    for (const char* row : {"11", "12", "13", "21", "22", "23"}) {
        for (const char* prefix : {"HP", "BP", "PD", "UP", "CB", "LV"}) {
            const QString name = QString::fromLatin1(prefix) + QString::fromLatin1(row);
            EXPECT_NE(m.findChild<QWidget*>(name), nullptr) << name.toStdString();
        }
        // The pane and its bar sit in their own host panel.
        auto* host = m.findChild<QWidget*>(QStringLiteral("HP") + QString::fromLatin1(row));
        // The list view of a row must be a direct child of that row's HP panel, not of some deeper
        // widget.
        EXPECT_EQ(
            m.findChild<QWidget*>(QStringLiteral("LV") + QString::fromLatin1(row))->parentWidget(),
            host);
    }
    auto* up = m.findChild<QToolButton*>(QStringLiteral("UP11"));
    // The Up button's icon is drawn at 13 by 16 pixels and must have been loaded.
    EXPECT_EQ(up->iconSize(), QSize(13, 16));
    EXPECT_FALSE(up->icon().isNull());
    // EditTimer is created disabled with a 200 ms interval. RefreshTimer has a 1 ms interval, so
    // its first tick comes on the next pass of the event loop.
    EXPECT_EQ(m.EditTimer->Interval(), 200);
    EXPECT_FALSE(m.EditTimer->Enabled());
    EXPECT_EQ(m.RefreshTimer->Interval(), 1);
    EXPECT_EQ(m.windowTitle(), QStringLiteral("Gridfold"));
}

TEST_F(MainWindow, FieldsAfterCreation) {
    TMain& m = Create();
    EXPECT_EQ(m.PopupPane, nullptr);
    EXPECT_EQ(m.NewMenu, nullptr);
    EXPECT_NE(m.NewItemList, nullptr);
    EXPECT_NE(m.ViewManager, nullptr);
    EXPECT_EQ(m.NewItemAtom, 0);
    EXPECT_EQ(m.LayoutIndex, 4);
    EXPECT_TRUE(m.RefreshTimer->Enabled()) << "armed for the first tick";
    // VirtualShellNotifyRefreshRate is an atomic global, so it is read through load().
    EXPECT_EQ(VirtualShellNotifyRefreshRate.load(), 250);
    for (auto* pane : {m.LV11, m.LV12, m.LV13, m.LV21, m.LV22, m.LV23}) {
        EXPECT_FALSE(pane->Active());
        EXPECT_EQ(pane->RootFolder(), rfDesktop);
        EXPECT_EQ(pane->ViewStyle(), vsxReport);
    }
    // Until startup runs, CB12 is tied to LV11, the first tree, rather than to LV12.
    EXPECT_EQ(m.CB12->VirtualExplorerTree(), m.LV11) << "the initial tree, until startup";
    EXPECT_EQ(m.CB11->Path(), QStringLiteral("CB11"));
}

TEST_F(MainWindow, RegistryIsFilledInRowMajorOrder) {
    TMain& m = Create();
    const std::vector<TVirtualExplorerListviewEx*> expected = {m.LV11, m.LV12, m.LV13,
                                                               m.LV21, m.LV22, m.LV23};
    // PaneList holds the panes row by row (11, 12, 13, then 21, 22, 23), and PaneCombos and
    // UpButtonPanes map each pane to its combo box and each Up button to its pane.
    EXPECT_EQ(PaneList, expected);
    EXPECT_EQ(PaneCombos.size(), 6u);
    EXPECT_EQ(PaneCombos[m.LV12], m.CB12);
    EXPECT_EQ(PaneCombos[m.LV23], m.CB23);
    EXPECT_EQ(UpButtonPanes.size(), 6u);
    EXPECT_EQ(UpButtonPanes[m.UP21], m.LV21);
    // Every layout keeps all six, in the same order.
    m.N1x1Click(nullptr);
    EXPECT_EQ(PaneList, expected);
}

TEST_F(MainWindow, FirstSizeIsNineTenthsOfTheWorkAreaCentredFromTheScreenOrigin) {
    struct TCase {
        QRect WorkArea;
        int Width, Height, Left, Top;
    };
    // Worked example for 1366x728: the width is 1229.4, cut to 1229, and the height is 655.2, cut
    // to 655. Left is (1366-1229)/2 = 68, and top is (728-655)/2 = 36. In the third case the top
    // is 49, not 40+49, because the window is centred from the screen origin and ignores the work
    // area's top offset.
    const TCase cases[] = {
        {QRect(0, 0, 1000, 700), 900, 630, 50, 35},
        {QRect(0, 0, 1366, 728), 1229, 655, 68, 36},
        {QRect(0, 40, 1280, 984), 1152, 885, 64, 49},
    };
    for (const TCase& c : cases) {
        // Each case needs a fresh fixture and registry, because the window's size is fixed when it
        // is created.
        TearDown();
        SetUp();
        // The work area has to be set before Create, which reads it.
        TScreen::SetWorkAreaForTesting(c.WorkArea);
        TMain& m = Create();
        EXPECT_EQ(m.Width(), c.Width);
        EXPECT_EQ(m.Height(), c.Height);
        EXPECT_EQ(m.Left(), c.Left);
        EXPECT_EQ(m.Top(), c.Top);
    }
}

TEST_F(MainWindow, FailureInFormCreateIsShownOnceAndTheWindowStillShows) {
    // The hook throws inside the form's creation handler, after the constructor has finished.
    TMainTestHooks::InFormCreate = ThrowConvertError;
    TMain& m = Create();
    ASSERT_EQ(Application().RecordedErrorBoxes().size(), 1u);
    EXPECT_EQ(Application().RecordedErrorBoxes()[0].Text, QStringLiteral("boom."));
    EXPECT_EQ(Application().RecordedErrorBoxes()[0].Caption, QStringLiteral("Gridfold"));
    EXPECT_FALSE(m.RefreshTimer->Enabled()) << "the rest of the creation handler is skipped";
    m.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&m));
    // This gives the timers a chance to fire. No pane may become active, since the startup that
    // activates them never ran.
    QTest::qWait(20);
    for (auto* pane : PaneList) EXPECT_FALSE(pane->Active());
}

TEST_F(MainWindow, FailureInTheConstructorEndsTheProgramWithExitCodeZero) {
    TMainTestHooks::InConstructor = ThrowConvertError;
    // RunMainWindow reports an exit code of 0 even though the constructor failed, and the global
    // Main stays null.
    EXPECT_EQ(RunMainWindow(), 0);
    ASSERT_EQ(Application().RecordedErrorBoxes().size(), 1u);
    EXPECT_EQ(Application().RecordedErrorBoxes()[0].Text, QStringLiteral("boom."));
    EXPECT_EQ(Main, nullptr);
    for (QWidget* w : QApplication::topLevelWidgets())
        EXPECT_FALSE(qobject_cast<TMain*>(w) && w->isVisible());
}

TEST_F(MainWindow, ErrorBoxAppendsAFullStopOnlyAfterCharactersAboveIt) {
    const struct {
        const char* Message;
        const char* Shown;
    } cases[] = {{"Disk full", "Disk full."},
                 {"Done.", "Done."},
                 {"Why?", "Why?."},
                 {"Value 5", "Value 5."},
                 {"", ""},
                 {"(x)", "(x)"},
                 {"a-", "a-"}};
    // A full stop is added only when the last character's code is above '.'. '?' and '5' qualify,
    // while ')', '-' and '.' itself do not, and an empty message stays empty.
    for (const auto& c : cases)
        EXPECT_EQ(TApplication::ErrorBoxText(QString::fromLatin1(c.Message)),
                  QString::fromLatin1(c.Shown));
    // Guard catches the exception. EAbort is the silent kind, so nothing is recorded.
    Application().Guard([] { throw EAbort(); });
    EXPECT_TRUE(Application().RecordedErrorBoxes().empty()) << "the silent abort shows nothing";
}

TEST_F(MainWindow, TheWindowIconIsGridfoldsOwnDrawing) {
    TMain& m = Create();
    const QImage own =
        QIcon(QStringLiteral(":/gridfold/gridfold.svg")).pixmap(QSize(48, 48)).toImage();
    ASSERT_FALSE(own.isNull()) << "the program's SVG and Qt's SVG support";
    // The comparison is of 48x48 images, pixel for pixel, against the icon resource rendered at
    // the same size.
    EXPECT_EQ(m.windowIcon().pixmap(QSize(48, 48)).toImage(), own);
}
