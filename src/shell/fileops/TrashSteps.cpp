/*
 * Carries out the trash steps of a file operation through TCopyEngine, reporting failures with
 * Fail or FailErrno and progress with ItemDone. TrashItem wraps MoveToTrashChecked. RestoreItem
 * reads an item's restore information, remakes its parent folders and lets the engine settle a
 * clash at the original path. It then renames the item, or copies it across file systems, and only
 * then drops the info file. EmptyTrashes deletes every trash's items with their info files, then
 * orphaned info files and the directorysizes file.
 */
#include "TrashSteps.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "shell/fileops/Trash.h"
#include "shell/fileops/TreeCount.h"
#include "shell/items/RawPaths.h"
#include "shell/items/TrashLocations.h"

using TStep = TCopyEngine::TStep;

// Success counts one item done; an error text becomes the engine's failure for this path.
TCopyEngine::TStep TrashItem(TCopyEngine& engine, const QByteArray& path, QByteArray* trashedAs) {
    const QString error = MoveToTrashChecked(path, trashedAs);
    if (!error.isEmpty())
        return engine.Fail(path, error);
    engine.ItemDone();
    return TCopyEngine::Ok;
}

TCopyEngine::TStep RestoreItem(TCopyEngine& engine, const QByteArray& trashed,
                               QByteArray* created) {
    const auto trash = TrashHolding(trashed);
    const auto info = TrashInfoOf(trashed);
    // Without the trash holding the item or its parsed info there is no place to go back to, so
    // nothing is moved.
    if (!trash || !info)
        return engine.Fail(trashed, QStringLiteral("Its restore information is missing."));
    struct stat st;
    if (::lstat(trashed.constData(), &st) != 0)
        return engine.FailErrno(trashed, errno);
    const QByteArray folder = ParentPath(info->Path);
    // The folder it came from may be gone as well; make it again.
    QByteArray built;
    // Each prefix of the folder is created in turn, "/a" then "/a/b"; mkdir failures, such as a
    // folder that already exists, are ignored, and one that matters shows up in the rename.
    for (const QByteArray& part : folder.split('/')) {
        if (part.isEmpty())
            continue;
        built += '/' + part;
        ::mkdir(built.constData(), 0777);
    }
    QByteArray dst = info->Path;
    bool replace = false;
    // Resolve settles a name already taken at the destination; dst and replace as they stand
    // afterwards decide the move, and any answer but Ok ends the step.
    const TStep resolved = engine.Resolve(trashed, st, dst, replace);
    if (resolved != TCopyEngine::Ok)
        return resolved;
    // Without replace, the no-replace rename keeps an item that appeared at dst after Resolve from
    // being overwritten.
    const int result = replace ? ::rename(trashed.constData(), dst.constData())
                               : ::renameat2(AT_FDCWD, trashed.constData(), AT_FDCWD,
                                             dst.constData(), RENAME_NOREPLACE);
    if (result != 0) {
        // Only EXDEV, a different file system, falls back to copying; any other error fails the
        // step with its errno.
        if (errno != EXDEV)
            return engine.FailErrno(trashed, errno);
        const TStep step = replace
                               ? engine.CopyIntoReplacing(trashed, folder, dst, st, true, created)
                               : engine.CopyNew(trashed, dst, st, true);
        if (step != TCopyEngine::Ok)
            return step;
    }
    ::unlink((trash->Root + "/info/" + BaseName(trashed) + ".trashinfo").constData());
    engine.ItemDone();
    if (created)
        *created = dst;
    return TCopyEngine::Ok;
}

void EmptyTrashes(TCopyEngine& engine) {
    for (const TTrashDir& trash : AllTrashes()) {
        const QByteArray files = trash.Root + "/files";
        const QList<QByteArray> names = FolderNames(files);
        // The count is given per trash, before that trash's items are deleted.
        engine.ItemsToDo(names.size());
        for (const QByteArray& name : names) {
            // Cancelling stops at once, leaving the rest of this trash and all later trashes
            // untouched.
            if (engine.CancelAsked())
                return;
            engine.SetCurrent(JoinPath(files, name));
            // The restore information goes only with its item.
            if (engine.DeleteTree(JoinPath(files, name)) == TCopyEngine::Ok)
                ::unlink((trash.Root + "/info/" + name + ".trashinfo").constData());
        }
        for (const QByteArray& info : FolderNames(trash.Root + "/info")) {
            struct stat st;
            // This second pass removes info files whose item no longer exists in files; 10 is the
            // length of ".trashinfo".
            if (info.endsWith(".trashinfo") &&
                ::lstat(JoinPath(files, info.chopped(10)).constData(), &st) != 0)
                ::unlink((trash.Root + "/info/" + info).constData());
        }
        ::unlink((trash.Root + "/directorysizes").constData());
    }
}
