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
    unsigned Mode = 0;  // permission bits; 0: 0644 for files, 0755 for folders
};

enum TFixtureFormat { ffZip, ffTar, ffTarGz, ffTarXz, ffTarZst, ffTarBz2, ff7z };

// Writes the archive to path; answers false (and leaves a partial file) when libarchive refuses.
// A zip is encrypted with the passphrase when one is given, by encryption ("zipcrypt" for the
// traditional kind, "aes256").
bool WriteFixtureArchive(const QByteArray& path, TFixtureFormat format,
                         const QList<TFixtureEntry>& entries, const QByteArray& passphrase = {},
                         const char* encryption = "zipcrypt");
