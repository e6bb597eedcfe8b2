// Puts the file-operation dialogs on a real screen and saves screenshots of them: the progress
// dialog during a large copy (held at its third file until the picture is taken) and a conflict
// question. Run under Xvfb with a window manager: DISPLAY=:9 bench_dialog_shots /work/shots
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QDialog>
#include <QPixmap>
#include <QScreen>
#include <QTimer>
#include <atomic>
#include <cstdio>

#include "shell/fileops/FileOperation.h"
#include "shell/ui/FileOperationUi.h"

namespace {
void WriteFile(const QByteArray& path, qint64 size) {
    const int fd = ::open(path.constData(), O_CREAT | O_TRUNC | O_WRONLY | O_CLOEXEC, 0644);
    QByteArray block(1 << 20, 'x');
    for (qint64 at = 0; at < size; at += block.size()) {
        [[maybe_unused]] auto n =
            ::write(fd, block.constData(), size_t(std::min<qint64>(block.size(), size - at)));
    }
    ::close(fd);
}

void Shoot(const QString& file) {
    QApplication::primaryScreen()->grabWindow(0).save(file);
    std::printf("saved %s\n", file.toLocal8Bit().constData());
}
}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const QString shots = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(".");
    QByteArray pattern = "/var/tmp/gridfold-shots-XXXXXX";
    const QByteArray root = ::mkdtemp(pattern.data());
    const QByteArray src = root + "/Holiday videos", dst = root + "/Backup";
    ::mkdir(src.constData(), 0755);
    ::mkdir(dst.constData(), 0755);
    for (const char* n : {"/beach.mp4", "/mountains.mp4", "/city at night.mp4", "/harbour.mp4"})
        WriteFile(src + n, 256 << 20);
    WriteFile(dst + "/notes.txt", 2000);
    WriteFile(root + "/notes.txt", 5000);

    // The progress dialog of a large copy, photographed while the copy waits at its third file.
    std::atomic<bool> hold{true};
    auto* op = new TFileOperation(TFileOpKind::Copy, {src}, dst);
    int files = 0;
    op->BeforeFileCopy = [&](const QByteArray&) {
        if (++files == 3)
            while (hold) ::usleep(10000);
    };
    auto* progress = new TFileOperationProgressDialog(op, nullptr);
    progress->move(300, 200);
    QObject::connect(op, &TFileOperation::Finished, [&] {
        delete progress;
        // Then a conflict: the same name in the target folder.
        TFileOperation* second =
            RunFileOperation(TFileOpKind::Copy, {root + "/notes.txt"}, dst, nullptr);
        QObject::connect(second, &TFileOperation::Finished, &app, &QApplication::quit);
        QTimer::singleShot(1500, [&] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (w->objectName() == QLatin1String("FileConflict") && w->isVisible()) {
                    Shoot(shots + QStringLiteral("/file-conflict-question.png"));
                    static_cast<QDialog*>(w)->reject();
                }
        });
    });
    op->Start();
    QTimer::singleShot(2500, [&] {
        Shoot(shots + QStringLiteral("/file-copy-progress.png"));
        hold = false;
    });
    app.exec();
    delete op;
    // Leave no test data behind.
    for (const char* n : {"/beach.mp4", "/mountains.mp4", "/city at night.mp4", "/harbour.mp4"}) {
        ::unlink((src + n).constData());
        ::unlink((dst + "/Holiday videos" + n).constData());
    }
    ::rmdir((dst + "/Holiday videos").constData());
    ::unlink((dst + "/notes.txt").constData());
    ::unlink((root + "/notes.txt").constData());
    ::rmdir(src.constData());
    ::rmdir(dst.constData());
    ::rmdir(root.constData());
    return 0;
}
