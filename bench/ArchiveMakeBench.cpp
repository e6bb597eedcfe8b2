// Making and extracting archives against the command-line tools, on the same data with a warm
// cache: 10,000 small files and one large file (1 GiB unless told), both text-like so every
// format has work to do. Each format is compressed by Gridfold and by its tool (`zip -r`,
// `tar czf`, `tar --zstd -cf`, `tar cJf`, `7zz a`), then Gridfold's archive is extracted by
// Gridfold and by the tool (`unzip`, `tar xzf`, `tar --zstd -xf`, `tar xJf`, `7zz x`); each pair
// prints its times and ratio (Gridfold / tool: at most 1.00 is the goal, .7z figures are for
// information). A tool that is not installed is skipped and said so. One run each: dirty pages
// are written out between runs, outside the timing.
//
//   bench_archive_make [--big-mb N] [--small N] [--formats zip,tar.gz,tar.zst,tar.xz,7z]
#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>
#include <cstdio>
#include <cstring>
#include <functional>

#include "shell/fileops/CompressSteps.h"
#include "shell/fileops/ExtractSteps.h"
#include "shell/fileops/FileOperation.h"

namespace {
void RemoveAll(const QByteArray& path) {
    struct stat st;
    if (::lstat(path.constData(), &st) != 0)
        return;
    if (S_ISDIR(st.st_mode)) {
        QList<QByteArray> names;
        if (DIR* d = ::opendir(path.constData())) {
            while (dirent* e = ::readdir(d))
                if (std::strcmp(e->d_name, ".") && std::strcmp(e->d_name, ".."))
                    names << e->d_name;
            ::closedir(d);
        }
        for (const QByteArray& n : names) RemoveAll(path + '/' + n);
        ::rmdir(path.constData());
    } else {
        ::unlink(path.constData());
    }
}

// Text of words drawn from a small vocabulary by a fixed generator: compressible about as much
// as prose, never repeating a block a long-window compressor could find again.
class TText {
public:
    void Fill(char* out, std::size_t size) {
        static const char* const Words[] = {
            "archive ",   "folder ",   "pane ",    "gridfold ", "file ",   "the ",  "and ",
            "of ",        "compress ", "extract ", "window ",   "layout ", "row ",  "column ",
            "settings ",  "view ",     "sort ",    "name ",     "size ",   "date ", "type ",
            "thumbnail ", "icon ",     "menu ",    "copy ",     "move ",   "link ", "trash ",
            "\n",         "data ",     "byte ",    "path "};
        for (std::size_t at = 0; at < size;) {
            State = State * 6364136223846793005ULL + 1442695040888963407ULL;
            const char* word = Words[(State >> 33) % (sizeof Words / sizeof *Words)];
            const std::size_t n = std::min(std::strlen(word), size - at);
            std::memcpy(out + at, word, n);
            at += n;
            // Now and then a number: more entropy, as real text has.
            if ((State >> 20) % 7 == 0 && at + 8 < size)
                at += std::size_t(std::snprintf(out + at, 9, "%07u ", unsigned(State >> 40)));
        }
    }

private:
    quint64 State = 42;
};

void WriteText(const QByteArray& path, qint64 size, TText& text) {
    const int fd = ::open(path.constData(), O_CREAT | O_TRUNC | O_WRONLY | O_CLOEXEC, 0644);
    std::unique_ptr<char[]> block(new char[1 << 20]);
    for (qint64 at = 0; at < size;) {
        const qint64 n = std::min<qint64>(1 << 20, size - at);
        text.Fill(block.get(), std::size_t(n));
        if (::write(fd, block.get(), std::size_t(n)) != n)
            break;
        at += n;
    }
    ::close(fd);
}

// Reads every file once, so both sides start from the same warm cache.
void Warm(const QByteArray& path) {
    struct stat st;
    if (::lstat(path.constData(), &st) != 0)
        return;
    if (S_ISDIR(st.st_mode)) {
        if (DIR* d = ::opendir(path.constData())) {
            QList<QByteArray> names;
            while (dirent* e = ::readdir(d))
                if (std::strcmp(e->d_name, ".") && std::strcmp(e->d_name, ".."))
                    names << e->d_name;
            ::closedir(d);
            for (const QByteArray& n : names) Warm(path + '/' + n);
        }
        return;
    }
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    static char buffer[1 << 20];
    while (::read(fd, buffer, sizeof buffer) > 0) {
    }
    ::close(fd);
}

// Processor seconds (user and system) of this process, or of its children that ended.
double CpuSeconds(int who) {
    rusage usage{};
    ::getrusage(who, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}
// On a shared machine the wall times wander with the load; the processor time each side spent
// is printed beside them.
double LastCpu = 0;

// Seconds a tool took, or a negative number when it failed.
double TimeTool(const QString& program, const QStringList& args, const QByteArray& folder) {
    QProcess process;
    process.setWorkingDirectory(QString::fromLocal8Bit(folder));
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.setStandardOutputFile(QProcess::nullDevice());
    const double cpu = CpuSeconds(RUSAGE_CHILDREN);
    QElapsedTimer t;
    t.start();
    process.start(program, args);
    process.waitForFinished(-1);
    const double seconds = t.nsecsElapsed() / 1e9;
    LastCpu = CpuSeconds(RUSAGE_CHILDREN) - cpu;
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0 ? seconds : -1;
}

double TimeOperation(TFileOperation* raw) {
    std::unique_ptr<TFileOperation> op(raw);
    const double cpu = CpuSeconds(RUSAGE_SELF);
    QElapsedTimer t;
    t.start();
    QEventLoop loop;
    QObject::connect(op.get(), &TFileOperation::Finished, &loop, &QEventLoop::quit);
    op->Start();
    loop.exec();
    const double seconds = t.nsecsElapsed() / 1e9;
    LastCpu = CpuSeconds(RUSAGE_SELF) - cpu;
    if (!op->Report().Succeeded()) {
        std::printf("  Gridfold failed: %s\n", op->Report().Summary().toLocal8Bit().constData());
        return -1;
    }
    return seconds;
}

void Print(const char* what, const char* format, const QString& tool, double ours, double theirs,
           double oursCpu, double theirsCpu) {
    if (theirs < 0) {
        std::printf("%-8s %-10s Gridfold %7.2f s   %-16s failed\n", format, what, ours,
                    tool.toLocal8Bit().constData());
        return;
    }
    std::printf(
        "%-8s %-10s Gridfold %7.2f s   %-16s %7.2f s   ratio %.2f   processor %.2f s : "
        "%.2f s, ratio %.2f\n",
        format, what, ours, tool.toLocal8Bit().constData(), theirs, ours / theirs, oursCpu,
        theirsCpu, theirsCpu > 0 ? oursCpu / theirsCpu : 0.0);
}

// A command line tool's side of one comparison.
struct TTool {
    QString Program;
    QStringList Needs;  // programs that must be installed (tar runs its compressor)
    // The arguments for the archive and the item (an extraction ignores the item).
    std::function<QStringList(const QString& archive, const QString& item)> Args;
    bool Installed() const {
        for (const QString& program : Needs)
            if (QStandardPaths::findExecutable(program).isEmpty())
                return false;
        return true;
    }
};

struct TFormat {
    const char* Name;
    TArchiveFormat Format;
    TTool Make;
    TTool Extract;
    QString MakeCaption;
    QString ExtractCaption;
};

void RunFormat(const TFormat& f, const QByteArray& root, const QByteArray& item) {
    const QByteArray work = root + "/work";
    const QByteArray archiveName = "data" + ArchiveFormatExtension(f.Format);
    // Compress: Gridfold, then the tool, from the folder holding the item.
    ::mkdir(work.constData(), 0755);
    Warm(item);
    ::sync();
    const double ours = TimeOperation(NewCompressOperation({item}, work, archiveName, f.Format));
    const double oursCpu = LastCpu;
    struct stat st {};
    ::stat((work + '/' + archiveName).constData(), &st);
    if (f.Make.Installed()) {
        const QByteArray theirName = "tool" + ArchiveFormatExtension(f.Format);
        ::sync();
        const double theirs =
            TimeTool(f.Make.Program,
                     f.Make.Args(QString::fromLocal8Bit(work + '/' + theirName),
                                 QString::fromLocal8Bit(item.mid(item.lastIndexOf('/') + 1))),
                     root);
        struct stat their {};
        ::stat((work + '/' + theirName).constData(), &their);
        ::unlink((work + '/' + theirName).constData());
        Print("compress", f.Name, f.MakeCaption, ours, theirs, oursCpu, LastCpu);
        std::printf("%-8s sizes      Gridfold %lld bytes, the tool %lld bytes\n", f.Name,
                    static_cast<long long>(st.st_size), static_cast<long long>(their.st_size));
    } else {
        std::printf("%-8s compress   Gridfold %7.2f s   (%s not installed: skipped)\n", f.Name,
                    ours, f.Make.Needs.join(QStringLiteral(", ")).toLocal8Bit().constData());
    }
    // Extract Gridfold's archive: Gridfold, then the tool, each into an empty folder.
    const QByteArray archive = work + '/' + archiveName;
    Warm(archive);
    const QByteArray ourOut = work + "/ours";
    ::mkdir(ourOut.constData(), 0755);
    ::sync();
    const double oursX = TimeOperation(NewExtractOperation({archive}, ourOut));
    const double oursXCpu = LastCpu;
    RemoveAll(ourOut);
    ::sync();
    if (f.Extract.Installed()) {
        const QByteArray theirOut = work + "/theirs";
        ::mkdir(theirOut.constData(), 0755);
        const double theirsX =
            TimeTool(f.Extract.Program, f.Extract.Args(QString::fromLocal8Bit(archive), QString()),
                     theirOut);
        RemoveAll(theirOut);
        Print("extract", f.Name, f.ExtractCaption, oursX, theirsX, oursXCpu, LastCpu);
    } else {
        std::printf("%-8s extract    Gridfold %7.2f s   (%s not installed: skipped)\n", f.Name,
                    oursX, f.Extract.Needs.join(QStringLiteral(", ")).toLocal8Bit().constData());
    }
    RemoveAll(work);
    ::sync();
}
}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);  // each figure as it comes, also into a file
    qint64 bigMb = 1024;
    int small = 10000;
    QStringList formats = {"zip", "tar.gz", "tar.zst", "tar.xz", "7z"};
    const QStringList args = app.arguments();
    for (int i = 1; i + 1 < args.size(); i += 2) {
        if (args[i] == QLatin1String("--big-mb"))
            bigMb = args[i + 1].toLongLong();
        else if (args[i] == QLatin1String("--small"))
            small = args[i + 1].toInt();
        else if (args[i] == QLatin1String("--formats"))
            formats = args[i + 1].split(QLatin1Char(','));
    }
    using L = QStringList;
    const QList<TFormat> all = {
        {"zip",
         TArchiveFormat::Zip,
         {"zip",
          {"zip"},
          [](const QString& a, const QString& i) {
              return L{"-r", "-q", a, i};
          }},
         {"unzip",
          {"unzip"},
          [](const QString& a, const QString&) {
              return L{"-q", a};
          }},
         "zip -r",
         "unzip"},
        {"tar.gz",
         TArchiveFormat::TarGz,
         {"tar",
          {"tar", "gzip"},
          [](const QString& a, const QString& i) {
              return L{"czf", a, i};
          }},
         {"tar",
          {"tar", "gzip"},
          [](const QString& a, const QString&) {
              return L{"xzf", a};
          }},
         "tar czf",
         "tar xzf"},
        {"tar.zst",
         TArchiveFormat::TarZst,
         {"tar",
          {"tar", "zstd"},
          [](const QString& a, const QString& i) {
              return L{"--zstd", "-cf", a, i};
          }},
         {"tar",
          {"tar", "zstd"},
          [](const QString& a, const QString&) {
              return L{"--zstd", "-xf", a};
          }},
         "tar --zstd -cf",
         "tar --zstd -xf"},
        {"tar.xz",
         TArchiveFormat::TarXz,
         {"tar",
          {"tar", "xz"},
          [](const QString& a, const QString& i) {
              return L{"cJf", a, i};
          }},
         {"tar",
          {"tar", "xz"},
          [](const QString& a, const QString&) {
              return L{"xJf", a};
          }},
         "tar cJf",
         "tar xJf"},
        {"7z",
         TArchiveFormat::SevenZip,
         {"7zz",
          {"7zz"},
          [](const QString& a, const QString& i) {
              return L{"a", "-bd", a, i};
          }},
         {"7zz",
          {"7zz"},
          [](const QString& a, const QString&) {
              return L{"x", "-bd", a};
          }},
         "7zz a",
         "7zz x"},
    };
    QByteArray pattern = "/var/tmp/gridfold-archivebench-XXXXXX";
    const QByteArray root = ::mkdtemp(pattern.data());
    TText text;
    const QByteArray tree = root + "/small";
    ::mkdir(tree.constData(), 0755);
    for (int i = 0; i < small; ++i) {
        const QByteArray dir = tree + "/d" + QByteArray::number(i / 100);
        if (i % 100 == 0)
            ::mkdir(dir.constData(), 0755);
        WriteText(dir + "/f" + QByteArray::number(i % 100), 1024 + i * 37 % 7168, text);
    }
    const QByteArray big = root + "/big.txt";
    WriteText(big, bigMb << 20, text);
    ::sync();
    std::printf("%d small files; one file of %lld MiB; %s\n", small, static_cast<long long>(bigMb),
                root.constData());
    for (const TFormat& f : all) {
        if (!formats.contains(QString::fromLatin1(f.Name)))
            continue;
        std::printf("-- %s, %d small files\n", f.Name, small);
        RunFormat(f, root, tree);
        std::printf("-- %s, %lld MiB file\n", f.Name, static_cast<long long>(bigMb));
        RunFormat(f, root, big);
    }
    RemoveAll(root);
    return 0;
}
