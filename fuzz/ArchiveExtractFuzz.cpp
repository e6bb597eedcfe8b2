// Arbitrary bytes as an archive file, everything its listing shows extracted into a fresh folder
// (every format and filter libarchive reads): nothing may land beside the folder, and everything
// in it must be an entry the listing shows, under the entry's own path, so no partial file of an
// extraction is left behind.
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QByteArray>
#include <QSet>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "shell/archive/ArchiveExtractor.h"
#include "shell/archive/ArchiveListing.h"

namespace {
QByteArray Root;
QSet<QByteArray>* Found = nullptr;
std::size_t TargetPrefix = 0;

int Remove(const char* path, const struct stat*, int, FTW*) {
    return ::remove(path);
}
int Collect(const char* path, const struct stat*, int, FTW*) {
    if (std::strlen(path) > TargetPrefix)
        Found->insert(QByteArray(path + TargetPrefix));
    return 0;
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    QByteArray pattern = "/dev/shm/gridfold-extract-fuzz-XXXXXX";
    if (!::mkdtemp(pattern.data())) {
        pattern = "/tmp/gridfold-extract-fuzz-XXXXXX";
        if (!::mkdtemp(pattern.data()))
            std::abort();
    }
    Root = pattern;
    std::atexit([] { ::nftw(Root.constData(), Remove, 16, FTW_DEPTH | FTW_PHYS); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const TArchiveListing listing = ListArchiveMemory(data, size);
    if (!listing.Ok() || listing.Count() == 0)
        return 0;
    const QByteArray archive = Root + "/in.bin";
    const QByteArray target = Root + "/t";
    FILE* f = std::fopen(archive.constData(), "wb");
    if (!f || std::fwrite(data, 1, size, f) != size)
        std::abort();
    std::fclose(f);
    ::mkdir(target.constData(), 0700);
    QList<QByteArray> top;
    for (int child : listing.Entries[0].Children)
        top.append(listing.Entries[std::size_t(child)].Path);
    TExtractOptions options;
    options.Policy = ecpOverwrite;
    ExtractArchiveEntries(listing, archive, top, target, options);

    QSet<QByteArray> found;
    Found = &found;
    TargetPrefix = std::size_t(target.size()) + 1;
    ::nftw(target.constData(), Collect, 16, FTW_PHYS);
    for (const QByteArray& path : found)
        if (listing.Find(path) <= 0)
            __builtin_trap();  // not an entry: written outside its place, or a partial left
    QSet<QByteArray> beside;
    TargetPrefix = std::size_t(Root.size()) + 1;
    Found = &beside;
    ::nftw(Root.constData(), Collect, 16, FTW_PHYS);
    for (const QByteArray& path : beside)
        if (path != "in.bin" && path != "t" && !path.startsWith("t/"))
            __builtin_trap();  // landed beside the target
    ::nftw(target.constData(), Remove, 16, FTW_DEPTH | FTW_PHYS);
    ::unlink(archive.constData());
    return 0;
}
