/*
 * Writes a test archive with libarchive: it picks the container format, adds a compression filter
 * for the compressed tar kinds, optionally sets zip encryption, then writes each entry's header
 * and data in turn. Any refusal by libarchive returns false and leaves whatever was already
 * written on disk.
 */
#include "support/ArchiveFixture.h"

#include <archive.h>
#include <archive_entry.h>
#include <memory>

bool WriteFixtureArchive(const QByteArray& path, TFixtureFormat format,
                         const QList<TFixtureEntry>& entries, const QByteArray& passphrase,
                         const char* encryption) {
    // The deleter frees the writer on every return path, including the early failures.
    std::unique_ptr<archive, decltype(&archive_write_free)> a(archive_write_new(),
                                                              &archive_write_free);
    int rc = ARCHIVE_OK;
    // Zip and 7z have their own formats; every tar kind is written as restricted pax.
    switch (format) {
        case ffZip:
            rc = archive_write_set_format_zip(a.get());
            break;
        case ff7z:
            rc = archive_write_set_format_7zip(a.get());
            break;
        default:
            rc = archive_write_set_format_pax_restricted(a.get());
            break;
    }
    switch (format) {
        case ffTarGz:
            // ARCHIVE_OK is zero and failures are negative, so OR-ing the results keeps rc
            // non-zero once any setup step has failed.
            rc |= archive_write_add_filter_gzip(a.get());
            break;
        case ffTarXz:
            rc |= archive_write_add_filter_xz(a.get());
            break;
        case ffTarZst:
            rc |= archive_write_add_filter_zstd(a.get());
            break;
        case ffTarBz2:
            rc |= archive_write_add_filter_bzip2(a.get());
            break;
        default:
            break;
    }
    // The passphrase and encryption option are applied only when a passphrase is given, with the
    // option addressed to the zip module.
    if (!passphrase.isEmpty()) {
        rc |= archive_write_set_format_option(a.get(), "zip", "encryption", encryption);
        rc |= archive_write_set_passphrase(a.get(), passphrase.constData());
    }
    if (rc != ARCHIVE_OK || archive_write_open_filename(a.get(), path.constData()) != ARCHIVE_OK)
        return false;
    // One entry object is reused, and cleared before each entry so fields from the previous one
    // don't carry over.
    std::unique_ptr<archive_entry, decltype(&archive_entry_free)> entry(archive_entry_new(),
                                                                        &archive_entry_free);
    for (const TFixtureEntry& e : entries) {
        archive_entry_clear(entry.get());
        archive_entry_copy_pathname(entry.get(), e.Name.constData());
        archive_entry_set_mtime(entry.get(), e.MTime, 0);
        switch (e.Kind) {
            case TFixtureEntry::File:
                archive_entry_set_filetype(entry.get(), AE_IFREG);
                // A Mode of 0 falls back to the default permissions: 0644 for files, 0755 for
                // folders.
                archive_entry_set_perm(entry.get(), e.Mode ? e.Mode : 0644);
                archive_entry_set_size(entry.get(), e.Data.size());
                break;
            case TFixtureEntry::Folder:
                archive_entry_set_filetype(entry.get(), AE_IFDIR);
                archive_entry_set_perm(entry.get(), e.Mode ? e.Mode : 0755);
                break;
            case TFixtureEntry::Link:
                archive_entry_set_filetype(entry.get(), AE_IFLNK);
                // Links take 0777 and their target from Data; no size is set for them.
                archive_entry_set_perm(entry.get(), 0777);
                archive_entry_copy_symlink(entry.get(), e.Data.constData());
                break;
        }
        // Results below ARCHIVE_WARN are failures; a warning still lets the entry through.
        if (archive_write_header(a.get(), entry.get()) < ARCHIVE_WARN)
            return false;
        // Data is written only for non-empty files; folders and links have none.
        if (e.Kind == TFixtureEntry::File && !e.Data.isEmpty() &&
            archive_write_data(a.get(), e.Data.constData(), size_t(e.Data.size())) < 0)
            return false;
    }
    // Closing flushes the filter and the format's trailer, so its result decides success.
    return archive_write_close(a.get()) == ARCHIVE_OK;
}
