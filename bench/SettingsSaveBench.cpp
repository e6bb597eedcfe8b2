// Settings files far larger than the program ever writes (another program's keys, a damaged or
// hostile file): the time to read one, to write the keys a close writes, and to put it back on
// disk, at three sizes. Linear writing shows as nanoseconds per byte that stay level as the file
// grows.
//
//   bench_settings_save [megabytes of the largest file, 160 by default]
#include <QElapsedTimer>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>

#include "settings/IniFile.h"

namespace {
const QStringList MainKeys = {"Left",     "Top",      "Right",  "Bottom",  "IsMax",
                              "R1Height", "R2Height", "Layout", "TextSize"};
const QStringList PaneKeys = {"Width", "ViewStyle", "SortColumn", "ViewState"};
const QStringList Panes = {"LV11", "LV12", "LV13", "LV21", "LV22", "LV23"};

// A file of about megabytes: the sections a close writes, with other keys by the million in a
// section before them and inside each of them.
QByteArray MakeText(int megabytes) {
    const qsizetype target = qsizetype(megabytes) * 1024 * 1024;
    const qsizetype share = target / 8;  // before the sections, and in each of the seven
    QByteArray text;
    text.reserve(target + 4096);
    qsizetype counter = 0;
    const auto fill = [&](qsizetype bytes) {
        const qsizetype until = text.size() + bytes;
        while (text.size() < until)
            text += "Other" + QByteArray::number(counter++) + "=some value another program keeps\n";
    };
    text += "[Elsewhere]\n";
    fill(share);
    text += "[Main]\nLeft=10\nTop=10\nRight=800\nBottom=600\n";
    fill(share);
    for (const QString& pane : Panes) {
        text += '[' + pane.toUtf8() + "]\nWidth=300\nViewStyle=1\n";
        fill(share);
    }
    return text;
}

struct TFigures {
    qint64 Bytes = 0, Lines = 0;
    double LoadS = 0, WritesS = 0, SaveS = 0;
};

TFigures Measure(const QString& path, int megabytes) {
    TFigures f;
    {
        const QByteArray text = MakeText(megabytes);
        f.Bytes = text.size();
        f.Lines = text.count('\n');
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size()) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
            std::exit(1);
        }
    }
    QElapsedTimer clock;
    clock.start();
    TIniFile ini(path);
    int found = 0;
    for (const QString& key : MainKeys)
        found += !ini.ReadString(QStringLiteral("Main"), key, QString()).isEmpty();
    for (const QString& pane : Panes)
        for (const QString& key : PaneKeys)
            found += !ini.ReadString(pane, key, QString()).isEmpty();
    f.LoadS = double(clock.nsecsElapsed()) / 1e9;

    clock.restart();
    for (const QString& key : MainKeys) ini.WriteString(QStringLiteral("Main"), key, "123");
    for (const QString& pane : Panes)
        for (const QString& key : PaneKeys) ini.WriteString(pane, key, QStringLiteral("0A0B0C"));
    f.WritesS = double(clock.nsecsElapsed()) / 1e9;

    clock.restart();
    ini.UpdateFile();
    f.SaveS = double(clock.nsecsElapsed()) / 1e9;
    if (found != 4 + 2 * int(Panes.size())) {
        std::fprintf(stderr, "read %d of the keys the file holds\n", found);
        std::exit(1);
    }
    return f;
}
}  // namespace

int main(int argc, char** argv) {
    const int largest = argc > 1 ? std::atoi(argv[1]) : 160;
    QTemporaryDir dir;
    if (!dir.isValid() || largest < 4)
        return 1;
    const QString path = dir.filePath(QStringLiteral("gridfold.ini"));
    std::printf(
        "settings file: read it with the keys a start reads, write the %lld keys a close "
        "writes, save it\n",
        static_cast<long long>(MainKeys.size() + Panes.size() * PaneKeys.size()));
    for (const int megabytes : {largest / 4, largest / 2, largest}) {
        const TFigures f = Measure(path, megabytes);
        const double mb = double(f.Bytes) / (1024 * 1024);
        std::printf(
            "%7.1f MB %9lld lines: load %6.3f s, writes %6.3f s, save %6.3f s; "
            "load+writes+save %5.1f ns/byte\n",
            mb, static_cast<long long>(f.Lines), f.LoadS, f.WritesS, f.SaveS,
            (f.LoadS + f.WritesS + f.SaveS) * 1e9 / double(f.Bytes));
        std::fflush(stdout);
        QFile::remove(path);
    }
    return 0;
}
