#include "Entry.h"

#include <QApplication>

#include "app/MainImpl.h"
#include "shell/ChangeNotifier.h"
#include "shell/ImageLists.h"
#include "toolkit/Application.h"
#include "toolkit/DetachedWorkers.h"

namespace {
// Stopped readers finish at once; one stuck in a hung mount is not waited for longer.
constexpr int ExitWaitMs = 2000;
}  // namespace

int RunGridfold(int argc, char** argv) {
    QApplication qtApp(argc, argv);
    QApplication::setApplicationName(QStringLiteral("gridfold"));
    QApplication::setDesktopFileName(QStringLiteral("gridfold"));
    InitializeIconTheme();
    const int code = RunMainWindow();
    // Readers of the panes just closed post their last results: the application must outlive them.
    WaitForDetachedWorkers(ExitWaitMs);
    return code;
}

int RunMainWindow() {
    try {
        Application().SetTitle(QStringLiteral("Gridfold"));
        auto* window = new TMain();
        window->show();
        QApplication::exec();
        delete window;
    } catch (...) {
        // A failure of creation or of the loop is shown, then the process ends normally.
        // A window whose construction failed is already gone.
        Main = nullptr;
        Application().ShowCurrentException();
    }
    PaneList.clear();
    PaneCombos.clear();
    UpButtonPanes.clear();
    FinalizeChangeNotifier();
    return 0;
}
