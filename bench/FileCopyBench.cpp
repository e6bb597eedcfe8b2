// Copy speed against `cp -a` on the same disk (/var/tmp): one 1 GiB file and a tree of 10,000
// small files. Each is copied three times by each side, alternating which goes first, and the
// best time of each side is compared, so neither profits alone from a warm cache or a quiet
// moment. Times end when the copy reports done (no sync: neither side syncs a copy), and the
// dirty pages are flushed outside the timing between runs.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <cstdio>
#include <cstring>
#include <functional>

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

void WriteFile(const QByteArray& path, qint64 size) {
    const int fd = ::open(path.constData(), O_CREAT | O_TRUNC | O_WRONLY | O_CLOEXEC, 0644);
    QByteArray block(1 << 20, '\0');
    for (qint64 at = 0; at < size;) {
        const qint64 n = std::min<qint64>(block.size(), size - at);
        for (int i = 0; i < n; i += 4096) block[i] = char(at / 4096 + i);  // no two blocks alike
        if (::write(fd, block.constData(), size_t(n)) != n)
            break;
        at += n;
    }
    ::close(fd);
}

double TimeCp(const QByteArray& src, const QByteArray& dst) {
    QElapsedTimer t;
    t.start();
    // An argument list, no shell.
    QProcess::execute(QStringLiteral("cp"), {QStringLiteral("-a"), QString::fromLocal8Bit(src),
                                             QString::fromLocal8Bit(dst)});
    return t.nsecsElapsed() / 1e9;
}

double TimeOurs(const QByteArray& src, const QByteArray& dstFolder) {
    QElapsedTimer t;
    t.start();
    TFileOperation op(TFileOpKind::Copy, {src}, dstFolder);
    QEventLoop loop;
    QObject::connect(&op, &TFileOperation::Finished, &loop, &QEventLoop::quit);
    op.Start();
    loop.exec();
    const double seconds = t.nsecsElapsed() / 1e9;
    if (!op.Report().Succeeded())
        std::printf("  copy failed: %s\n", op.Report().Summary().toLocal8Bit().constData());
    return seconds;
}

void Compare(const char* what, const QByteArray& src, const QByteArray& root) {
    const QByteArray out = root + "/out";
    double cpBest = 1e9, oursBest = 1e9;
    for (int round = 0; round < 6; ++round) {
        const bool cpTurn = (round % 2 == 0) == (round / 2 % 2 == 0);
        ::mkdir(out.constData(), 0755);
        ::sync();
        if (cpTurn)
            cpBest = std::min(cpBest, TimeCp(src, out + "/copy"));
        else
            oursBest = std::min(oursBest, TimeOurs(src, out));
        RemoveAll(out);
    }
    std::printf("%s: cp -a %.2f s, Gridfold %.2f s, ratio %.2f\n", what, cpBest, oursBest,
                oursBest / cpBest);
}
}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QByteArray pattern = "/var/tmp/gridfold-copybench-XXXXXX";
    const QByteArray root = ::mkdtemp(pattern.data());
    const QByteArray big = root + "/big.bin";
    WriteFile(big, qint64(1) << 30);
    const QByteArray tree = root + "/tree";
    ::mkdir(tree.constData(), 0755);
    for (int d = 0; d < 100; ++d) {
        const QByteArray dir = tree + "/d" + QByteArray::number(d);
        ::mkdir(dir.constData(), 0755);
        for (int f = 0; f < 100; ++f)
            WriteFile(dir + "/f" + QByteArray::number(f), 1024 + (d * 100 + f) % 7168);
    }
    ::sync();
    Compare("1 GiB file", big, root);
    Compare("10,000 small files", tree, root);
    RemoveAll(root);
    return 0;
}
