// GIO first: its headers and Qt's keyword macros must not meet.
#include <gio/gio.h>

#include "shell/remote/RemoteFiles.h"

#include <sys/stat.h>

#include <cstring>

#include "shell/remote/RemoteGio.h"

namespace {
// What a listing needs of each item. Asking for less makes GVfs send less for each item.
constexpr char EntryAttributes[] =
    "standard::name,standard::type,standard::size,standard::is-hidden,standard::is-symlink,"
    "time::modified,time::modified-usec,unix::mode";

// Items handed on together: large enough that the hand-over costs nothing per item, small
// enough that the first rows show at once.
constexpr std::size_t BatchItems = 512;

// Builds the lstat-like entry from an info queried with EntryAttributes; any attribute the server
// left out keeps its default (size 0, time 0, a default mode).
TRemoteEntry EntryOf(GFileInfo* info) {
    TRemoteEntry entry;
    entry.Name = QByteArray(g_file_info_get_name(info));
    const GFileType type = g_file_info_get_file_type(info);
    // A mountable item counts as a folder, so it can be entered like one.
    entry.Folder = type == G_FILE_TYPE_DIRECTORY || type == G_FILE_TYPE_MOUNTABLE;
    entry.Link = g_file_info_get_is_symlink(info);
    // Either GIO's own hidden flag or a leading dot marks the item hidden, so a dot-name stays
    // hidden even where the backend does not set the flag.
    entry.Hidden = g_file_info_get_is_hidden(info) || entry.Name.startsWith('.');
    entry.Size = g_file_info_get_size(info);
    if (g_file_info_has_attribute(info, G_FILE_ATTRIBUTE_TIME_MODIFIED)) {
        // Seconds and microseconds become one nanosecond count: 10 s and 500 µs give 10 ×
        // 1000000000 + 500 × 1000 = 10000500000. If the microsecond part is missing, GIO reads it
        // as 0.
        entry.MTimeNs =
            qint64(g_file_info_get_attribute_uint64(info, G_FILE_ATTRIBUTE_TIME_MODIFIED)) *
                1000000000 +
            qint64(g_file_info_get_attribute_uint32(info, G_FILE_ATTRIBUTE_TIME_MODIFIED_USEC)) *
                1000;
    }
    // Without unix::mode, folders get 0755 and files 0644. The mask keeps the permission, setuid,
    // setgid and sticky bits and drops any type bits, because the type is set below.
    quint32 permissions = entry.Folder ? 0755 : 0644;
    if (g_file_info_has_attribute(info, G_FILE_ATTRIBUTE_UNIX_MODE))
        permissions = g_file_info_get_attribute_uint32(info, G_FILE_ATTRIBUTE_UNIX_MODE) & 07777;
    // Link is checked first, so a link gets S_IFLNK while Folder still follows the target's type.
    // Every special file (device, socket or pipe) is reported as S_IFIFO.
    quint32 kind = S_IFREG;
    if (entry.Link)
        kind = S_IFLNK;
    else if (entry.Folder)
        kind = S_IFDIR;
    else if (type == G_FILE_TYPE_SPECIAL)
        kind = S_IFIFO;
    entry.Mode = kind | permissions;
    return entry;
}
}  // namespace

// A null error gives reNone with empty text. An error from any domain other than G_IO_ERROR, and
// any code not listed below, gives reOther.
TRemoteError RemoteErrorOf(const GError* error) {
    TRemoteError result;
    if (!error)
        return result;
    result.Text = QString::fromUtf8(error->message);
    if (error->domain != G_IO_ERROR) {
        result.Kind = TRemoteError::reOther;
        return result;
    }
    switch (error->code) {
        case G_IO_ERROR_NOT_MOUNTED:
            result.Kind = TRemoteError::reNotMounted;
            break;
        case G_IO_ERROR_NOT_FOUND:
            result.Kind = TRemoteError::reMissing;
            break;
        case G_IO_ERROR_NOT_DIRECTORY:
            result.Kind = TRemoteError::reNotFolder;
            break;
        case G_IO_ERROR_CANCELLED:
            result.Kind = TRemoteError::reCancelled;
            break;
        default:
            result.Kind = TRemoteError::reOther;
            break;
    }
    return result;
}

TRemoteEntry QueryRemoteItem(const TRemoteUri& uri, TRemoteError& error) {
    // The error is reset first, so on success the caller reads reNone.
    error = TRemoteError();
    TGioRef<GFile> file(g_file_new_for_uri(uri.Uri().constData()));
    GError* failure = nullptr;
    // Without the no-follow flag the query follows a link, so the entry describes the link's
    // target.
    TGioRef<GFileInfo> info(
        g_file_query_info(file.get(), EntryAttributes, G_FILE_QUERY_INFO_NONE, nullptr, &failure));
    if (!info) {
        error = RemoteErrorOf(failure);
        g_clear_error(&failure);
        return TRemoteEntry();
    }
    TRemoteEntry entry = EntryOf(info.get());
    // The root's name is "/"; an item's own name is the last of the place's names.
    entry.Name = uri.Names.isEmpty() ? QByteArray() : uri.Names.last();
    return entry;
}

TRemoteError ListRemoteFolder(const TRemoteUri& folder,
                              const std::function<void(std::vector<TRemoteEntry>&)>& batch,
                              const std::atomic<bool>* stop) {
    TGioRef<GFile> file(g_file_new_for_uri(folder.Uri().constData()));
    GError* failure = nullptr;
    TGioRef<GFileEnumerator> items(g_file_enumerate_children(
        file.get(), EntryAttributes, G_FILE_QUERY_INFO_NONE, nullptr, &failure));
    if (!items) {
        const TRemoteError error = RemoteErrorOf(failure);
        g_clear_error(&failure);
        return error;
    }
    std::vector<TRemoteEntry> entries;
    entries.reserve(BatchItems);
    TRemoteError error;
    while (true) {
        // The stop flag is checked before each next item. A stop between checks ends the listing
        // only after the current blocking call returns.
        if (stop && stop->load(std::memory_order_relaxed)) {
            error.Kind = TRemoteError::reCancelled;
            break;
        }
        // A null answer means either the end of the folder (failure stays null, so error becomes
        // reNone) or a failure. Both end the loop.
        TGioRef<GFileInfo> info(g_file_enumerator_next_file(items.get(), nullptr, &failure));
        if (!info) {
            error = RemoteErrorOf(failure);
            g_clear_error(&failure);
            break;
        }
        const char* name = g_file_info_get_name(info.get());
        // Empty, dot, dot-dot and slash-containing names are skipped, because they cannot name a
        // child of this folder.
        if (!name || !*name || std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0 ||
            std::strchr(name, '/'))
            continue;
        entries.push_back(EntryOf(info.get()));
        // The batch gets the vector by reference and may take the items. The vector is cleared
        // either way, ready for the next 512.
        if (entries.size() >= BatchItems) {
            batch(entries);
            entries.clear();
        }
    }
    // The enumerator is closed on every path out of the loop, including cancel and error, and the
    // close result is ignored.
    g_file_enumerator_close(items.get(), nullptr, nullptr);
    // A final partial batch is delivered even when the listing was cancelled or failed, before
    // that error is returned.
    if (!entries.empty())
        batch(entries);
    return error;
}
