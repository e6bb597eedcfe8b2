#pragma once
// A pane's back and forward lists: the folders it showed before the one it shows now, most
// recent first. Every move the pane makes by another route (the path box, Enter, Up, a restored
// state, a typed path) records the folder it left and forgets the forward list; going back or
// forward moves one entry across. Entries are item identifiers, so a folder whose name is not
// valid UTF-8, a virtual folder or a folder inside an archive is kept exactly.
#include <deque>
#include <functional>
#include <optional>

#include "shell/items/ItemIdList.h"

class TPaneHistory {
public:
    // A few dozen folders each way: enough to retrace a session's work, small enough that the
    // lists never need a thought.
    static constexpr std::size_t Capacity = 40;
    using TExists = std::function<bool(const TItemIdList&)>;

    // The pane left `from` for `to` by a route other than back or forward.
    void Visited(const TItemIdList& from, const TItemIdList& to);

    // Most recent first.
    const std::deque<TItemIdList>& BackList() const { return Back; }
    const std::deque<TItemIdList>& ForwardList() const { return Forward; }
    bool CanGoBack() const { return !Back.empty(); }
    bool CanGoForward() const { return !Forward.empty(); }

    // The folder a step back would show: entries that `exists` refuses are dropped on the way.
    // Nothing when no entry is left. The lists do not move until the step is committed.
    std::optional<TItemIdList> PeekBack(const TExists& exists);
    std::optional<TItemIdList> PeekForward(const TExists& exists);
    // The pane went from `current` to the entry the last peek answered.
    void CommitBack(const TItemIdList& current);
    void CommitForward(const TItemIdList& current);

    void Clear();

private:
    static std::optional<TItemIdList> Peek(std::deque<TItemIdList>& list, const TExists& exists);
    static void Push(std::deque<TItemIdList>& list, const TItemIdList& entry);

    std::deque<TItemIdList> Back;
    std::deque<TItemIdList> Forward;
};

// True when the folder an identifier names is still there: a folder on disk, an archive file
// (for the archive or a folder inside it), or a virtual folder (the desktop, Computer, Trash).
bool HistoryFolderExists(const TItemIdList& folder);
