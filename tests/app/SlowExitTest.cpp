// The real program closed while a pane's restore waits on a disk that does not answer: the close
// saves the folder the pane was asked for and ends the process without waiting for the disk. The
// times to the window's disappearance and to the process's end are printed, not bounded.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>

#include "settings/text/HexText.h"
#include "settings/text/IniFile.h"
#include "shell/items/Namespace.h"
#include "shell/pane/ViewManager.h"
#include "support/TempDir.h"
#include "toolkit/base/Streams.h"

namespace {
// Generous: the machine may be busy; a wait ends as soon as the process does.
constexpr int WaitMs = 60000;
// Long enough after the start for the window to have asked for its restores.
constexpr int CloseAfterMs = 300;

QByteArray ReadAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The folder a stored view state restores.
std::optional<TItemIdList> RestoredFolder(const QString& hex) {
    TViewManager manager;
    TStringStream stream(HexToBytes(hex));
    manager.LoadFromStream(stream, ViewStreamVersion, false);
    if (manager.ViewCount() != 1)
        return std::nullopt;
    return manager.View(0).CustomRoot;
}

class SlowExit : public ::testing::Test {
protected:
    void SetUp() override {
        Executable = Dir.FilePath(QStringLiteral("bin/gridfold"));
        Dir.MakeFolder(QStringLiteral("bin"));
        ASSERT_TRUE(QFile::copy(QStringLiteral(GRIDFOLD_SLOW_DISK_PROGRAM), Executable));
        ASSERT_TRUE(QFile::setPermissions(Executable, QFile::ReadOwner | QFile::ExeOwner));
        Environment = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "XDG_CONFIG_HOME", "XDG_DATA_HOME",
                                 "XDG_CACHE_HOME", "XDG_STATE_HOME"})
            Environment.remove(QString::fromLatin1(name));
        Environment.insert(QStringLiteral("HOME"), Dir.MakeFolder(QStringLiteral("home")));
        const QString runtime = Dir.MakeFolder(QStringLiteral("runtime"));
        ASSERT_TRUE(
            QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        Environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
        Environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        // No session bus: the program runs on its own, handing nothing to another window.
        Environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                           QStringLiteral("unix:path=") + Dir.FilePath(QStringLiteral("no-bus")));
        Environment.insert(QStringLiteral("GRIDFOLD_TEST_CLOSE_AFTER_MS"),
                           QString::number(CloseAfterMs));
        Environment.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
    }
    struct TRun {
        int ExitCode = -1;
        QByteArray Output;
        qint64 EndedAfterCloseMs = -1;
    };
    TRun Run(const QStringList& arguments, const QByteArray& slowFolder = QByteArray()) {
        QProcessEnvironment environment = Environment;
        if (!slowFolder.isEmpty())
            environment.insert(QStringLiteral("GRIDFOLD_TEST_SLOW_FOLDER"),
                               QFile::decodeName(slowFolder));
        QProcess process;
        process.setProcessEnvironment(environment);
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(Executable, arguments);
        TRun run;
        EXPECT_TRUE(process.waitForStarted(WaitMs));
        QElapsedTimer sinceClose;
        QElapsedTimer total;
        total.start();
        while (process.state() != QProcess::NotRunning && total.elapsed() < WaitMs) {
            process.waitForReadyRead(10);
            run.Output += process.readAllStandardOutput();
            if (!sinceClose.isValid() && run.Output.contains("closing"))
                sinceClose.start();
        }
        if (process.state() != QProcess::NotRunning) {
            ADD_FAILURE() << "the program did not end";
            process.kill();
            process.waitForFinished(WaitMs);
            return run;
        }
        run.Output += process.readAllStandardOutput();
        if (sinceClose.isValid())
            run.EndedAfterCloseMs = sinceClose.elapsed();
        run.ExitCode = process.exitCode();
        return run;
    }
    QString Value(const QString& section, const QString& key) const {
        return TIniText(ReadAll(Dir.FilePath(QStringLiteral("bin/gridfold.ini"))))
            .Value(section, key)
            .value_or(QStringLiteral("<missing>"));
    }

    TTempDir Dir;
    QString Executable;
    QProcessEnvironment Environment;
};
}  // namespace

TEST_F(SlowExit, ACloseWhileARestoreHangsSavesTheFolderAndEndsWithoutWaiting) {
    const QString folder = Dir.MakeFolder(QStringLiteral("slow"));
    const QByteArray raw = QFile::encodeName(folder);
    const TItemIdList expected = TNamespace::FromPath(raw)->AbsolutePIDL();

    // A first run shows the folder (given on the command line) and saves it.
    const TRun first = Run({folder});
    EXPECT_EQ(first.ExitCode, 0);
    const QString stored = Value(QStringLiteral("LV11"), QStringLiteral("ViewState"));
    ASSERT_EQ(RestoredFolder(stored), expected);

    // The stored sort column of a folder is written back as it was read.
    TIniText ini(ReadAll(Dir.FilePath(QStringLiteral("bin/gridfold.ini"))));
    ini.SetValue(QStringLiteral("LV11"), QStringLiteral("SortColumn"), QStringLiteral("Type"));
    Dir.MakeFile(QStringLiteral("bin/gridfold.ini"), ini.ToBytes());

    // The second run restores it while every look at the folder hangs, and is closed meanwhile.
    const TRun second = Run({}, raw);
    EXPECT_EQ(second.ExitCode, 0);
    EXPECT_TRUE(second.Output.contains("hidden after")) << second.Output.toStdString();
    EXPECT_TRUE(second.Output.contains(": yes")) << "the window stayed after the close";
    std::printf("close while the restore hangs: %s", second.Output.constData());
    std::printf("process ended %lld ms after the close\n",
                static_cast<long long>(second.EndedAfterCloseMs));
    EXPECT_EQ(Value(QStringLiteral("LV11"), QStringLiteral("ViewState")), stored)
        << "the folder asked for is what the close kept";
    EXPECT_EQ(Value(QStringLiteral("LV11"), QStringLiteral("SortColumn")), QStringLiteral("Type"));
}
