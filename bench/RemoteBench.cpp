// Places on other machines against the usual tools, over a local sftp server started here (sshd,
// GVfs on a session bus of this run's own): a folder of 10,000 files listed in a pane beside
// `gio list` in the same session, and copies of 1,000 small files and of one 1 GB file beside
// `scp`. Prints the figures; the goals are listing within 1.0x of `gio list` and copies within
// 1.2x of scp.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdio>
#include <optional>
#include <vector>

#include "shell/RemoteServers.h"
#include "shell/fileops/FileOperation.h"
#include "shell/model/ImageLists.h"
#include "shell/pane/ExplorerListview.h"
#include "shell/remote/RemoteMount.h"
#include "support/PrivateSession.h"
#include "support/WaitFor.h"
#include "toolkit/base/BackgroundWork.h"

namespace {
constexpr int ListedFiles = 10000;
constexpr int SmallFiles = 1000;
constexpr qint64 SmallFileBytes = 4096;
constexpr qint64 LargeFileBytes = qint64(1) << 30;
constexpr int ListingRuns = 3;
constexpr int WaitMs = 600000;

// Creates or truncates the file and fills it with 'x' from one 1 MiB block, so 1 GiB takes 1024
// writes and size 0 leaves an empty file; a short or failed write closes the file and returns
// false.
bool WriteFile(const QByteArray& path, qint64 size) {
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0)
        return false;
    std::vector<char> block(1 << 20, 'x');
    for (qint64 left = size; left > 0;) {
        const qint64 n = std::min<qint64>(left, qint64(block.size()));
        if (::write(fd, block.data(), std::size_t(n)) != n) {
            ::close(fd);
            return false;
        }
        left -= n;
    }
    ::close(fd);
    return true;
}

// Takes the values by value so sorting leaves the caller's vector alone; for three runs it returns
// index 1, and an empty vector gives 0.
double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

// Milliseconds a program takes to its end; nothing when it failed.
std::optional<double> TimeProgram(const QString& program, const QStringList& args,
                                  QByteArray* output = nullptr) {
    // The clock starts before the process does, so the time includes starting the program. A
    // timeout, a crash or a non-zero exit all count as failure and print its standard error.
    QProcess process;
    QElapsedTimer clock;
    clock.start();
    process.start(program, args);
    if (!process.waitForFinished(WaitMs) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0) {
        std::fprintf(stderr, "%s failed: %s\n", qPrintable(program),
                     process.readAllStandardError().constData());
        return std::nullopt;
    }
    // Standard output is kept only on success; the caller then checks that the count of lines
    // matches the folder.
    if (output)
        *output = process.readAllStandardOutput();
    return clock.nsecsElapsed() / 1e6;
}

std::optional<double> TimeCopy(const QByteArray& source, const QByteArray& target) {
    // Copies the source into the target folder; the Finished signal only raises a flag, and
    // WaitFor polls that flag up to WaitMs.
    TFileOperation op(TFileOpKind::Copy, {source}, target);
    bool finished = false;
    QObject::connect(&op, &TFileOperation::Finished, &op, [&] { finished = true; });
    QElapsedTimer clock;
    clock.start();
    op.Start();
    // A copy that finishes but whose report shows no success is treated the same as a timeout.
    if (!WaitFor([&] { return finished; }, WaitMs) || !op.Report().Succeeded()) {
        std::fprintf(stderr, "copy failed: %s\n", qPrintable(op.Report().Summary()));
        return std::nullopt;
    }
    return clock.nsecsElapsed() / 1e6;
}

// A ratio above 1 means gridfold was slower: 1200 ms against 1000 ms prints 1.20. When the other
// tool's time is 0, for example an empty median, the ratio prints as 0 instead of dividing by
// zero.
void PrintPair(const char* what, double ours, double theirs, const char* tool) {
    std::printf("%-34s gridfold %9.1f ms   %-8s %9.1f ms   ratio %.2f\n", what, ours, tool, theirs,
                theirs > 0 ? ours / theirs : 0.0);
    std::fflush(stdout);
}
}  // namespace

