#include "Entry.h"

#include <unistd.h>
#include <QApplication>
#include <QFile>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "app/CommandLine.h"
#include "app/DesktopService.h"
#include "app/MainImpl.h"
#include "settings/text/SettingsLocation.h"
#include "settings/text/SettingsLock.h"
#include "shell/fileops/FileOperation.h"
#include "shell/items/ShellPaths.h"
#include "shell/listing/ChangeNotifier.h"
#include "shell/model/ImageLists.h"
#include "toolkit/Application.h"
#include "toolkit/base/BackgroundWork.h"

namespace {
// A file operation canceled at exit removes what it had half written; one stuck in a hung mount
// is not waited for longer than this.
constexpr int FileOperationExitWaitMs = 2000;

QByteArray WorkingFolder() {
    QByteArray folder(4096, '\0');
    while (!::getcwd(folder.data(), std::size_t(folder.size()))) {
        if (errno != ERANGE)
            return QByteArray("/");
        folder.resize(folder.size() * 2);
    }
    folder.truncate(qsizetype(std::strlen(folder.constData())));
    return folder;
}

void PrintLine(std::FILE* to, const QString& text) {
    std::fputs(text.toLocal8Bit().constData(), to);
    std::fflush(to);
}

// What the desktop handed over for raising the window (X11 startup notification, Wayland
// activation).
QString StartupId() {
    const QByteArray token = qgetenv("XDG_ACTIVATION_TOKEN");
    return QString::fromUtf8(token.isEmpty() ? qgetenv("DESKTOP_STARTUP_ID") : token);
}
}  // namespace

namespace {
// The window has closed and its settings are saved. From here nothing a worker finishes is
// delivered, and the process waits for no worker: one that is still looking at a hung mount
// would hold the exit for as long as the mount hangs. A file operation is canceled and given a
// moment to remove what it had half written. When a thread still runs then, the rest of the
// teardown (which waits for threads) is skipped: the process ends where it stands.
void EndWithoutWaiting() {
    const bool jobsEnded = FinishBackgroundWork(0);
    TFileOperation::CancelAll();
    const bool operationsEnded = TFileOperation::WaitForAll(FileOperationExitWaitMs);
    if (jobsEnded && operationsEnded)
        return;
    std::fflush(nullptr);
    ::_exit(0);
}
}  // namespace

int RunGridfold(int argc, char** argv) {
    // Answered before any window system is reached, so they work without a display.
    if (AsksForHelpOrVersion(argc, argv)) {
        QList<QByteArray> arguments;
        for (int i = 1; i < argc; ++i) arguments.append(QByteArray(argv[i]));
        const TCommandLine line = ParseCommandLine(arguments, QByteArray("/"), QByteArray("/"));
        PrintLine(stdout, line.Help ? HelpText() : VersionText());
        return 0;
    }
    QApplication qtApp(argc, argv);
    QApplication::setApplicationName(QStringLiteral("gridfold"));
    QApplication::setDesktopFileName(QStringLiteral("gridfold"));
    QApplication::setWindowIcon(GridfoldIcon());
    InitializeIconTheme();

    // Qt has taken its own options out of argv; the rest are ours, as raw bytes.
    QList<QByteArray> arguments;
    for (int i = 1; i < argc; ++i) arguments.append(QByteArray(argv[i]));
    const TCommandLine line = ParseCommandLine(arguments, WorkingFolder(), ShellPaths::Home());
    for (const QByteArray& unknown : line.Unknown)
        PrintLine(stderr, QStringLiteral("gridfold: unknown option %1 ignored\n")
                              .arg(QString::fromLocal8Bit(unknown)));

    TDesktopService service;
    const TDesktopService::TStart start = service.Start(line.Places, !line.NewWindow, StartupId());
    if (start == TDesktopService::stHandedOver)
        return 0;

    TSettingsLock lock(SettingsFilePathFor(ExecutablePath()));
    if (!lock.Held())
        PrintLine(stderr, QStringLiteral("gridfold: another Gridfold window keeps the settings "
                                         "file; the settings of this window will not be saved\n"));
    const QList<TPlace> places = line.Places;
    const int code = RunMainWindow(
        [&lock, places](TMain* window) {
            window->KeepsSettings = lock.Held();
            if (places.isEmpty())
                return;
            // The places take the first pane and the following ones, in place of their stored
            // folders.
            window->RunWhenStarted(
                [window, places] { PrintDropped(window->ShowPlaces(places, window->LV11)); });
        },
        EndWithoutWaiting);
    return code;
}

int RunMainWindow(const std::function<void(TMain*)>& prepare,
                  const std::function<void()>& afterLoop) {
    try {
        Application().SetTitle(QStringLiteral("Gridfold"));
        auto* window = new TMain();
        if (prepare)
            prepare(window);
        window->show();
        QApplication::exec();
        if (afterLoop)
            afterLoop();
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
