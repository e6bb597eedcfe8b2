// GIO first: its headers and Qt's keyword macros must not meet.
#include <gio/gio.h>

#include "shell/fileops/RemoteOperation.h"

#include <memory>
#include <optional>

#include "shell/items/PartialFile.h"
#include "shell/items/RawPaths.h"
#include "shell/items/RemoteUri.h"

namespace {
// What a copy needs to know of each item.
constexpr char ItemAttributes[] =
    "standard::name,standard::type,standard::size,standard::is-symlink,time::modified,"
    "time::modified-usec,unix::mode";

// Deleter for TRef; it skips null, which is what a GIO call that failed leaves behind.
struct TUnref {
    void operator()(gpointer object) const {
        if (object)
            g_object_unref(object);
    }
};
template <class T>
using TRef = std::unique_ptr<T, TUnref>;

// A remote location is opened as a URI and anything else as a local path; the caller owns the
// result through the TRef.
TRef<GFile> FileAt(const QByteArray& location) {
    return TRef<GFile>(IsRemoteLocation(location) ? g_file_new_for_uri(location.constData())
                                                  : g_file_new_for_path(location.constData()));
}

// Takes ownership of error and frees it. A null error or an empty message gives the fixed
// sentence, so a failure always has a reason to show.
QString TextOf(GError* error) {
    const QString text = error ? QString::fromUtf8(error->message) : QString();
    g_clear_error(&error);
    return text.isEmpty() ? QStringLiteral("The server gave no reason.") : text;
}

// The item a location names, as lstat would describe it; nothing when it is not there.
struct TItem {
    bool Folder = false;
    bool Link = false;
    struct stat Stat {};
};

// Queries without following links, so a link is described as the link itself. Not found always
// gives nothing and leaves *error untouched; any other failure hands its GError to the caller, who
// must free it, or clears it when error is null.
std::optional<TItem> Look(const QByteArray& location, GError** error = nullptr) {
    const TRef<GFile> file = FileAt(location);
    GError* failure = nullptr;
    const TRef<GFileInfo> info(g_file_query_info(
        file.get(), ItemAttributes, G_FILE_QUERY_INFO_NOFOLLOW_SYMLINKS, nullptr, &failure));
    if (!info) {
        if (error && !g_error_matches(failure, G_IO_ERROR, G_IO_ERROR_NOT_FOUND))
            *error = failure;
        else
            g_clear_error(&failure);
        return std::nullopt;
    }
    TItem item;
    const GFileType type = g_file_info_get_file_type(info.get());
    item.Folder = type == G_FILE_TYPE_DIRECTORY;
    item.Link = type == G_FILE_TYPE_SYMBOLIC_LINK;
    // A type that is neither folder nor link counts as a regular file; a folder with mode 0755
    // ends up as S_IFDIR | 0755.
    item.Stat.st_mode = item.Folder ? S_IFDIR : item.Link ? S_IFLNK : S_IFREG;
    if (g_file_info_has_attribute(info.get(), G_FILE_ATTRIBUTE_UNIX_MODE))
        item.Stat.st_mode |=
            g_file_info_get_attribute_uint32(info.get(), G_FILE_ATTRIBUTE_UNIX_MODE) & 07777;
    item.Stat.st_size = g_file_info_get_size(info.get());
    // Only whole seconds of the modification time are kept.
    item.Stat.st_mtim.tv_sec =
        time_t(g_file_info_get_attribute_uint64(info.get(), G_FILE_ATTRIBUTE_TIME_MODIFIED));
    return item;
}

// Names only, without following links. If the folder cannot be opened, *error is set and the list
// is empty. If reading fails partway, the names already read are kept and *error is set too, so
// error must not be null.
QList<QByteArray> Children(const QByteArray& folder, QString* error) {
    QList<QByteArray> names;
    const TRef<GFile> file = FileAt(folder);
    GError* failure = nullptr;
    const TRef<GFileEnumerator> items(
        g_file_enumerate_children(file.get(), G_FILE_ATTRIBUTE_STANDARD_NAME,
                                  G_FILE_QUERY_INFO_NOFOLLOW_SYMLINKS, nullptr, &failure));
    if (!items) {
        *error = TextOf(failure);
        return names;
    }
    // A null info means either the end or an error; failure tells them apart afterwards.
    while (true) {
        const TRef<GFileInfo> info(g_file_enumerator_next_file(items.get(), nullptr, &failure));
        if (!info)
            break;
        names.append(QByteArray(g_file_info_get_name(info.get())));
    }
    if (failure)
        *error = TextOf(failure);
    g_file_enumerator_close(items.get(), nullptr, nullptr);
    return names;
}

// Whether two remote locations are on one server, where a move is a rename.
bool SameServer(const QByteArray& a, const QByteArray& b) {
    // A local path never parses, so it never matches.
    const std::optional<TRemoteUri> x = ParseRemoteUri(a), y = ParseRemoteUri(b);
    return x && y && x->Root() == y->Root();
}

// Runs one operation over C.Sources, one source at a time. Report collects the results,
// Cancellable is shared by every cancellable GIO call, and TopName passes a top-level target name
// to CopyInto or Rename exactly once.
class TRemoteWorker {
public:
    enum TStep { Ok, Failed, Skipped, Canceled };

