#pragma once
// Builds archives for tests and benchmarks with libarchive's writer, so every name (hostile ones
// included) is exactly what the case needs.
#include <QByteArray>
#include <QList>

#include <cstdint>

struct TFixtureEntry {
    enum TKind { File, Folder, Link } Kind = File;
    QByteArray Name;  // stored as given: "../evil", "/abs" and non-UTF-8 bytes included
    QByteArray Data;  // files: contents; links: the target
    std::int64_t MTime = 1700000000;
};

enum TFixtureFormat { ffZip, ffTar, ffTarGz, ffTarXz, ffTarZst, ffTarBz2, ff7z };

// Writes the archive to path; answers false (and leaves a partial file) when libarchive refuses.
bool WriteFixtureArchive(const QByteArray& path, TFixtureFormat format,
                         const QList<TFixtureEntry>& entries);
