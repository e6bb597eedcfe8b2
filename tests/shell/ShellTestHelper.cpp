// A separate process for the tests that must watch one from outside: a copy the test kills
// part-way, and a decode whose peak memory the test reads.
//
//   shell_test_helper copy <target folder> <source>...
//       runs a Copy file operation; prints its report's summary
//   shell_test_helper decode <image> <max side> <address space limit MB>
//       decodes a thumbnail under RLIMIT_AS (the process's size now plus the limit) and prints
//       "<width>x<height> <peak resident KB>" ("null" for a refused or failed image)
#include <sys/resource.h>

#include <QCoreApplication>
#include <QFile>
#include <cstdio>

#include "shell/fileops/FileOperation.h"
#include "shell/thumbnails/ThumbnailMaker.h"

namespace {
qint64 StatusKb(const char* key) {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(key))
            return line.mid(int(qstrlen(key))).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

int Copy(int argc, char** argv) {
    QList<QByteArray> sources;
    for (int i = 3; i < argc; ++i) sources.append(argv[i]);
    TFileOperation op(TFileOpKind::Copy, sources, argv[2]);
    QObject::connect(&op, &TFileOperation::Finished, qApp, &QCoreApplication::quit);
    op.Start();
    QCoreApplication::exec();
    std::printf("%s\n", qPrintable(op.Report().Summary()));
    return op.Report().Succeeded() ? 0 : 1;
}

int Decode(char** argv) {
    const qint64 limitMb = QByteArray(argv[4]).toLongLong();
    const rlimit limit{rlim_t(StatusKb("VmSize:") * 1024 + limitMb * 1024 * 1024),
                       rlim_t(StatusKb("VmSize:") * 1024 + limitMb * 1024 * 1024)};
    if (::setrlimit(RLIMIT_AS, &limit) != 0)
        return 2;
    QFile file(QFile::decodeName(argv[2]));
    if (!file.open(QIODevice::ReadOnly))
        return 2;
    const QImage image = DecodeScaledImage(&file, QByteArray(argv[3]).toInt());
    const QByteArray size = image.isNull() ? QByteArray("null")
                                           : QByteArray::number(image.width()) + 'x' +
                                                 QByteArray::number(image.height());
    std::printf("%s %lld\n", size.constData(), StatusKb("VmHWM:"));
    return 0;
}
}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QByteArray command = argc > 1 ? argv[1] : "";
    if (command == "copy" && argc > 3)
        return Copy(argc, argv);
    if (command == "decode" && argc == 5)
        return Decode(argv);
    std::fprintf(stderr, "usage: %s copy <target> <source>... | decode <image> <side> <MB>\n",
                 argv[0]);
    return 2;
}