    explicit TRemoteWorker(const TRemoteOpContext& context) : C(context) {}

    // For Copy and Move, the trees are walked first to fill ItemsTotal and BytesTotal. The other
    // kinds count one item per source. Each source is then dispatched by kind.
    TFileOpReport Run() {
        // A new cancellable for each run; TProgress cancels it when the operation's flag is set.
        Cancellable.reset(g_cancellable_new());
        if (C.Kind == TFileOpKind::Copy || C.Kind == TFileOpKind::Move)
            for (const QByteArray& source : C.Sources) Count(source);
        else
            *C.ItemsTotal = C.Sources.size();
        for (const QByteArray& src : C.Sources) {
            if (Stopped())
                break;
            C.SetCurrent(src);
            // A place's root is no item: whatever the server holds is below it.
            const std::optional<TRemoteUri> place =
                IsRemoteLocation(src) ? ParseRemoteUri(src) : std::nullopt;
            if (place && place->IsRoot() && C.Kind != TFileOpKind::Copy) {
                Fail(src, QStringLiteral("The root of a place on another machine cannot be "
                                         "moved, renamed or deleted."));
                continue;
            }
            // A step can return Ok after inner items failed, so a source counts as done only when
            // it added no failure of its own.
            const int failedBefore = int(Report.Failed.size());
            // Empty when Names has no entry, so TakeName falls back to the source's own name.
            TopName = C.Names.value(src);
            QByteArray created;
            bool replaced = false;
            TStep step = Failed;
            switch (C.Kind) {
                case TFileOpKind::Copy:
                    step = CopyInto(src, C.Target, false, &created, &replaced);
                    break;
                case TFileOpKind::Move:
                    step = CopyInto(src, C.Target, true, &created, &replaced);
                    break;
                case TFileOpKind::Rename:
                    step = Rename(src, &created);
                    break;
                case TFileOpKind::Trash:
                    step = Trash(src);
                    break;
                case TFileOpKind::Delete:
                    step = RemoveTree(src);
                    // RemoveTree counts nothing itself, so a deleted tree counts as one item.
                    // Trash and Rename count inside their own methods.
                    if (step == Ok)
                        ++*C.ItemsDone;
                    break;
                case TFileOpKind::Link:
                case TFileOpKind::Restore:
                case TFileOpKind::EmptyTrash:
                case TFileOpKind::Extract:
                case TFileOpKind::Compress:
                    step = Fail(src, QStringLiteral("This cannot be done on another machine."));
                    break;
            }
            // A move whose copy finished but whose source could not be removed still reports its
            // copy.
            if (!created.isEmpty()) {
                Report.Created.append(created);
                Report.Produced.append({src, created, replaced});
            }
            // A Canceled step goes in neither list.
            if (step == Ok && int(Report.Failed.size()) == failedBefore)
                Report.Done.append(src);
            else if (step == Skipped)
                Report.Skipped.append(src);
        }
        // Also true when a conflict was answered Cancel, since Resolve sets the flag.
        Report.Canceled = C.CancelFlag->load();
        return Report;
    }

private:
    bool Stopped() const { return C.CancelFlag->load(); }
    TStep Fail(const QByteArray& location, const QString& reason) {
        Report.Failed.append({location, reason});
        return Failed;
    }
    // Takes ownership of error. A GIO cancel, or a set flag, ends the step as Canceled without a
    // Failed entry.
    TStep FailGio(const QByteArray& location, GError* error) {
        if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED) || Stopped()) {
            g_clear_error(&error);
            return Canceled;
        }
        return Fail(location, TextOf(error));
    }
    // Cleared once read, so nested children keep their own names.
    QByteArray TakeName(const QByteArray& src) {
        const QByteArray name = TopName.isEmpty() ? LocationName(src) : TopName;
        TopName.clear();
        return name;
    }

    // Items that cannot be looked at, and listing errors, are skipped here. Files and links add
    // their size; folders count themselves and recurse.
    void Count(const QByteArray& location) {
        const std::optional<TItem> item = Look(location);
        if (!item)
            return;
        ++*C.ItemsTotal;
        if (!item->Folder) {
            *C.BytesTotal += item->Stat.st_size;
            return;
        }
        QString error;
        for (const QByteArray& name : Children(location, &error)) {
            if (Stopped())
                return;
            Count(LocationChild(location, name));
        }
    }

    // "name (2).ext", "name (3).ext", …: the first free in folder.
    QByteArray FreeName(const QByteArray& folder, const QByteArray& name) {
        // No dot, or only a leading one, makes the whole name the stem: "a.tar.gz" gives "a.tar
        // (2).gz" and ".profile" gives ".profile (2)".
        qsizetype dot = name.lastIndexOf('.');
        if (dot <= 0)
            dot = name.size();
        for (int n = 2;; ++n) {
            const QByteArray candidate =
                name.left(dot) + " (" + QByteArray::number(n) + ')' + name.mid(dot);
            // Look answers nothing on any failure, so a candidate that cannot be queried is taken
            // as free.
            if (!Look(LocationChild(folder, candidate)))
                return candidate;
        }
    }

    // Where src goes in folder, after asking about an item already there. replace: the item
    // there goes (a folder onto a folder merges into it instead).
    TStep Resolve(const QByteArray& src, const TItem& item, QByteArray& dst, bool& replace) {
        // A folder answered Replace over a folder is merged by CopyItem.
        replace = false;
        const std::optional<TItem> there = Look(dst);
        if (!there)
            return Ok;
        // Copying an item onto itself makes a duplicate under a free name. Moving it onto itself
        // is skipped.
        if (src == dst) {
            if (C.Kind == TFileOpKind::Move)
                return Skipped;
            dst = LocationChild(LocationParent(dst),
                                FreeName(LocationParent(dst), LocationName(dst)));
            return Ok;
        }
        switch (C.Ask(src, item.Stat, dst, there->Stat)) {
            case TConflictAnswer::Replace:
                replace = true;
                return Ok;
            case TConflictAnswer::Skip:
                return Skipped;
            case TConflictAnswer::KeepBoth:
                dst = LocationChild(LocationParent(dst),
                                    FreeName(LocationParent(dst), LocationName(dst)));
                return Ok;
            case TConflictAnswer::Cancel:
                break;
        }
        // Setting the shared flag stops Run's loop and every nested step, not only this item.
        C.CancelFlag->store(true);
        return Canceled;
    }

    // Copies (or moves) src into folder under its name; *created is where it went.
    TStep CopyInto(const QByteArray& src, const QByteArray& folder, bool move, QByteArray* created,
                   bool* replaced) {
        GError* error = nullptr;
        const std::optional<TItem> item = Look(src, &error);
        if (!item)
            return error ? FailGio(src, error)
                         : Fail(src, QStringLiteral("It is no longer there."));
        QByteArray dst = LocationChild(folder, TakeName(src));
        // Local to local: dst is the source folder or lies inside it.
        if (item->Folder && !IsRemoteLocation(src) && !IsRemoteLocation(dst) &&
            IsSameOrInside(dst, src))
            return Fail(src, QStringLiteral("A folder cannot be put inside itself."));
        // Appending '/' keeps "…/ab" from counting as inside "…/a". For example, moving "…/docs"
        // to "…/docs/docs" fails, but moving it to "…/docs2/docs" does not.
        if (item->Folder && IsRemoteLocation(src) && SameServer(src, dst) &&
            (dst + '/').startsWith(src + '/'))
            return Fail(src, QStringLiteral("A folder cannot be put inside itself."));
        bool replace = false;
        const TStep resolved = Resolve(src, *item, dst, replace);
        if (resolved != Ok)
            return resolved;
        *replaced = replace;
        // On one server a move is a rename there, whatever the item holds.
        if (move && !(replace && item->Folder) &&
            (SameServer(src, dst) || (!IsRemoteLocation(src) && !IsRemoteLocation(dst)))) {
            // Tried only for a move that is not a folder merge and stays on one server or is
            // wholly local. NO_FALLBACK_FOR_MOVE makes GIO refuse rather than copy and delete on
            // its own, so the path below keeps the partial-name and remove-after-copy rules.
            const TRef<GFile> from = FileAt(src), to = FileAt(dst);
            GFileCopyFlags flags =
                GFileCopyFlags(G_FILE_COPY_NOFOLLOW_SYMLINKS | G_FILE_COPY_NO_FALLBACK_FOR_MOVE);
            if (replace)
                flags = GFileCopyFlags(flags | G_FILE_COPY_OVERWRITE);
            if (g_file_move(from.get(), to.get(), flags, Cancellable.get(), nullptr, nullptr,
                            &error)) {
                *created = dst;
                // A folder moved in one rename adds no bytes.
                ++*C.ItemsDone;
                *C.BytesDone += item->Folder ? 0 : item->Stat.st_size;
                return Ok;
            }
            // NOT_SUPPORTED and WOULD_RECURSE, the latter for a folder across file systems, fall
            // through to copy-then-remove; any other error fails the item.
            if (!g_error_matches(error, G_IO_ERROR, G_IO_ERROR_NOT_SUPPORTED) &&
                !g_error_matches(error, G_IO_ERROR, G_IO_ERROR_WOULD_RECURSE))
                return FailGio(src, error);
            g_clear_error(&error);
        }
        const TStep copied = CopyItem(src, *item, dst, replace);
        if (copied == Ok)
            *created = dst;
        // A copy that failed or was cut short leaves the source in place.
        if (copied != Ok || !move)
            return copied;
        // The source goes only once all of it is copied.
        return RemoveTree(src);
    }

    // A file counts as one item once its copy is complete. A folder is counted when it is made or
    // merged into, before its children.
    TStep CopyItem(const QByteArray& src, const TItem& item, const QByteArray& dst, bool replace) {
        C.SetCurrent(src);
        if (Stopped())
            return Canceled;
        if (!item.Folder) {
            const TStep step = CopyFile(src, item, dst, replace);
            if (step == Ok)
                ++*C.ItemsDone;
            return step;
        }
        const TRef<GFile> folder = FileAt(dst);
        GError* error = nullptr;
        const std::optional<TItem> there = replace ? Look(dst) : std::nullopt;
        // Replace over a non-folder removes that item first. An existing folder is merged into and
        // not made again.
        if (there && !there->Folder) {
            const TStep removed = RemoveTree(dst);
            if (removed != Ok)
                return removed;
        }
        if (!(there && there->Folder) &&
            !g_file_make_directory(folder.get(), Cancellable.get(), &error))
            return FailGio(dst, error);
        ++*C.ItemsDone;
        QString listError;
        const QList<QByteArray> names = Children(src, &listError);
        // The folder was made, but nothing was copied into it.
        if (!listError.isEmpty())
            return Fail(src, listError);
        TStep result = Ok;
        for (const QByteArray& name : names) {
            if (Stopped())
                return Canceled;
            const QByteArray from = LocationChild(src, name);
            QByteArray to = LocationChild(dst, name);
            GError* lookError = nullptr;
            const std::optional<TItem> child = Look(from, &lookError);
            // A child that has vanished since the listing marks the folder Failed without a reason
            // of its own.
            if (!child) {
                if (lookError)
                    FailGio(from, lookError);
                result = Failed;
                continue;
            }
            bool childReplace = false;
            // Each clashing child gets its own conflict question, so merging asks item by item.
            TStep step = Resolve(from, *child, to, childReplace);
            if (step == Ok)
                step = CopyItem(from, *child, to, childReplace);
            // Cancel ends the whole tree at once; Skipped children leave the result as it was.
            if (step == Canceled)
                return Canceled;
            if (step == Failed)
                result = Failed;
        }
        return result;
    }

    // A file (or a link, as a link) through a partial name beside its final one.
    TStep CopyFile(const QByteArray& src, const TItem& item, const QByteArray& dst, bool replace) {
        if (C.BeforeFile)
            C.BeforeFile(src);
        const QByteArray folder = LocationParent(dst);
        const QByteArray name = LocationName(dst);
        const TRef<GFile> from = FileAt(src);
        GError* error = nullptr;
        QByteArray part;
        // Kept so that a failed attempt can roll BytesDone back, and so the final figure is exact
        // whatever the progress callbacks reported.
        const qint64 before = C.BytesDone->load();
        TProgress progress{this, before};
        // Without OVERWRITE, g_file_copy fails with EXISTS when the partial name is taken, and
        // then the next PartialFileName is tried. After 101 attempts it gives up.
        for (int attempt = 1;; ++attempt) {
            part = LocationChild(folder, PartialFileName(name, attempt));
            const TRef<GFile> to = FileAt(part);
            if (g_file_copy(
                    from.get(), to.get(),
                    GFileCopyFlags(G_FILE_COPY_NOFOLLOW_SYMLINKS | G_FILE_COPY_ALL_METADATA),
                    Cancellable.get(), &TProgress::Report, &progress, &error))
                break;
            if (!g_error_matches(error, G_IO_ERROR, G_IO_ERROR_EXISTS) || attempt > 100) {
                // Whatever part was written goes, when the server still answers.
                g_file_delete(to.get(), nullptr, nullptr);
                *C.BytesDone = before;
                if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED) || Stopped()) {
                    g_clear_error(&error);
                    return Canceled;
                }
                return Fail(src,
                            QStringLiteral("The copy did not finish, and “%1” was not made: %2")
                                .arg(QString::fromUtf8(LocationName(dst)), TextOf(error)));
            }
            g_clear_error(&error);
        }
        *C.BytesDone = before + (item.Link ? 0 : item.Stat.st_size);
        const TRef<GFile> partFile = FileAt(part), finalFile = FileAt(dst);
        GFileCopyFlags flags =
            GFileCopyFlags(G_FILE_COPY_NOFOLLOW_SYMLINKS | G_FILE_COPY_NO_FALLBACK_FOR_MOVE);
        if (replace)
            flags = GFileCopyFlags(flags | G_FILE_COPY_OVERWRITE);
        // The final rename takes no cancellable, so a complete copy is still put in place after a
        // late Cancel. OVERWRITE is used only on Replace, so an item that appeared at the final
        // name in the meantime makes this fail rather than be replaced. On failure the partial
        // file is deleted.
        if (!g_file_move(partFile.get(), finalFile.get(), flags, nullptr, nullptr, nullptr,
                         &error)) {
            g_file_delete(partFile.get(), nullptr, nullptr);
            return FailGio(src, error);
        }
        return Ok;
    }

    // Passed to g_file_copy as its progress data. Before is BytesDone when this file started, and
    // current is this file's bytes so far, so 1000 before plus 300 copied shows 1300.
    struct TProgress {
        TRemoteWorker* Worker;
        qint64 Before;
        static void Report(goffset current, goffset, gpointer data) {
            auto* p = static_cast<TProgress*>(data);
            *p->Worker->C.BytesDone = p->Before + current;
            // GIO polls the cancellable; the operation's flag is turned into it here.
            if (p->Worker->Stopped())
                g_cancellable_cancel(p->Worker->Cancellable.get());
        }
    };

    // Stays in the same folder. An unchanged name counts as done. An existing name fails instead
    // of asking, and without OVERWRITE a name taken meanwhile fails too.
    TStep Rename(const QByteArray& src, QByteArray* created) {
        const QByteArray name = TakeName(src);
        const QByteArray dst = LocationChild(LocationParent(src), name);
        if (dst == src) {
            ++*C.ItemsDone;
            return Ok;
        }
        if (Look(dst))
            return Fail(src, QStringLiteral("An item named “%1” already exists here")
                                 .arg(QString::fromUtf8(name)));
        const TRef<GFile> from = FileAt(src), to = FileAt(dst);
        GError* error = nullptr;
        if (!g_file_move(
                from.get(), to.get(),
                GFileCopyFlags(G_FILE_COPY_NOFOLLOW_SYMLINKS | G_FILE_COPY_NO_FALLBACK_FOR_MOVE),
                nullptr, nullptr, nullptr, &error))
            return FailGio(src, error);
        *created = dst;
        ++*C.ItemsDone;
        return Ok;
    }

    // A backend with no trash makes this fail, and GIO's message becomes the reason.
    TStep Trash(const QByteArray& src) {
        const TRef<GFile> file = FileAt(src);
        GError* error = nullptr;
        if (!g_file_trash(file.get(), Cancellable.get(), &error))
            return FailGio(src, error);
        ++*C.ItemsDone;
        return Ok;
    }

    // Depth first: children, then the item itself. Look does not follow links, so a link is
    // deleted and never its target. An item already gone counts as Ok.
    TStep RemoveTree(const QByteArray& location) {
        GError* error = nullptr;
        const std::optional<TItem> item = Look(location, &error);
        if (!item)
            return error ? FailGio(location, error) : Ok;
        TStep result = Ok;
        if (item->Folder) {
            QString listError;
            for (const QByteArray& name : Children(location, &listError)) {
                if (Stopped())
                    return Canceled;
                const TStep step = RemoveTree(LocationChild(location, name));
                if (step == Canceled)
                    return step;
                // A failed child is remembered while its siblings are still tried.
                if (step != Ok)
                    result = step;
            }
            // When the listing failed, the folder itself is not deleted.
            if (!listError.isEmpty())
                return Fail(location, listError);
        }
        const TRef<GFile> file = FileAt(location);
        // The item's own delete is still tried after a child failed, but its error is recorded
        // only when nothing failed before; otherwise it is cleared below.
        if (!g_file_delete(file.get(), Cancellable.get(), &error) && result == Ok)
            result = FailGio(location, error);
        g_clear_error(&error);
        return result;
    }

    // A reference: the context must outlive the worker, as it does in RunRemoteOperation.
    const TRemoteOpContext& C;
    TRef<GCancellable> Cancellable;
    TFileOpReport Report;
    QByteArray TopName;
};
}  // namespace