int main(int argc, char** argv) {
    // A status of 0 or more ends this process with that status; a negative one lets the benchmark
    // go on in the session.
    if (const int status = RunInPrivateSession(argc, argv); status >= 0)
        return status;
    // Uses the offscreen platform unless the caller chose one, so the pane can be shown without a
    // display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QStandardPaths::setTestModeEnabled(true);
    QApplication app(argc, argv);
    // When the server lacks something it needs, the benchmark reports a skip and exits with 0
    // rather than failing.
    if (const QString missing = TSftpServer::Missing(); !missing.isEmpty()) {
        std::printf("bench_remote: skipped, needs %s\n", qPrintable(missing));
        return 0;
    }
    TSftpServer server;
    QString why;
    if (!server.Start(true, &why)) {
        std::fprintf(stderr, "bench_remote: %s\n", qPrintable(why));
        return 1;
    }
    // The mount callback fills this optional; an empty optional after WaitMs, or any outcome other
    // than mrMounted, stops the run.
    std::optional<TMountResult> mounted;
    const auto mount = MountRemote(
        server.Place(), [&](const TMountResult& r) { mounted = r; }, nullptr);
    if (!WaitFor([&] { return mounted.has_value(); }, WaitMs) ||
        mounted->Outcome != TMountResult::mrMounted) {
        std::fprintf(stderr, "bench_remote: not mounted\n");
        return 1;
    }
    const QByteArray data = QFile::encodeName(server.DataPath());
    const TRemoteUri place = server.Place();
    const QString login = QStringLiteral("%1@127.0.0.1").arg(QString::fromLatin1(place.User));
    const QString port = QString::number(server.Port());
    std::printf("bench_remote: sftp on 127.0.0.1:%d through GVfs\n", server.Port());

    // Listing: a pane on the folder until it is listed, beside `gio list` of it.
    ::mkdir((data + "/list").constData(), 0755);
    // Names are zero-padded to five digits, such as file-00042.txt, and each file is empty.
    for (int i = 0; i < ListedFiles; ++i)
        WriteFile(data + "/list/file-" + QByteArray::number(i).rightJustified(5, '0') + ".txt", 0);
    const QString listUri = QString::fromLatin1(server.Place("list").Uri());
    InitializeIconTheme();
    QWidget window;
    window.resize(800, 600);
    auto* layout = new QVBoxLayout(&window);
    auto* pane = new TVirtualExplorerListviewEx(&window, QStringLiteral("LV11"));
    layout->addWidget(pane);
    pane->SetViewStyle(vsxReport);
    window.show();
    pane->SetActive(true);
    std::vector<double> ours, theirs;
    // A run whose pane never reaches the count within WaitMs adds no time, so the median may be
    // taken over fewer than three values.
    for (int run = 0; run < ListingRuns; ++run) {
        QByteArray listed;
        if (const auto ms =
                TimeProgram(QStringLiteral("gio"), {QStringLiteral("list"), listUri}, &listed)) {
            theirs.push_back(*ms);
            // `gio list` prints one line per entry; a mismatch only warns, and the time still
            // counts.
            if (listed.count('\n') != ListedFiles)
                std::fprintf(stderr, "gio list gave %lld lines\n", listed.count('\n'));
        }
        // The pane first browses to the temporary folder and waits until it and any background
        // work are idle, so each timed browse starts from another folder.
        pane->BrowseTo(QDir::tempPath());
        WaitFor([&] { return !pane->Busy(); }, WaitMs);
        WaitForBackgroundWork(WaitMs);
        QElapsedTimer clock;
        clock.start();
        pane->BrowseTo(listUri);
        // Listing counts as done only when the root is the listed folder, the pane is no longer
        // busy and it holds all 10,000 nodes.
        if (WaitFor(
                [&] {
                    return pane->RootFolderNamespace()->GetNameForParsing() == listUri &&
                           !pane->Busy() && pane->NodeCount() == ListedFiles;
                },
                WaitMs))
            ours.push_back(clock.nsecsElapsed() / 1e6);
    }
    PrintPair("list 10,000 files (median of 3)", Median(ours), Median(theirs), "gio list");

    // scp runs its ssh by a fixed path unless told: the session's own knows the server's key.
    const QString sshProgram = QString::fromLocal8Bit(PrivateBinFolder() + "/ssh");
    // 1,000 small files, up.
    const QByteArray local =
        QFile::encodeName(QDir::tempPath()) + "/bench-remote-" + QByteArray::number(::getpid());
    ::mkdir(local.constData(), 0755);
    ::mkdir((local + "/small").constData(), 0755);
    // 1,000 files of 4096 bytes each, 4,000 KiB in all, are written locally.
    for (int i = 0; i < SmallFiles; ++i)
        WriteFile(local + "/small/small-" + QByteArray::number(i) + ".bin", SmallFileBytes);
    ::mkdir((data + "/ours").constData(), 0755);
    ::mkdir((data + "/scp").constData(), 0755);
    // Both copies go into fresh sibling folders on the server, so neither tool overwrites what the
    // other wrote.
    const std::optional<double> smallOurs = TimeCopy(local + "/small", server.Place("ours").Uri());
    const std::optional<double> smallScp =
        TimeProgram(QStringLiteral("scp"),
                    {QStringLiteral("-S"), sshProgram, QStringLiteral("-q"), QStringLiteral("-r"),
                     QStringLiteral("-P"), port, QString::fromLocal8Bit(local + "/small"),
                     login + u':' + QString::fromLocal8Bit(data + "/scp/")});
    if (smallOurs && smallScp)
        PrintPair("copy 1,000 files of 4 KiB up", *smallOurs, *smallScp, "scp");

    // One 1 GB file, up and down.
    WriteFile(local + "/large.bin", LargeFileBytes);
    const std::optional<double> largeOurs =
        TimeCopy(local + "/large.bin", server.Place("ours").Uri());
    const std::optional<double> largeScp =
        TimeProgram(QStringLiteral("scp"),
                    {QStringLiteral("-S"), sshProgram, QStringLiteral("-q"), QStringLiteral("-P"),
                     port, QString::fromLocal8Bit(local + "/large.bin"),
                     login + u':' + QString::fromLocal8Bit(data + "/scp/large.bin")});
    if (largeOurs && largeScp)
        PrintPair("copy one 1 GB file up", *largeOurs, *largeScp, "scp");
    ::unlink((local + "/large.bin").constData());
    ::mkdir((local + "/down").constData(), 0755);
    // This downloads the file that gridfold's upload put in "ours"; the local copy is deleted
    // afterwards so scp writes into an empty spot.
    const std::optional<double> downOurs =
        TimeCopy(server.Place("ours/large.bin").Uri(), local + "/down");
    ::unlink((local + "/down/large.bin").constData());
    const std::optional<double> downScp =
        TimeProgram(QStringLiteral("scp"),
                    {QStringLiteral("-S"), sshProgram, QStringLiteral("-q"), QStringLiteral("-P"),
                     port, login + u':' + QString::fromLocal8Bit(data + "/ours/large.bin"),
                     QString::fromLocal8Bit(local + "/down/large.bin")});
    if (downOurs && downScp)
        PrintPair("copy one 1 GB file down", *downOurs, *downScp, "scp");
    // Removes the whole local working folder, including the small files.
    QProcess::execute(QStringLiteral("rm"), {QStringLiteral("-rf"), QString::fromLocal8Bit(local)});

    bool done = false;
    // The unmount callback only raises a flag, which WaitFor polls for up to WaitMs. Background
    // work then gets 5000 ms to finish before exit.
    UnmountRemote(place, [&](const QString&) { done = true; });
    WaitFor([&] { return done; }, WaitMs);
    FinishBackgroundWork(5000);
    return 0;
}
