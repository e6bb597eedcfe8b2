// Finding files against find, fd, grep and ripgrep, on a tree of 1,000,000 files in 20,000
// folders that it makes (or on a folder given), warm cache.
//
//   bench_search [--base /var/tmp] [--keep] [--runs 3] [--name '*.jpg'] [--containing needle]
//                [--no-content]
//   bench_search FOLDER [--name ...] [--containing ...]
//
// For one name pattern it prints a line per engine, `RESULT search <engine> <seconds> <matches>`:
// ours, `find -iname` and `fdfind -u -i` (when installed); for one text the same for a content
// search against `grep -rliI` and `rg -li -uu` (when installed). Then the memory the results take,
// `RESULT search-memory <bytes per result> <results>`, and the longest the caller's thread spent
// taking results at once, `RESULT search-take-ms <ms>`. Every engine runs once to warm the cache,
// then the runs alternate between engines and each one's best time counts. The other programs
// run at the priority our workers take (WorkerPriority.h), grep in the C locale (the text is
// ASCII; in a UTF-8 locale grep takes files with bytes that are not UTF-8 for binary).
// The tree made: 20 folders of 1,000 folders of 50 files each: a tenth named "IMG_n.jpg", the
// others nine kinds of names (some with accents); 200,000 files hold a line or two of text (a
// seventh of the report files hold "Gridfold NEEDLE" in some case), 100,000 are binary (a NUL
// first, the text after it), the rest are empty. A second run reuses a tree kept with --keep.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <limits>
#include <vector>

#include "shell/search/FileSearch.h"
#include "toolkit/base/WorkerPriority.h"

