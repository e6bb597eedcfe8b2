// GIO first: its headers use names that Qt's keyword macros would rewrite.
#include <gio/gio.h>

#include "Launcher.h"

#include <sys/stat.h>
#include <unistd.h>
#include <QFile>
#include <QPointer>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "shell/items/FileSystemCalls.h"
#include "shell/items/RawPaths.h"
#include "shell/items/SafeFileOpen.h"
#include "toolkit/base/FileNameCodec.h"

namespace {
// A desktop entry larger than this is no link entry: read no further.
constexpr gsize MaxDesktopEntryBytes = 256 * 1024;

// The last path component, for messages; a path without a slash is taken whole, and one ending in
// "/" gives an empty name.
QString NameOf(const QByteArray& path) {
    const qsizetype slash = path.lastIndexOf('/');
    return DisplayFileName(slash >= 0 ? path.mid(slash + 1) : path);
}

// Stat follows links, so a link to a folder counts as a folder; the call goes through
// FileSystemCalls so that a test's calls are used.
bool TargetIsFolder(const QByteArray& path) {
    struct stat st;
    return FileSystemCalls().Stat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode);
}
}  // namespace

// Only a Type=Link entry's URL counts. A URL that starts with "/" is taken as a path; anything
// else goes through g_filename_from_uri, which gives a path only for a file URI. Whether the
// target is a folder is left to the caller.
QByteArray DesktopLinkTarget(const QByteArray& contents) {
    GKeyFile* file = g_key_file_new();
    QByteArray target;
    if (g_key_file_load_from_data(file, contents.constData(), gsize(contents.size()),
                                  G_KEY_FILE_NONE, nullptr)) {
        gchar* type = g_key_file_get_string(file, "Desktop Entry", "Type", nullptr);
        if (type && std::strcmp(type, "Link") == 0) {
            gchar* url = g_key_file_get_string(file, "Desktop Entry", "URL", nullptr);
            if (url) {
                if (url[0] == '/') {
                    target = QByteArray(url);
                } else {
                    gchar* local = g_filename_from_uri(url, nullptr, nullptr);
                    if (local)
                        target = QByteArray(local);
                    g_free(local);
                }
            }
            // Freed on every path; url and type may be null here, which g_free accepts.
            g_free(url);
        }
        g_free(type);
    }
    g_key_file_free(file);
    return target;
}

// Stat follows links; when it fails, Lstat tells a link to nothing apart from an item that is
// gone.
TExecuteTarget ClassifyExecuteTarget(const QByteArray& path) {
    TExecuteTarget result;
    struct stat st;
    if (FileSystemCalls().Stat(path.constData(), &st) != 0) {
        // Saved at once, because the Lstat below may overwrite errno.
        const int error = errno;
        struct stat lst;
        if (FileSystemCalls().Lstat(path.constData(), &lst) == 0 && S_ISLNK(lst.st_mode))
            result.Error =
                QStringLiteral("The link “%1” points at nothing that exists.").arg(NameOf(path));
        else if (error == ENOENT)
            result.Error = QStringLiteral("“%1” no longer exists.").arg(NameOf(path));
        else
            result.Error = QStringLiteral("“%1”: %2").arg(NameOf(path), ErrnoText(error));
        return result;
    }
    if (S_ISDIR(st.st_mode)) {
        result.Kind = TExecuteTarget::ekBrowse;
        // A link to a folder browses its target, so Up leads to where the folder really is.
        char* real = ::realpath(path.constData(), nullptr);
        result.Path = real ? QByteArray(real) : path;
        std::free(real);
        return result;
    }
    // The size limit is checked before anything is read: a 300 KiB .desktop file skips this step
    // and is opened like any regular file.
    if (S_ISREG(st.st_mode) && path.endsWith(".desktop") &&
        gsize(st.st_size) <= MaxDesktopEntryBytes) {
        // By its raw bytes: a name decoded to text and back would lose what is not UTF-8.
        QFile file;
        const int fd = OpenRegularFileForReading(path);
        // Once QFile has the descriptor, AutoCloseHandle makes QFile close it; when it does not
        // take it, it is closed here.
        if (fd >= 0 && !file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle))
            ::close(fd);
        if (file.isOpen()) {
            const QByteArray target = DesktopLinkTarget(file.read(qint64(MaxDesktopEntryBytes)));
            // A Link entry whose target is no folder falls through and is opened with its default
            // application, like any regular file.
            if (!target.isEmpty() && TargetIsFolder(target)) {
                result.Kind = TExecuteTarget::ekBrowse;
                result.Path = target;
                return result;
            }
        }
    }
    // Folders returned above, so only devices, FIFOs and sockets reach this branch.
    if (!S_ISREG(st.st_mode)) {
        // Devices, FIFOs and sockets have no application that could open them safely.
        result.Error =
            QStringLiteral("“%1” is not a regular file and cannot be opened.").arg(NameOf(path));
        return result;
    }
    result.Kind = TExecuteTarget::ekOpen;
    result.Path = path;
    return result;
}

namespace {
// Carries the guard, the callback and the display name across the asynchronous call;
// LaunchFinished owns it and frees it.
struct TLaunch {
    QPointer<QObject> Guard;
    std::function<void(const QString&)> Done;
    QString Name;
};

void LaunchFinished(GObject*, GAsyncResult* result, gpointer data) {
    // Taking ownership here frees the TLaunch on every path out of the callback.
    std::unique_ptr<TLaunch> launch(static_cast<TLaunch*>(data));
    GError* error = nullptr;
    const gboolean ok = g_app_info_launch_default_for_uri_finish(result, &error);
    QString text;
    if (!ok) {
        // GIO's "not supported" or "not found" reads as no application being set for the type.
        if (error && (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_NOT_SUPPORTED) ||
                      g_error_matches(error, G_IO_ERROR, G_IO_ERROR_NOT_FOUND)))
            text = QStringLiteral("No application is set to open “%1”.").arg(launch->Name);
        else
            text = QStringLiteral("“%1” could not be opened: %2")
                       .arg(launch->Name, error ? QString::fromUtf8(error->message) : QString());
    }
    if (error)
        g_error_free(error);
    // QPointer turns null once the guard is destroyed, so done never runs against an object that
    // is gone.
    if (launch->Guard && launch->Done)
        launch->Done(text);
}
}  // namespace

void LaunchDefaultApplication(const QByteArray& path, QObject* guard,
                              std::function<void(const QString&)> done) {
    gchar* uri = g_filename_to_uri(path.constData(), nullptr, nullptr);
    // When the path cannot be made a URI, done runs at once, before this function returns.
    if (!uri) {
        if (done)
            done(QStringLiteral("“%1” cannot be named as a file URI.").arg(NameOf(path)));
        return;
    }
    // Ownership of launch passes to LaunchFinished, which runs once when GIO is done.
    auto* launch = new TLaunch{guard, std::move(done), NameOf(path)};
    // GIO's async calls finish on the thread-default main context, which Qt's event loop runs.
    g_app_info_launch_default_for_uri_async(uri, nullptr, nullptr, LaunchFinished, launch);
    g_free(uri);
}
