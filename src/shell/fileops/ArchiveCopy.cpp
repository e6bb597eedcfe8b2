/*
 * Copies entries out of archives into a target folder for a Copy operation. TakeArchiveItems
 * resolves each archive source to an entry in a listing cached per archive file and adds its items
 * and bytes to the operation's totals. Run groups the taken items by shared listing, asks the
 * conflict question for each entry whose name is taken, then runs one in-place extraction pass per
 * group and one staged extraction per Replace or Keep Both item. TPassProgress turns each pass's
 * callbacks into the shared ItemsDone and BytesDone counters, and ReportFailures maps extractor
 * failures back to full archive paths. A cancel travels through Context.CancelFlag, which is
 * checked between items and between passes.
 */
#include "ArchiveCopy.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QHash>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "shell/archive/ArchiveExtractor.h"
#include "shell/archive/ArchiveListing.h"
#include "shell/archive/ArchiveTexts.h"
#include "shell/items/PartialFile.h"
#include "shell/items/RawPaths.h"
#include "shell/listing/ArchiveFolder.h"

namespace {
// Names tried for a staging folder ("name.part", "name (2).part", …) before giving up; another
// program may take one between tries.
constexpr int StagingAttempts = 64;

using ArchiveTexts::Tr;

// What the conflict question shows of an entry: its kind, size and time as a file's would be.
struct stat StatOf(const TArchiveEntry& entry) {
    // Only the type, permission bits, size and modification seconds are filled; every other field
    // stays zero, and any kind other than folder or link is shown as a regular file.
    struct stat st {};
    mode_t type = S_IFREG;
    if (entry.Kind == aekFolder)
        type = S_IFDIR;
    else if (entry.Kind == aekLink)
        type = S_IFLNK;
    // The mode is masked to 07777 so the file type comes from Kind alone, never from stray type
    // bits in the entry's mode.
    st.st_mode = type | (entry.Mode & 07777);
    st.st_size = entry.Size;
    st.st_mtim.tv_sec = entry.MTime;
    return st;
}

// With top "docs", "docs" and "docs/a.txt" are inside but "docsx" is not; at(top.size()) is in
// range because a path that starts with top and is not equal to it is longer.
bool IsInside(const QByteArray& path, const QByteArray& top) {
    return path == top || (path.startsWith(top) && path.at(top.size()) == '/');
}

// Removes a tree without following any symbolic link in it (a staging folder is ours, but what
// the archive put in it is not).
bool RemoveTreeAt(int parent, const QByteArray& name) {
    // A name already gone counts as removed; lstat semantics mean a link is unlinked itself, never
    // descended into.
    struct stat st {};
    if (::fstatat(parent, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT;
    if (!S_ISDIR(st.st_mode))
        return ::unlinkat(parent, name.constData(), 0) == 0;
    // O_NOFOLLOW refuses a folder swapped for a link between the fstatat above and this open.
    const int fd =
        ::openat(parent, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return false;
    }
    // All names are read before any is removed, so readdir never walks a directory that is
    // changing under it.
    QList<QByteArray> names;
    while (dirent* e = ::readdir(dir))
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
            names.append(QByteArray(e->d_name));
    bool ok = true;
    // Writing the call before "&& ok" means every child is still tried after an earlier one
    // failed.
    for (const QByteArray& child : names) ok = RemoveTreeAt(::dirfd(dir), child) && ok;
    ::closedir(dir);
    // The folder goes last; it fails, and so does the result, when any child could not be removed.
    return ::unlinkat(parent, name.constData(), AT_REMOVEDIR) == 0 && ok;
}

bool RemoveTree(const QByteArray& path) {
    return RemoveTreeAt(AT_FDCWD, path);
}

// One extraction pass: turns the extractor's figures into the operation's.
class TPassProgress {
public:
    // The counters are captured here so Finish can set absolute figures, whatever the callbacks
    // added during the pass.
    TPassProgress(const TFileOpContext& context, const TArchivePath& archive)
        : Context(context),
          Archive(archive.ArchiveFile),
          ItemsBefore(context.ItemsDone->load()),
          BytesBefore(context.BytesDone->load()) {}

    TExtractOptions Options() {
        TExtractOptions options;
        options.Cancel = Context.CancelFlag;
        // The extractor reports cumulative bytes per pass, so only the difference is added: 100
        // then 250 adds 100, then 150.
        options.OnProgress = [this](std::int64_t done, std::int64_t, const QByteArray&) {
            *Context.BytesDone += done - LastDone;
            LastDone = done;
        };
        options.OnEntry = [this](const QByteArray& inner, TArchiveEntryKind kind) {
            // An entry is counted once the next one starts (or the pass ends), as a copy counts
            // an item once it is complete.
            if (Started)
                ++*Context.ItemsDone;
            // The first entry of a pass is only marked as started; the last one is counted by
            // Finish, since no later entry follows it.
            Started = true;
            const QByteArray source = SourceOf(inner);
            if (Context.SetCurrent)
                Context.SetCurrent(source);
            if (kind == aekFile && Context.BeforeFile)
                Context.BeforeFile(source);
        };
        return options;
    }
    // Archive "/x/a.zip" with inner "docs/a.txt" gives "/x/a.zip/docs/a.txt", the form the sources
    // were given in.
    QByteArray SourceOf(const QByteArray& inner) const { return Archive + '/' + inner; }
    // Every item of the pass counts as handled now, also the entries the extractor never
    // reported (folders the archive implies, entries refused).
    void Finish(qint64 items, qint64 bytes) {
        // Storing rather than adding replaces whatever OnEntry counted with the pass's full
        // figures taken from the listing.
        Context.ItemsDone->store(ItemsBefore + items);
        Context.BytesDone->store(BytesBefore + bytes);
    }

private:
    const TFileOpContext& Context;
    QByteArray Archive;
    qint64 ItemsBefore;
    qint64 BytesBefore;
    std::int64_t LastDone = 0;
    bool Started = false;
};

// The failures of one item (its entry and everything below it), each with its reason.
void ReportFailures(const TExtractResult& result, const QByteArray& archiveFile,
                    const QByteArray& inner, TFileOpReport& report, bool* any) {
    // FailedEntries and EntryErrors are read as parallel lists by index; value(i) yields an empty
    // text when EntryErrors is shorter.
    for (qsizetype i = 0; i < result.FailedEntries.size(); ++i) {
        const QByteArray& failed = result.FailedEntries[i];
        if (!IsInside(failed, inner))
            continue;
        // EntryErrors reads "inner: reason"; the report names the whole archive path instead.
        const QString text = result.EntryErrors.value(i);
        // Without ": " in the text the whole text is kept as the reason.
        const qsizetype colon = text.indexOf(QStringLiteral(": "));
        report.Failed.append({archiveFile + '/' + failed, colon < 0 ? text : text.mid(colon + 2)});
        *any = true;
    }
}
}  // namespace

TArchiveCopyStep::TArchiveCopyStep(TFileOpContext context) : Context(std::move(context)) {}
TArchiveCopyStep::~TArchiveCopyStep() = default;

// A source that does not resolve to an archive path, or names the archive itself (empty inner
// path), is returned for the ordinary copy. Items of one archive share one listing pointer, which
// Run uses to group them.
QList<QByteArray> TArchiveCopyStep::TakeArchiveItems(const QList<QByteArray>& sources) {
    QList<QByteArray> rest;
    QHash<QByteArray, std::shared_ptr<const TArchiveListing>> listings;
    for (const QByteArray& source : sources) {
        // The archive part must be a regular file: then nothing below it is a path on disk.
        const auto path = ResolveArchivePath(source);
        if (!path || path->InnerPath.isEmpty()) {
            rest.append(source);
            continue;
        }
        TItem item;
        item.Source = source;
        item.Path = *path;
        auto& listing = listings[path->ArchiveFile];
        if (!listing)
            listing = ListArchiveCached(path->ArchiveFile, Context.CancelFlag);
        item.Listing = listing;
        const auto parts = NormalizeArchiveEntryPath(path->InnerPath);
        // Index stays -1 when the listing failed or the inner path does not normalize; only an
        // index above 0 is treated as an entry, here and in Run.
        item.Index = listing->Ok() && parts ? listing->Find(parts->join('/')) : -1;
        if (item.Index > 0) {
            // The listing's own spelling of the path replaces the one given, so the extractor and
            // ReportFailures compare against the same text.
            item.Path.InnerPath = listing->Entries[std::size_t(item.Index)].Path;
            // Depth-first over Children counts the entry and everything below it, bytes of files
            // only: a folder holding files of 10 and 20 bytes gives Items 3, Bytes 30.
            std::vector<int> stack{item.Index};
            while (!stack.empty()) {
                const TArchiveEntry& e = listing->Entries[std::size_t(stack.back())];
                stack.pop_back();
                ++item.Items;
                if (e.Kind == aekFile)
                    item.Bytes += e.Size;
                stack.insert(stack.end(), e.Children.begin(), e.Children.end());
            }
        }
        *Context.ItemsTotal += std::max<qint64>(item.Items, 1);
        *Context.BytesTotal += item.Bytes;
        Items.push_back(std::move(item));
    }
    return rest;
}

qint64 TArchiveCopyStep::ItemCount() const {
    qint64 count = 0;
    for (const TItem& item : Items) count += std::max<qint64>(item.Items, 1);
    return count;
}

void TArchiveCopyStep::Run(const QByteArray& targetFolder, TFileOpReport& report) {
    // Items of one archive are extracted in one pass where they can be: a compressed archive is
    // read from its start for every pass.
    std::vector<bool> handled(Items.size(), false);
    // The first unhandled item opens a group; the inner loop collects every later item with the
    // same listing, so each archive is read once for its in-place items.
    for (std::size_t first = 0; first < Items.size() && !Stopped(); ++first) {
        if (handled[first])
            continue;
        std::vector<const TItem*> inPlace;
        std::vector<TStaged> staged;
        for (std::size_t i = first; i < Items.size() && !Stopped(); ++i) {
            const TItem& item = Items[i];
            // Listings are compared by pointer; equal pointers come from the per-archive cache in
            // TakeArchiveItems.
            if (handled[i] || item.Listing != Items[first].Listing)
                continue;
            handled[i] = true;
            if (Context.SetCurrent)
                Context.SetCurrent(item.Source);
            if (!item.Listing->Ok()) {
                report.Failed.append({item.Source, item.Listing->Error});
                continue;
            }
            if (item.Index <= 0) {
                report.Failed.append({item.Source, Tr("It is no longer there.")});
                continue;
            }
            const TArchiveEntry& entry = item.Listing->Entries[std::size_t(item.Index)];
            const QByteArray target = JoinPath(targetFolder, entry.Name);
            struct stat existing {};
            // Any lstat failure, not only ENOENT, counts as a free name and sends the item to the
            // in-place pass.
            if (::lstat(target.constData(), &existing) != 0) {
                inPlace.push_back(&item);
                continue;
            }
            switch (Context.Ask(item.Source, StatOf(entry), target, existing)) {
                case TConflictAnswer::Skip:
                    report.Skipped.append(item.Source);
                    break;
                case TConflictAnswer::Cancel:
                    // Setting the flag makes Stopped() true, which ends both loops and keeps the
                    // checks below from extracting anything of this group.
                    Context.CancelFlag->store(true);
                    break;
                case TConflictAnswer::Replace:
                    if (entry.Kind == aekFolder && S_ISDIR(existing.st_mode)) {
                        // Items[i] is written because item is a const reference; the flag later
                        // marks the Produced record as a merge.
                        Items[i].Merged = true;
                        inPlace.push_back(&item);  // merged, each clash inside asked again
                    } else
                        staged.push_back({&item, target, true});
                    break;
                case TConflictAnswer::KeepBoth:
                    // The free name chosen now may be taken by the time the staged copy is
                    // renamed; ExtractStaged then picks another.
                    staged.push_back(
                        {&item, JoinPath(targetFolder, UniqueNameIn(targetFolder, entry.Name)),
                         false});
                    break;
            }
        }
        // Pointers into Items stay valid because Items is never resized during Run.
        if (!inPlace.empty() && !Stopped())
            ExtractInPlace(inPlace, targetFolder, report);
        for (const TStaged& s : staged) {
            if (Stopped())
                break;
            ExtractStaged(s, targetFolder, report);
        }
    }
}

void TArchiveCopyStep::ExtractInPlace(const std::vector<const TItem*>& items,
                                      const QByteArray& target, TFileOpReport& report) {
    // Every item passed shares one archive and listing, so the first one's path and listing stand
    // for all.
    const TArchivePath& archive = items.front()->Path;
    const TArchiveListing& listing = *items.front()->Listing;
    TPassProgress progress(Context, archive);
    TExtractOptions options = progress.Options();
    options.Policy = ecpAsk;
    // Called for clashes the extractor meets inside a merged folder; an entry missing from the
    // listing or a target gone meanwhile is simply overwritten.
    options.OnConflict = [&](const QByteArray& inner, const QByteArray& targetPath) {
        const int index = listing.Find(inner);
        struct stat existing {};
        if (index <= 0 || ::lstat(targetPath.constData(), &existing) != 0)
            return ecaOverwrite;  // gone again meanwhile: nothing there to lose
        switch (Context.Ask(progress.SourceOf(inner), StatOf(listing.Entries[std::size_t(index)]),
                            targetPath, existing)) {
            case TConflictAnswer::Replace:
                return ecaOverwrite;
            case TConflictAnswer::Skip:
                return ecaSkip;
            case TConflictAnswer::KeepBoth:
                return ecaKeepBoth;
            case TConflictAnswer::Cancel:
                break;
        }
        // A Cancel answer also sets the shared flag, so Run stops after this pass.
        Context.CancelFlag->store(true);
        return ecaCancel;
    };
    QList<QByteArray> inners;
    qint64 itemCount = 0, byteCount = 0;
    for (const TItem* item : items) {
        inners.append(item->Path.InnerPath);
        itemCount += item->Items;
        byteCount += item->Bytes;
    }
    const TExtractResult result =
        ExtractArchiveEntries(listing, archive.ArchiveFile, inners, target, options);
    // Figures are settled before reporting, so a cancelled or failed pass still counts all its
    // items as handled.
    progress.Finish(itemCount, byteCount);
    if (result.Cancelled)
        Context.CancelFlag->store(true);
    for (const TItem* item : items) {
        const TArchiveEntry& entry = item->Listing->Entries[std::size_t(item->Index)];
        const QByteArray made = JoinPath(target, entry.Name);
        // An error of the whole pass is reported against every item of it.
        if (!result.Error.isEmpty()) {
            report.Failed.append({item->Source, result.Error});
            continue;
        }
        bool failed = false;
        ReportFailures(result, archive.ArchiveFile, item->Path.InnerPath, report, &failed);
        struct stat st {};
        const bool there = ::lstat(made.constData(), &st) == 0;
        // A skipped file or link goes to Skipped only; a folder is never counted as skipped, since
        // parts of it may have been written.
        if (entry.Kind != aekFolder && result.Skipped.contains(made)) {
            report.Skipped.append(item->Source);
            continue;
        }
        // Created and Produced need the item to exist now and, for a non-folder, to have been
        // written by this pass rather than left from before.
        if (there && (entry.Kind == aekFolder || result.Written.contains(made))) {
            report.Created.append(made);
            report.Produced.append({item->Source, made, item->Merged});
        }
        // In a cancelled pass an item's own extent is not known: none is claimed done.
        if (!failed && !result.Cancelled && there)
            report.Done.append(item->Source);
    }
}

void TArchiveCopyStep::ExtractStaged(const TStaged& staged, const QByteArray& target,
                                     TFileOpReport& report) {
    const TItem& item = *staged.Item;
    const TArchiveEntry& entry = item.Listing->Entries[std::size_t(item.Index)];
    QByteArray stage;
    // Named as partial, so a folder a killed run leaves behind says so.
    for (int attempt = 1; attempt <= StagingAttempts && stage.isEmpty(); ++attempt) {
        const QByteArray candidate = JoinPath(target, PartialFileName(entry.Name, attempt));
        if (::mkdir(candidate.constData(), 0700) == 0)
            stage = candidate;
        else if (errno != EEXIST)
            break;
    }
    if (stage.isEmpty()) {
        report.Failed.append({JoinPath(target, entry.Name), ErrnoText(errno)});
        return;
    }
    TPassProgress progress(Context, item.Path);
    TExtractOptions options = progress.Options();
    options.Policy = ecpOverwrite;  // a fresh folder: nothing there to clash with
    const TExtractResult result = ExtractArchiveEntries(*item.Listing, item.Path.ArchiveFile,
                                                        {item.Path.InnerPath}, stage, options);
    // Figures are settled before the outcome is known, as in the in-place pass.
    progress.Finish(item.Items, item.Bytes);
    if (result.Cancelled)
        Context.CancelFlag->store(true);
    const QByteArray made = JoinPath(stage, entry.Name);
    struct stat st {};
    bool placed = false;
    if (!result.Error.isEmpty()) {
        report.Failed.append({item.Source, result.Error});
    } else if (!result.Cancelled && ::lstat(made.constData(), &st) == 0) {
        QByteArray final = staged.Final;
        if (staged.Replace) {
            // rename() puts a file over a file only: a folder on either side goes first.
            struct stat old {};
            // The old item is removed first only when either side is a folder; file over file is
            // left to rename.
            const bool removeOld = ::lstat(final.constData(), &old) == 0 &&
                                   (S_ISDIR(old.st_mode) || S_ISDIR(st.st_mode));
            if (removeOld && !RemoveTree(final))
                report.Failed.append({final, ErrnoText(errno)});
            else if (::rename(made.constData(), final.constData()) != 0)
                report.Failed.append({final, ErrnoText(errno)});
            else
                placed = true;
        } else {
            // Keep both: a name another program took meanwhile is not taken from it.
            for (int attempt = 0; attempt < StagingAttempts && !placed; ++attempt) {
                if (::renameat2(AT_FDCWD, made.constData(), AT_FDCWD, final.constData(),
                                RENAME_NOREPLACE) == 0) {
                    placed = true;
                } else if (errno == EEXIST) {
                    final = JoinPath(target, UniqueNameIn(target, entry.Name));
                } else {
                    struct stat taken {};
                    if (errno == EINVAL && ::lstat(final.constData(), &taken) != 0 &&
                        ::rename(made.constData(), final.constData()) == 0)
                        placed = true;  // no RENAME_NOREPLACE here: looked, then renamed
                    else
                        break;
                }
            }
            // The reported error is errno of the last failed step.
            if (!placed)
                report.Failed.append({final, ErrnoText(errno)});
        }
        if (placed) {
            report.Created.append(final);
            report.Produced.append({item.Source, final, staged.Replace});
            bool failed = false;
            // Failures inside the item are reported even though it was placed; it counts as done
            // only when there were none.
            ReportFailures(result, item.Path.ArchiveFile, item.Path.InnerPath, report, &failed);
            if (!failed)
                report.Done.append(item.Source);
        }
    } else if (!result.Cancelled) {
        // Nothing was produced: the inner failures explain it, or, when there are none, a general
        // reason is given.
        bool failed = false;
        ReportFailures(result, item.Path.ArchiveFile, item.Path.InnerPath, report, &failed);
        if (!failed)
            report.Failed.append({item.Source, Tr("It could not be extracted.")});
    }
    // The stage goes on every path after it was made: emptied by a successful rename, or holding a
    // cancelled or failed extraction.
    RemoveTree(stage);
}
