// The settings file as the main window reads it at startup and writes it on the window manager's
// close request, in a real offscreen window.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCloseEvent>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTest>
#include <QtTest/qtestspontaneevent.h>
#include <sys/stat.h>

#include "support/TempDir.h"
#include "settings/Unprivileged.h"
#include "app/MainImpl.h"
#include "layout/PanelWidgets.h"
#include "settings/IniFile.h"
#include "settings/SettingsLocation.h"
#include "shell/ExplorerCombobox.h"
#include "toolkit/Application.h"
#include "toolkit/Screen.h"
#include "toolkit/Timer.h"

namespace {
constexpr unsigned WM_SYSCOMMAND = 274;
const QRect WorkArea(0, 0, 1280, 994);
const QString WorkedExample = QStringLiteral(
    "0100000000000000000000000000000000000000000000000000000010000000000200000000000100000000000000"
    "000000000000000000000000000000000500000053007400610074006500");

QByteArray ReadAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QStringList BoxTexts() {
    QStringList texts;
    for (const auto& box : Application().RecordedErrorBoxes()) texts << box.Text;
    return texts;
}

class SettingsWindow : public ::testing::Test {
protected:
    void SetUp() override {
        TScreen::SetWorkAreaForTesting(WorkArea);
        ASSERT_EQ(::chmod(QFile::encodeName(Dir.Path()).constData(), 0777), 0);
        SetExecutablePathForTesting(Dir.FilePath(QStringLiteral("gridfold")));
        Application().RecordErrorBoxes(true);
    }
    void TearDown() override {
        Stop();
        SetExecutablePathForTesting(std::nullopt);
        TScreen::SetWorkAreaForTesting(std::nullopt);
        Application().RecordErrorBoxes(false);
    }
    QString IniPath() const { return Dir.FilePath(QStringLiteral("gridfold.ini")); }
    void WriteIni(const QByteArray& text) { Dir.MakeFile(QStringLiteral("gridfold.ini"), text); }

    // Creates and shows the window and waits for the startup activation, which loads the file.
    TMain* Start() {
        Stop();
        Application().ClearRecordedErrorBoxes();
        Window = std::make_unique<TMain>();
        Window->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(Window.get()));
        EXPECT_TRUE(QTest::qWaitFor([this] { return !Window->RefreshTimer->Enabled(); }));
        return Window.get();
    }
    void Stop() {
        Window.reset();
        PaneList.clear();
        PaneCombos.clear();
        UpButtonPanes.clear();
    }
    // The window manager's close request (title-bar button, Alt+F4): a spontaneous close event.
    // Answers whether the window agreed to close.
    bool CloseFromWindowManager() {
        QCloseEvent event;
        QSpontaneKeyEvent::setSpontaneous(&event);
        QApplication::instance()->notify(Window.get(), &event);
        return event.isAccepted();
    }
    QString Value(const QString& section, const QString& key) {
        return TIniText(ReadAll(IniPath())).Value(section, key).value_or(QStringLiteral("<missing>"));
    }

    TTempDir Dir;
    std::unique_ptr<TMain> Window;
};

TEST_F(SettingsWindow, FirstRunLeavesTheWindowAndWritesEverySectionInOrder) {
    TMain* w = Start();
    EXPECT_TRUE(BoxTexts().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(IniPath()));
    EXPECT_EQ(w->LayoutIndex, 4);
    // The window keeps its first-run place; its outer size is the client's plus the frame.
    const QRect frame = w->frameGeometry();
    EXPECT_EQ(frame.topLeft(), QPoint(64, 50));
    EXPECT_EQ(w->geometry().size(), QSize(1152, 894));
    for (TVirtualExplorerListviewEx* pane : PaneList) {
        EXPECT_EQ(pane->ViewStyle(), vsxList);
        EXPECT_EQ(pane->FontSize(), 9);
        EXPECT_EQ(pane->Header().Columns().GetItem(pane->Header().SortColumn())->Text(),
                  QStringLiteral("Name"));
    }

    ASSERT_TRUE(CloseFromWindowManager());
    const QList<QByteArray> lines = ReadAll(IniPath()).split('\n');
    const int row1 = (894 - 3) / 2, row2 = 894 - 3 - row1;
    const int column = (1152 - 2 * 3) / 3, last = 1152 - 2 * 3 - 2 * column;
    QList<QByteArray> expected{"[Main]", "Left=64", "Top=50",
                               "Right=" + QByteArray::number(64 + frame.width()),
                               "Bottom=" + QByteArray::number(50 + frame.height()), "IsMax=No",
                               "R1Height=" + QByteArray::number(row1),
                               "R2Height=" + QByteArray::number(row2), "Layout=4", "TextSize=9"};
    for (const char* section : {"LV11", "LV12", "LV13", "LV21", "LV22", "LV23"}) {
        const bool right = QByteArray(section).endsWith('3');
        expected << "[" + QByteArray(section) + "]"
                 << "Width=" + QByteArray::number(right ? last : column) << "ViewStyle=2"
                 << "SortColumn=Name" << "ViewState=";
    }
    expected << "";
    ASSERT_EQ(lines.size(), expected.size()) << ReadAll(IniPath()).constData();
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (expected[i] == "ViewState=") {
            EXPECT_TRUE(lines[i].startsWith("ViewState=01000000")) << lines[i].constData();
            EXPECT_TRUE(lines[i].endsWith("0500000053007400610074006500")) << lines[i].constData();
        } else {
            EXPECT_EQ(lines[i], expected[i]);
        }
    }
}

