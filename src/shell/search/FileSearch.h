#pragma once
// Finding files: walks a folder's tree on worker threads (as many as there are cores, at least
// two), reading each folder with getdents64 as the folder reader does and looking at an item with
// statx only when it matches (or when the folder entry does not tell its type). Matching items
// are made into listed items (name, collation key, type, size, date) on the workers and handed
// over in batches; the caller takes them whenever it likes and never waits for the walk.
//
// What is searched: every folder below the one given, but not symbolic links to folders, not
// hidden items (dot names and the names a folder's ".hidden" file lists) unless asked, not other
// file systems when asked to stay on this one, and never /proc, /sys, /dev or the desktop's
// remote mounts (/run/user/*/gvfs) below the folder searched. Folders are opened and items
// looked at through the file-system calls of FileSystemCalls.h, so a hung mount holds up one
// worker and never the caller.
#include <QByteArray>
#include <QObject>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "shell/listing/FolderNodes.h"
#include "shell/search/SearchFolders.h"

struct TSearchQuery {
    QByteArray Root;     // the folder searched, as a raw path
    QString Name;        // plain text or a wildcard pattern (NamePattern.h); empty: every name
    QString Containing;  // text a file's content must hold (ContentSearch.h); empty: no test
    bool ShowHidden = false;
    bool StayOnFileSystem = false;
};

// Files larger than this are not searched for content (and are counted).
constexpr qint64 LargestFileSearched = qint64(1) << 30;

// Results in the order found. Names and keys lie in the search's arena; Folders[i] is the index
// in the search's folder table of the folder holding Nodes[i].
struct TSearchBatch {
    std::vector<TVirtualNode> Nodes;
    std::vector<std::uint32_t> Folders;
};

struct TSearchProgress {
    std::uint64_t Found = 0;              // results handed over (taken or waiting)
    std::uint64_t FoldersRead = 0;        // folders listed
    std::uint64_t FoldersUnreadable = 0;  // folders that could not be opened or listed
    std::uint64_t FilesTooLarge = 0;      // files over LargestFileSearched not searched for content
    bool Finished = false;                // the whole tree was searched
    bool Stopped = false;                 // stopped before the end
    double Seconds = 0;                   // since the start; until the end once over
};

struct TSearchState;

// One search at a time; GUI thread (or any one thread). Every call returns at once.
class TFileSearch {
public:
    TFileSearch() = default;
    ~TFileSearch();
    TFileSearch(const TFileSearch&) = delete;
    TFileSearch& operator=(const TFileSearch&) = delete;

    // Stops the search running, if any (its results are dropped), and starts this one. ready (when
    // given) runs on the GUI thread, while receiver lives (null: always), when results are waiting
    // to be taken and when the search has finished; it runs once for any number of batches
    // handed over before it, and never after Stop or the next Start.
    void Start(const TSearchQuery& query, QObject* receiver = nullptr,
               std::function<void()> ready = {});
    // Stops the search: the workers end at their next look at the flag (a worker stuck in the
    // kernel ends when its call returns), and nothing more is handed over.
    void Stop();

    bool IsRunning() const;
    TSearchProgress Progress() const;
    // The batches handed over since the last call.
    std::vector<TSearchBatch> Take();

    // Where the current search keeps its results' names and folders; they live as long as
    // anyone holds them (also after the next Start).
    std::shared_ptr<TNameArena> Arena() const;
    std::shared_ptr<const TSearchFolders> Folders() const;

private:
    std::shared_ptr<TSearchState> State;
};
