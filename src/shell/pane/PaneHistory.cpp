/*
 * Keeps a pane's back and forward lists as two deques with the most recent entry at the front.
 * Visited pushes the folder left onto Back and empties Forward. A peek drops entries from the
 * front until one passes the exists test, but leaves that entry in place. The matching commit then
 * pops that entry and pushes the folder being left onto the other list. Push keeps each list at
 * Capacity by dropping the oldest entries from the back.
 */
#include "PaneHistory.h"

#include <sys/stat.h>

#include "shell/items/ArchivePath.h"
#include "shell/items/FileSystemCalls.h"
#include "shell/items/Namespace.h"

void TPaneHistory::Visited(const TItemIdList& from, const TItemIdList& to) {
    // A move to the folder already shown records nothing, and the forward list is kept.
    if (from == to)
        return;
    Push(Back, from);
    Forward.clear();
}

std::optional<TItemIdList> TPaneHistory::PeekBack(const TExists& exists) {
    return Peek(Back, exists);
}

std::optional<TItemIdList> TPaneHistory::PeekForward(const TExists& exists) {
    return Peek(Forward, exists);
}

void TPaneHistory::CommitBack(const TItemIdList& current) {
    if (Back.empty())
        return;
    // This pops the entry the last PeekBack left at the front, so a commit without that peek first
    // moves an entry that was never checked.
    Back.pop_front();
    Push(Forward, current);
}

void TPaneHistory::CommitForward(const TItemIdList& current) {
    if (Forward.empty())
        return;
    Forward.pop_front();
    Push(Back, current);
}

void TPaneHistory::Clear() {
    Back.clear();
    Forward.clear();
}

std::optional<TItemIdList> TPaneHistory::Peek(std::deque<TItemIdList>& list,
                                              const TExists& exists) {
    while (!list.empty()) {
        // An empty exists function accepts every entry. A refused entry is popped for good, so
        // peeking also prunes the list.
        if (!exists || exists(list.front()))
            return list.front();
        list.pop_front();
    }
    return std::nullopt;
}

void TPaneHistory::Push(std::deque<TItemIdList>& list, const TItemIdList& entry) {
    // With 40 entries, a 41st pushed at the front drops the oldest one from the back.
    list.push_front(entry);
    while (list.size() > Capacity) list.pop_back();
}

bool HistoryFolderExists(const TItemIdList& folder) {
    struct stat st;
    // A folder inside an archive counts as there while the archive file is a regular file; the
    // archive's contents are not looked at.
    if (const auto archive = ArchiveOfPIDL(folder))
        return FileSystemCalls().Stat(archive->ArchiveFile.constData(), &st) == 0 &&
               S_ISREG(st.st_mode);
    // The empty identifier is the desktop, which is always there.
    if (folder.IsEmpty())
        return true;
    // A search's results are there while the folder searched is.
    if (TItemIdList::KindOf(folder.Item(folder.Count() - 1)) == TItemKind::SearchResults)
        return HistoryFolderExists(folder.Parent());
    const QByteArray path = PathOfPIDL(folder);
    if (path.isEmpty()) {
        // Computer and Trash are always there; anything else without a path is not a folder.
        const TItemKind kind = TItemIdList::KindOf(folder.Item(0));
        return folder.Count() == 1 && (kind == TItemKind::Computer || kind == TItemKind::Trash);
    }
    // A failing stat, whether the file is missing or unreadable, counts as gone.
    if (FileSystemCalls().Stat(path.constData(), &st) != 0)
        return false;
    // An archive file is shown as a folder of its own.
    return S_ISDIR(st.st_mode) || (S_ISREG(st.st_mode) && HasArchiveExtension(path));
}