TEST_F(SettingsWindow, AMalformedWidthEndsTheLoadAtThatKey) {
    for (const QByteArray& width : {QByteArray("abc"), QByteArray()}) {
        WriteIni("[LV11]\nWidth=250\nViewStyle=3\n"
                 "[LV12]\nWidth=" + width + "\nViewStyle=0\n"
                 "[LV13]\nViewStyle=4\n");
        TMain* w = Start();
        EXPECT_EQ(BoxTexts(), QStringList{QStringLiteral("'%1' is not a valid integer value.")
                                              .arg(QString::fromLatin1(width))});
        EXPECT_EQ(w->HP11->Width(), 250);
        EXPECT_EQ(w->LV11->ViewStyle(), vsxReport);
        EXPECT_EQ(w->HP12->Width(), (1152 - 6) / 3);
        EXPECT_EQ(w->LV12->ViewStyle(), vsxList);
        EXPECT_EQ(w->LV13->ViewStyle(), vsxList);
    }
}

TEST_F(SettingsWindow, ACutViewStateFailsBeforeTheSortColumnAndTheLaterPanes) {
    WriteIni("[LV12]\nWidth=300\nViewStyle=3\nViewState=" + WorkedExample.chopped(4).toLatin1() +
             "\nSortColumn=Size\n[LV13]\nViewStyle=0\n");
    TMain* w = Start();
    EXPECT_EQ(BoxTexts(), QStringList{QStringLiteral("Stream read error.")});
    EXPECT_EQ(w->HP12->Width(), 300);
    EXPECT_EQ(w->LV12->ViewStyle(), vsxReport);
    EXPECT_EQ(w->LV12->Header().Columns().GetItem(w->LV12->Header().SortColumn())->Text(),
              QStringLiteral("Name"));
    EXPECT_EQ(w->LV13->ViewStyle(), vsxList);

    // A blank value applies no view state and the sort column still follows.
    WriteIni("[LV12]\nViewState= \t \nSortColumn=Size\n");
    w = Start();
    EXPECT_TRUE(BoxTexts().isEmpty());
    EXPECT_EQ(w->LV12->Header().Columns().GetItem(w->LV12->Header().SortColumn())->Text(),
              QStringLiteral("Size"));
}

TEST_F(SettingsWindow, BlanksAroundNumbersAndViewStylesOutsideTheFive) {
    WriteIni("[Main]\nLeft=  10 \nTop=\t20\nRight= 810\nBottom=620  \n"
             "[LV12]\nWidth=  300  \nViewStyle=7\n[LV13]\nViewStyle=259\n");
    TMain* w = Start();
    EXPECT_TRUE(BoxTexts().isEmpty());
    EXPECT_EQ(w->HP12->Width(), 300);
    EXPECT_EQ(w->LV12->ViewStyle(), vsxList);
    EXPECT_EQ(w->LV13->ViewStyle(), vsxReport);  // the low 8 bits of 259
    EXPECT_EQ(w->frameGeometry(), QRect(10, 20, 800, 600));
}

TEST_F(SettingsWindow, OnlyYesExactlyMaximizesAndTheNormalRectangleIsKept) {
    WriteIni("[Main]\nIsMax=yes\nLeft=100\nTop=80\nRight=900\nBottom=700\n");
    TMain* w = Start();
    EXPECT_FALSE(w->isMaximized());
    EXPECT_EQ(w->frameGeometry(), QRect(100, 80, 800, 620));

    WriteIni("[Main]\nIsMax=Yes\nLeft=100\nTop=80\nRight=900\nBottom=700\n");
    w = Start();
    EXPECT_TRUE(QTest::qWaitFor([w] { return w->isMaximized(); }));
    ASSERT_TRUE(CloseFromWindowManager());
    EXPECT_EQ(Value(QStringLiteral("Main"), QStringLiteral("IsMax")), QStringLiteral("Yes"));
    EXPECT_EQ(Value(QStringLiteral("Main"), QStringLiteral("Left")), QStringLiteral("100"));
    EXPECT_EQ(Value(QStringLiteral("Main"), QStringLiteral("Bottom")), QStringLiteral("700"));
    w->showNormal();
    EXPECT_TRUE(QTest::qWaitFor([w] { return w->frameGeometry() == QRect(100, 80, 800, 620); }))
        << w->frameGeometry().x() << "," << w->frameGeometry().y() << " "
        << w->frameGeometry().width() << "x" << w->frameGeometry().height();
}