bool IsRemoteLocation(const QByteArray& location) {
    return LooksLikeRemoteUri(location);
}

// True when the target or any source is remote; no sources with a local target gives false.
bool InvolvesRemote(const QList<QByteArray>& sources, const QByteArray& target) {
    if (IsRemoteLocation(target))
        return true;
    for (const QByteArray& source : sources)
        if (IsRemoteLocation(source))
            return true;
    return false;
}

// A remote location that does not parse answers itself.
QByteArray LocationParent(const QByteArray& location) {
    if (!IsRemoteLocation(location))
        return ParentPath(location);
    const std::optional<TRemoteUri> place = ParseRemoteUri(location);
    return place ? place->Parent().Uri() : location;
}

// A place's root, or an unparseable location, gives an empty name.
QByteArray LocationName(const QByteArray& location) {
    if (!IsRemoteLocation(location))
        return BaseName(location);
    const std::optional<TRemoteUri> place = ParseRemoteUri(location);
    return place && !place->Names.isEmpty() ? place->Names.last() : QByteArray();
}

// A remote folder that does not parse gives an empty location.
QByteArray LocationChild(const QByteArray& folder, const QByteArray& rawName) {
    if (!IsRemoteLocation(folder))
        return JoinPath(folder, rawName);
    const std::optional<TRemoteUri> place = ParseRemoteUri(folder);
    return place ? place->Child(rawName).Uri() : QByteArray();
}

