#pragma once
// The real main window, started as the program starts it, for tests that work with files through
// it: settings in a folder of the case's own, a work folder, file operations finished and undo
// steps dropped between cases, the desktop's data folder (GIO's trash) private to the program.
#include <gtest/gtest.h>

#include <QtTest/qtestspontaneevent.h>
#include <stdlib.h>
#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>
#include <cstdlib>
#include <memory>

#include "app/MainImpl.h"
#include "settings/text/SettingsLocation.h"
#include "shell/fileops/FileOperation.h"
#include "shell/fileops/UndoHistory.h"
#include "shell/items/Namespace.h"
#include "support/PaneMoves.h"
#include "support/TempDir.h"
#include "support/WaitFor.h"
#include "toolkit/Application.h"
#include "toolkit/Screen.h"
#include "toolkit/base/FileNameCodec.h"

// GIO and the trash read XDG_DATA_HOME once: call this at namespace scope, so that it runs
// before main. The folder goes when the program ends.
inline QByteArray PrivateDataHome(const char* name) {
    static QByteArray root;
    root = "/tmp/gridfold-" + QByteArray(name) + "-XXXXXX";
    if (!::mkdtemp(root.data()))
        std::abort();
    ::setenv("XDG_DATA_HOME", root.constData(), 1);
    std::atexit([] { QDir(QFile::decodeName(root)).removeRecursively(); });
    return root;
}

class TStartedWindowTest : public ::testing::Test {
protected:
    static constexpr int WindowWaitMs = 20000;

    void SetUp() override {
        TScreen::SetWorkAreaForTesting(QRect(0, 0, 1280, 994));
        SetExecutablePathForTesting(Settings.FilePath(QStringLiteral("gridfold")));
        Application().RecordErrorBoxes(true);
        TUndoHistory::Instance()->Clear();
        Root = QFile::encodeName(Work.Path());
    }
    void TearDown() override {
        // What a step reports after the case is the case's own, not the next one's.
        EXPECT_TRUE(TFileOperation::WaitForAll(WindowWaitMs));
        QCoreApplication::processEvents();
        for (QWidget* w : QApplication::topLevelWidgets())
            if (qobject_cast<QDialog*>(w) || qobject_cast<QMenu*>(w))
                delete w;
        Stop();
        SetExecutablePathForTesting(std::nullopt);
        TScreen::SetWorkAreaForTesting(std::nullopt);
        Application().RecordErrorBoxes(false);
        TUndoHistory::Instance()->Clear();
    }
    // Creates and shows the window and waits for the startup activation, which loads the file.
    TMain& Start() {
        Stop();
        Window = std::make_unique<TMain>();
        Window->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(Window.get()));
        Window->activateWindow();
        EXPECT_TRUE(WaitFor([this] { return Window->Started(); }, WindowWaitMs));
        return *Window;
    }
    void Stop() {
        Window.reset();
        PaneList.clear();
        PaneCombos.clear();
        UpButtonPanes.clear();
    }
    // The window manager's close request: a spontaneous close event. Answers whether the
    // window closed.
    bool Close() {
        QCloseEvent event;
        QSpontaneKeyEvent::setSpontaneous(&event);
        QApplication::instance()->notify(Window.get(), &event);
        return event.isAccepted();
    }
    // Moves the pane to the folder and waits until it is listed.
    static void Show(TVirtualExplorerListviewEx* pane, const QByteArray& folder) {
        QSignalSpy listed(pane, &TVirtualExplorerListviewEx::ListingFinished);
        ASSERT_TRUE(BrowseAndWait(pane, DecodeFileName(folder)));
        ASSERT_TRUE(WaitFor([&] { return listed.count() > 0 && !pane->Busy(); }, WindowWaitMs));
    }
    static QString FocusedName(TVirtualExplorerListviewEx* pane) {
        const TNamespace* ns = nullptr;
        return pane->ValidateNamespace(pane->FocusedNode(), ns) ? ns->GetNameInFolder() : QString();
    }

    TTempDir Work;
    TTempDir Settings;
    QByteArray Root;
    std::unique_ptr<TMain> Window;
};