TEST_F(SettingsWindow, LayoutTwoRunsOneByThreeAndLayoutOutsideTheFiveKeepsTheLayoutInForce) {
    WriteIni("[Main]\nLayout=2\n");
    TMain* w = Start();
    EXPECT_EQ(w->LayoutIndex, 2);
    EXPECT_TRUE(w->HP13->Visible());
    EXPECT_FALSE(w->VP02->Visible());
    EXPECT_FALSE(w->LV21->Active());

    WriteIni("[Main]\nLayout=-1\n");
    w = Start();
    EXPECT_TRUE(BoxTexts().isEmpty());
    EXPECT_EQ(w->LayoutIndex, 4);
    EXPECT_TRUE(w->VP02->Visible());
    ASSERT_TRUE(CloseFromWindowManager());
    EXPECT_EQ(Value(QStringLiteral("Main"), QStringLiteral("Layout")), QStringLiteral("4"));
}

TEST_F(SettingsWindow, ASaveKeepsCommentsUnknownKeysAndSections) {
    WriteIni("; my settings\n[Main]\nLayout=3\nColour=blue\n\n[Extra]\nKeep=me\n[LV11]\n# note\nWidth=200\n");
    TMain* w = Start();
    EXPECT_EQ(w->LayoutIndex, 3);
    w->LV12->Header().SetSortColumn(-1);
    ASSERT_TRUE(CloseFromWindowManager());
    const QByteArray text = ReadAll(IniPath());
    EXPECT_TRUE(text.startsWith("; my settings\n[Main]\nLayout=3\nColour=blue\nLeft=")) << text.constData();
    EXPECT_TRUE(text.contains("TextSize=9\n\n[Extra]\nKeep=me\n[LV11]\n# note\nWidth=200\nViewStyle=2\n"))
        << text.constData();
    EXPECT_EQ(Value(QStringLiteral("LV12"), QStringLiteral("SortColumn")), QString());
}

TEST_F(SettingsWindow, OnlyTheCloseCommandSaves) {
    TMain* w = Start();
    w->Dispatch(WM_SYSCOMMAND, 0xF020);  // minimize
    w->Dispatch(WM_SYSCOMMAND, 0xF061);  // the whole word is compared
    w->Dispatch(WM_SYSCOMMAND, 0xF120);  // restore
    EXPECT_FALSE(QFileInfo::exists(IniPath()));
    // A close from the program itself closes without saving.
    EXPECT_TRUE(w->close());
    EXPECT_FALSE(QFileInfo::exists(IniPath()));
    w = Start();
    ASSERT_TRUE(Application().Guard([w] { w->Dispatch(WM_SYSCOMMAND, 0xF060); }));
    EXPECT_TRUE(QFileInfo::exists(IniPath()));
    EXPECT_FALSE(w->isVisible());
}

TEST_F(SettingsWindow, AReadOnlyFolderWithTheFileRefusesTheSaveAndTheWindowStaysOpen) {
    WriteIni("[Main]\nLeft=30\n");
    const QByteArray before = ReadAll(IniPath());
    TMain* w = Start();
    EXPECT_EQ(w->frameGeometry().left(), 30);
    ASSERT_EQ(::chmod(QFile::encodeName(Dir.Path()).constData(), 0555), 0);
    {
        TUnprivileged unprivileged;
        ASSERT_TRUE(unprivileged.Effective());
        EXPECT_FALSE(CloseFromWindowManager());
    }
    EXPECT_EQ(BoxTexts(), QStringList{QStringLiteral("Unable to write to %1.").arg(IniPath())});
    EXPECT_EQ(ReadAll(IniPath()), before);
    EXPECT_TRUE(w->isVisible());
    ASSERT_EQ(::chmod(QFile::encodeName(Dir.Path()).constData(), 0777), 0);
}

TEST_F(SettingsWindow, AReadOnlyFolderWithoutTheFileSavesInTheUserConfigFolder) {
    TTempDir home;
    ASSERT_EQ(::chmod(QFile::encodeName(home.Path()).constData(), 0777), 0);
    const QByteArray oldHome = qgetenv("HOME");
    qputenv("HOME", QFile::encodeName(home.Path()));
    ASSERT_EQ(::chmod(QFile::encodeName(Dir.Path()).constData(), 0555), 0);
    QString perUser;
    {
        TUnprivileged unprivileged;
        ASSERT_TRUE(unprivileged.Effective());
        perUser = TMain::SettingsFileName();
        Start();
        EXPECT_TRUE(CloseFromWindowManager());
        Stop();
    }
    ASSERT_EQ(::chmod(QFile::encodeName(Dir.Path()).constData(), 0777), 0);
    qputenv("HOME", oldHome);
    EXPECT_EQ(perUser, QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation)
                               .replace(QFile::decodeName(oldHome), home.Path()) +
                           QStringLiteral("/gridfold.ini"));
    EXPECT_TRUE(BoxTexts().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(IniPath()));
    EXPECT_TRUE(TIniText(ReadAll(perUser)).Value(QStringLiteral("Main"), QStringLiteral("Layout")));
}
}  // namespace
