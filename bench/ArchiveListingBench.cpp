// Listing a zip of 100,000 entries (100 folders of 1,000 small files), made by the benchmark.
#include "shell/archive/ArchiveListing.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <archive.h>
#include <archive_entry.h>
#include <benchmark/benchmark.h>
#include <memory>

namespace {

constexpr int FolderCount = 100;
constexpr int FilesPerFolder = 1000;

QByteArray MakeZip(const QTemporaryDir& dir) {
    const QByteArray path = QFile::encodeName(dir.filePath(QStringLiteral("big.zip")));
    std::unique_ptr<archive, decltype(&archive_write_free)> a(archive_write_new(),
                                                              &archive_write_free);
    archive_write_set_format_zip(a.get());
    archive_write_open_filename(a.get(), path.constData());
    std::unique_ptr<archive_entry, decltype(&archive_entry_free)> entry(archive_entry_new(),
                                                                        &archive_entry_free);
    const QByteArray data = "small file contents\n";
    for (int folder = 0; folder < FolderCount; ++folder) {
        for (int file = 0; file < FilesPerFolder; ++file) {
            // The one entry object is reused for every file, and clearing it first stops the
            // previous file's name, size and time from carrying over.
            archive_entry_clear(entry.get());
            const QByteArray name =
                "folder" + QByteArray::number(folder) + "/file" + QByteArray::number(file) + ".txt";
            archive_entry_copy_pathname(entry.get(), name.constData());
            archive_entry_set_filetype(entry.get(), AE_IFREG);
            archive_entry_set_perm(entry.get(), 0644);
            archive_entry_set_size(entry.get(), data.size());
            // The time depends only on the file index, so files with the same number in different
            // folders share a time.
            archive_entry_set_mtime(entry.get(), 1700000000 + file, 0);
            archive_write_header(a.get(), entry.get());
            archive_write_data(a.get(), data.constData(), size_t(data.size()));
        }
    }
    // Closing flushes the writer, so the zip on disk is complete before it is listed.
    archive_write_close(a.get());
    return path;
}

void BM_ListZip100k(benchmark::State& state) {
    // When this function returns, the QTemporaryDir removes the folder along with the zip.
    QTemporaryDir dir(QStringLiteral("/var/tmp/gridfold-zip-XXXXXX"));
    const QByteArray path = MakeZip(dir);
    for (auto _ : state) {
        const TArchiveListing listing = ListArchive(path);
        // The expected count is 100 × 1,000 files plus 100 folders, which is 100,100, so the
        // listing must report each folder even though the zip has only file entries.
        if (!listing.Ok() || listing.Count() != FolderCount * FilesPerFolder + FolderCount)
            state.SkipWithError("listing incomplete");
        benchmark::DoNotOptimize(listing.Entries.data());
    }
    // This counts the files only, not the 100 folder entries that the check above expects.
    state.counters["entries"] = FolderCount * FilesPerFolder;
    state.counters["zip_MB"] = double(QFileInfo(QFile::decodeName(path)).size()) / 1e6;
}
BENCHMARK(BM_ListZip100k)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