// A new worker for each call, running on the calling thread until the report is ready.
TFileOpReport RunRemoteOperation(const TRemoteOpContext& context) {
    return TRemoteWorker(context).Run();
}

QList<QByteArray> RemoteFoldersTouched(const QList<QByteArray>& sources, const QByteArray& target) {
    QList<QByteArray> folders;
    if (IsRemoteLocation(target))
        folders.append(target);
    for (const QByteArray& source : sources)
        if (IsRemoteLocation(source) && !folders.contains(LocationParent(source)))
            folders.append(LocationParent(source));
    return folders;
}

// The server refuses a name that exists, so no separate check can race with another client. For
// "New", it tries "New", "New (2)" and so on. It stops on any other error, or after 1001 names. It
// takes no cancellable.
QByteArray MakeRemoteFolder(const QByteArray& folder, const QByteArray& name, QString* error) {
    for (int n = 1;; ++n) {
        const QByteArray made = n == 1 ? name : name + " (" + QByteArray::number(n) + ')';
        const TRef<GFile> file = FileAt(LocationChild(folder, made));
        GError* failure = nullptr;
        if (g_file_make_directory(file.get(), nullptr, &failure))
            return made;
        if (!g_error_matches(failure, G_IO_ERROR, G_IO_ERROR_EXISTS) || n > 1000) {
            *error = TextOf(failure);
            return QByteArray();
        }
        g_clear_error(&failure);
    }
}