namespace {
constexpr int TopFolders = 20;
constexpr int InnerFolders = 1000;
constexpr int FilesPerFolder = 50;
// The tree is complete once this file exists.
const char* const DoneMark = "/.tree-complete";

void WriteFile(const QByteArray& path, const QByteArray& contents) {
    const int fd = ::open(path.constData(), O_CREAT | O_TRUNC | O_WRONLY | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    if (!contents.isEmpty() && ::write(fd, contents.constData(), size_t(contents.size())) < 0)
        std::perror(path.constData());
    ::close(fd);
}

QByteArray FileName(int kind, int n) {
    switch (kind) {
        case 0:
            return "IMG_" + QByteArray::number(n) + ".jpg";
        case 1:
            return "report-" + QByteArray::number(n) + ".txt";
        case 2:
            return "Notes " + QByteArray::number(n) + ".md";
        case 3:
            return "caf\xc3\xa9-" + QByteArray::number(n) + ".txt";
        case 4:
            return "data_" + QByteArray::number(n) + ".bin";
        case 5:
            return "archive-" + QByteArray::number(n) + ".tar.gz";
        case 6:
            return "script_" + QByteArray::number(n) + ".py";
        case 7:
            return "README-" + QByteArray::number(n);
        case 8:
            return "log." + QByteArray::number(n);
        default:
            return "R\xc3\xa9sum\xc3\xa9 " + QByteArray::number(n) + ".pdf";
    }
}

QByteArray Contents(int kind, int n) {
    if (kind == 1)
        return n % 7 == 0
                   ? "Quarterly report " + QByteArray::number(n) + "\nmentions the Gridfold " +
                         (n % 2 ? "NEEDLE" : "needle") + " once.\n"
                   : "Quarterly report " + QByteArray::number(n) + "\nnothing here.\n";
    if (kind == 2)
        return "# Notes " + QByteArray::number(n) + "\nA line of text, no match in it.\n";
    if (kind == 4)
        return QByteArray("\0\x01\x02", 3) + "binary Gridfold needle " + QByteArray::number(n);
    return QByteArray();
}

void MakeTree(const QByteArray& root) {
    QDir().mkpath(QFile::decodeName(root));
    int n = 0;
    for (int t = 0; t < TopFolders; ++t) {
        const QByteArray top = root + "/d" + QByteArray::number(t);
        ::mkdir(top.constData(), 0755);
        for (int i = 0; i < InnerFolders; ++i) {
            const QByteArray folder = top + "/e" + QByteArray::number(i);
            ::mkdir(folder.constData(), 0755);
            for (int f = 0; f < FilesPerFolder; ++f, ++n) {
                const int kind = f % 10;
                WriteFile(folder + '/' + FileName(kind, n), Contents(kind, n));
            }
        }
        std::printf("  %d of %d folders made\n", (t + 1) * InnerFolders, TopFolders * InnerFolders);
        std::fflush(stdout);
    }
    WriteFile(root + DoneMark, QByteArray());
}

struct TRun {
    double Seconds = 0;
    long Matches = 0;
    double CpuSeconds = 0;  // user and system time of every thread
};

// The longest the caller spent taking results in one go, over every run of ours.
double LongestTakeMs = 0;

double CpuSeconds(int who) {
    rusage usage;
    ::getrusage(who, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Our engine, as a caller would drive it: results taken while the search runs.
TRun RunOurs(const TSearchQuery& query, double* bytesPerResult) {
    TFileSearch search;
    const double cpu = CpuSeconds(RUSAGE_SELF);
    QElapsedTimer timer;
    timer.start();
    search.Start(query);
    std::vector<TSearchBatch> all;
    for (;;) {
        const bool finished = search.Progress().Finished;
        QElapsedTimer take;
        take.start();
        for (TSearchBatch& b : search.Take()) all.push_back(std::move(b));
        LongestTakeMs = std::max(LongestTakeMs, take.nsecsElapsed() / 1e6);
        if (finished)
            break;
        QThread::usleep(500);
    }
    TRun run;
    run.Seconds = timer.nsecsElapsed() / 1e9;
    run.CpuSeconds = CpuSeconds(RUSAGE_SELF) - cpu;
    for (const TSearchBatch& b : all) run.Matches += long(b.Nodes.size());
    if (bytesPerResult && run.Matches > 0) {
        std::size_t bytes = search.Arena()->BytesReserved() + search.Folders()->BytesUsed();
        for (const TSearchBatch& b : all)
            bytes += sizeof b + b.Nodes.capacity() * sizeof(TVirtualNode) +
                     b.Folders.capacity() * sizeof(std::uint32_t);
        *bytesPerResult = double(bytes) / double(run.Matches);
    }
    return run;
}

// Another program, its output lines counted.
TRun RunTool(const QString& program, const QStringList& args, bool cLocale) {
    QProcess p;
    if (cLocale) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
        p.setProcessEnvironment(env);
    }
    QStringList all{QStringLiteral("-n"), QString::number(WorkerNiceIncrement), program};
    all += args;
    const double cpu = CpuSeconds(RUSAGE_CHILDREN);
    QElapsedTimer timer;
    timer.start();
    p.start(QStringLiteral("nice"), all);
    TRun run;
    p.waitForStarted(-1);
    while (p.state() != QProcess::NotRunning) {
        p.waitForReadyRead(100);
        run.Matches += p.readAllStandardOutput().count('\n');
    }
    run.Matches += p.readAllStandardOutput().count('\n');
    run.Seconds = timer.nsecsElapsed() / 1e9;
    run.CpuSeconds = CpuSeconds(RUSAGE_CHILDREN) - cpu;
    return run;
}

struct TEngine {
    const char* Name;
    std::function<TRun()> Run;
    TRun Best{std::numeric_limits<double>::max(), 0};
};

void Compare(std::vector<TEngine>& engines, int runs) {
    for (TEngine& e : engines) e.Run();  // warm the cache
    for (int r = 0; r < runs; ++r)
        for (std::size_t k = 0; k < engines.size(); ++k) {
            // Alternate who goes first, so that no engine always follows the same one.
            TEngine& e = engines[(k + std::size_t(r)) % engines.size()];
            const TRun run = e.Run();
            if (run.Seconds < e.Best.Seconds)
                e.Best = run;
        }
    for (const TEngine& e : engines)
        std::printf("RESULT search %s %.3f %ld\n", e.Name, e.Best.Seconds, e.Best.Matches);
    for (const TEngine& e : engines)
        std::printf("  %s: %.3f s of processor time in its best run\n", e.Name, e.Best.CpuSeconds);
    const double ours = engines[0].Best.Seconds;
    for (std::size_t k = 1; k < engines.size(); ++k)
        std::printf("  ours / %s: %.2fx\n", engines[k].Name, ours / engines[k].Best.Seconds);
    std::fflush(stdout);
}

bool Installed(const QString& program) {
    return !QStandardPaths::findExecutable(program).isEmpty();
}

bool IsWildcard(const QString& pattern) {
    return pattern.contains(QLatin1Char('*')) || pattern.contains(QLatin1Char('?')) ||
           pattern.contains(QLatin1Char('['));
}
}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    QString base = QStringLiteral("/var/tmp");
    QString folder;
    QString name = QStringLiteral("*.jpg");
    QString containing = QStringLiteral("gridfold needle");
    int runs = 3;
    bool keep = false;
    bool withContent = true;
    for (int i = 1; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--base") && i + 1 < args.size())
            base = args[++i];
        else if (args[i] == QLatin1String("--runs") && i + 1 < args.size())
            runs = std::max(1, args[++i].toInt());
        else if (args[i] == QLatin1String("--name") && i + 1 < args.size())
            name = args[++i];
        else if (args[i] == QLatin1String("--containing") && i + 1 < args.size())
            containing = args[++i];
        else if (args[i] == QLatin1String("--keep"))
            keep = true;
        else if (args[i] == QLatin1String("--no-content"))
            withContent = false;
        else if (!args[i].startsWith(QLatin1String("--")))
            folder = args[i];
    }
    const bool madeTree = folder.isEmpty();
    QByteArray root = QFile::encodeName(folder);
    if (madeTree) {
        root = QFile::encodeName(base) + "/gridfold-searchbench";
        if (!QFile::exists(QFile::decodeName(root + DoneMark))) {
            std::printf("making 1,000,000 files in 20,000 folders under %s ...\n",
                        root.constData());
            std::fflush(stdout);
            MakeTree(root);
        } else {
            std::printf("using the tree kept under %s\n", root.constData());
        }
    }
    const QString rootText = QFile::decodeName(root);
    std::printf("%d cores; names: '%s'; content: '%s'\n", QThread::idealThreadCount(),
                name.toUtf8().constData(), containing.toUtf8().constData());

    TSearchQuery names;
    names.Root = root;
    names.Name = name;
    names.ShowHidden = true;  // as find and fd -u
    double bytesPerResult = 0;
    std::vector<TEngine> nameEngines;
    nameEngines.push_back({"gridfold", [&] { return RunOurs(names, &bytesPerResult); }});
    const QString findPattern =
        IsWildcard(name) ? name : QLatin1Char('*') + name + QLatin1Char('*');
    nameEngines.push_back({"find-iname", [&] {
                               return RunTool(QStringLiteral("find"),
                                              {rootText, QStringLiteral("-iname"), findPattern},
                                              false);
                           }});
    if (Installed(QStringLiteral("fdfind")))
        nameEngines.push_back({"fdfind-u-i", [&] {
                                   QStringList a{QStringLiteral("-u"), QStringLiteral("-i")};
                                   a << (IsWildcard(name) ? QStringLiteral("-g")
                                                          : QStringLiteral("-F"));
                                   a << name << rootText;
                                   return RunTool(QStringLiteral("fdfind"), a, false);
                               }});
    else
        std::printf("fdfind not installed (Debian package fd-find): skipped\n");
    std::printf("-- names\n");
    Compare(nameEngines, runs);

    TSearchQuery content;
    content.Root = root;
    content.Containing = containing;
    content.ShowHidden = true;
    std::vector<TEngine> contentEngines;
    contentEngines.push_back({"gridfold-content", [&] { return RunOurs(content, nullptr); }});
    contentEngines.push_back({"grep-rliI", [&] {
                                  return RunTool(QStringLiteral("grep"),
                                                 {QStringLiteral("-rliI"), containing, rootText},
                                                 true);
                              }});
    if (Installed(QStringLiteral("rg")))
        contentEngines.push_back({"rg-li-uu", [&] {
                                      return RunTool(
                                          QStringLiteral("rg"),
                                          {QStringLiteral("-li"), QStringLiteral("-uu"),
                                           QStringLiteral("--fixed-strings"), containing, rootText},
                                          false);
                                  }});
    else
        std::printf("rg not installed (Debian package ripgrep): skipped\n");
    if (withContent) {
        std::printf("-- content\n");
        Compare(contentEngines, runs);
    }

    std::printf("RESULT search-memory %.1f %ld\n", bytesPerResult, nameEngines[0].Best.Matches);
    std::printf("RESULT search-take-ms %.2f\n", LongestTakeMs);
    if (madeTree && !keep) {
        std::printf("removing the tree ...\n");
        QDir(rootText).removeRecursively();
    }
    return 0;
}
