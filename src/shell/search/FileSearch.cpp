#include "FileSearch.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <QElapsedTimer>
#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include "shell/items/CollationKey.h"
#include "shell/items/FileSystemCalls.h"
#include "shell/items/MimeTable.h"
#include "shell/listing/FolderReader.h"
#include "shell/search/ContentSearch.h"
#include "shell/search/NamePattern.h"
#include "toolkit/base/BackgroundWork.h"

namespace {
// Results are handed over in batches of up to this many, so that the caller's share of the
// memory grows in steps of a megabyte and no vector is copied whole as it grows.
constexpr std::size_t MaxBatchSize = 16384;
// A batch that was taken with more unused room than 1/8 of its size gives the room back.
constexpr std::size_t BatchSlackDivisor = 8;
constexpr std::size_t DirentBufferSize = 64 * 1024;
// However many cores there are, a hung folder holds up one worker and the others go on.
constexpr unsigned MinWorkers = 2;
constexpr unsigned MaxWorkers = 8;

// A folder waiting to be read, and the chain to the folder searched for the results in it.
struct TFolderTask {
    std::shared_ptr<TFolderTask> Parent;
    QByteArray Path;
    qsizetype NameOffset = 0;  // the folder's own name starts here in Path
    // Its index in the folder table, once a result lies in it or below; -1 before.
    std::atomic<std::int64_t> Index{-1};
};

bool IsSystemFolder(QByteArrayView path) {
    if (path == "/proc" || path == "/sys" || path == "/dev")
        return true;
    // The desktop's remote mounts: /run/user/<uid>/gvfs.
    constexpr QByteArrayView head("/run/user/");
    constexpr QByteArrayView tail("/gvfs");
    if (!path.startsWith(head) || !path.endsWith(tail) || path.size() <= head.size() + tail.size())
        return false;
    return !path.sliced(head.size(), path.size() - head.size() - tail.size()).contains('/');
}

QByteArray ChildPath(const QByteArray& folder, QByteArrayView name) {
    QByteArray path;
    path.reserve(folder.size() + name.size() + 1);
    path += folder;
    if (!folder.endsWith('/'))
        path += '/';
    path += name;
    return path;
}

// What one worker keeps for itself, so that workers share no lock per item.
struct TWorker {
    TNameFolder Folder;
    TCollationKeyMaker Keys;
    TMimeTyper Typer;
    TNameArena::TCursor Cursor;
    TContentBuffers Content;
    std::vector<char> Dirents = std::vector<char>(DirentBufferSize);
    TSearchBatch Batch;  // results of the block of names being read
    char KeyBuffer[4096];
};
}  // namespace

struct TSearchState {
    TSearchQuery Query;
    TNamePattern Pattern;
    TContentNeedle Needle;
    std::shared_ptr<TNameArena> Arena;
    std::shared_ptr<TSearchFolders> Folders;
    std::function<void()> Ready;
    QElapsedTimer Clock;

    // The folders waiting to be read, last in first out (the walk stays deep and the list
    // short); Outstanding counts those waiting and those being read.
    std::mutex QueueLock;
    std::condition_variable QueueReady;
    std::vector<std::shared_ptr<TFolderTask>> Queue;
    std::size_t Outstanding = 0;
    unsigned WorkersLeft = 0;
    // The folder searched's device, set by the read of that folder before any other starts.
    unsigned RootMajor = 0;
    unsigned RootMinor = 0;

    std::mutex IndexLock;  // adding a result's folders to the table

    std::mutex ResultLock;
    std::vector<TSearchBatch> Pending;
    std::atomic<bool> ReadyPosted{false};

    std::atomic<std::uint64_t> Found{0};
    std::atomic<std::uint64_t> FoldersRead{0};
    std::atomic<std::uint64_t> Unreadable{0};
    std::atomic<std::uint64_t> TooLarge{0};
    std::atomic<bool> Finished{false};
    std::atomic<bool> Stopped{false};
    std::atomic<qint64> EndNs{-1};
    TWorkJob Job;  // GUI thread only

    void PostReady(const TWorkJob& job, const std::shared_ptr<TSearchState>& self) {
        if (!Ready || ReadyPosted.exchange(true))
            return;
        job.Deliver([self] {
            self->ReadyPosted = false;
            self->Ready();
        });
    }

    std::uint32_t FolderIndex(TFolderTask& task) {
        const std::int64_t known = task.Index.load(std::memory_order_acquire);
        if (known >= 0)
            return std::uint32_t(known);
        std::lock_guard lock(IndexLock);
        return FolderIndexLocked(task);
    }

    std::uint32_t FolderIndexLocked(TFolderTask& task) {
        const std::int64_t known = task.Index.load(std::memory_order_acquire);
        if (known >= 0)
            return std::uint32_t(known);
        const std::uint32_t parent = FolderIndexLocked(*task.Parent);
        const std::uint32_t index =
            Folders->Add(parent, QByteArrayView(task.Path).sliced(task.NameOffset));
        task.Index.store(index, std::memory_order_release);
        return index;
    }

    // Hands the worker's results over. Called after each block of a folder's names, so that a
    // worker that then hangs in the kernel holds back nothing it found.
    void Publish(TWorker& w, const TWorkJob& job, const std::shared_ptr<TSearchState>& self) {
        const std::size_t n = w.Batch.Nodes.size();
        if (n == 0 || job.StopRequested())
            return;
        {
            std::lock_guard lock(ResultLock);
            if (Pending.empty() || Pending.back().Nodes.size() >= MaxBatchSize)
                Pending.emplace_back();
            TSearchBatch& to = Pending.back();
            to.Nodes.insert(to.Nodes.end(), w.Batch.Nodes.begin(), w.Batch.Nodes.end());
            to.Folders.insert(to.Folders.end(), w.Batch.Folders.begin(), w.Batch.Folders.end());
            Found += n;
        }
        w.Batch.Nodes.clear();
        w.Batch.Folders.clear();
        PostReady(job, self);
    }

    // Whether the regular file name in dirfd holds the text.
    bool ContentMatches(int dirfd, const char* name, TWorker& w, const TWorkJob& job) {
        const int fd =
            ::openat(dirfd, name, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK);
        if (fd < 0)
            return false;
        struct stat st;
        bool found = false;
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
            if (st.st_size > LargestFileSearched)
                ++TooLarge;
            else
                found = Needle.Search(fd, st.st_size, w.Content, job.StopFlag()) ==
                        TContentAnswer::Found;
        }
        ::close(fd);
        return found;
    }

    // Makes the listed item of a result; false when it is gone.
    bool AddResult(TFolderTask& task, int dirfd, QByteArrayView name, bool hidden, TWorker& w) {
        TVirtualNode node;
        // The name is a view into the folder's read buffer, ending in its NUL.
        if (!ExamineNode(dirfd, name.data(), name, DT_UNKNOWN, w.Typer, node))
            return false;
        if (hidden)
            node.Flags |= TVirtualNode::nfHidden;
        int keyLen = w.Keys.MakeKey(name, w.KeyBuffer, int(sizeof w.KeyBuffer));
        keyLen = std::min(keyLen, int(sizeof w.KeyBuffer));
        char* data = Arena->Allocate(w.Cursor, int(name.size()) + keyLen);
        std::memcpy(data, name.data(), std::size_t(name.size()));
        std::memcpy(data + name.size(), w.KeyBuffer, std::size_t(keyLen));
        node.NameData = data;
        node.NameLength = quint16(name.size());
        node.KeyLength = quint16(keyLen);
        w.Batch.Nodes.push_back(node);
        w.Batch.Folders.push_back(FolderIndex(task));
        return true;
    }

    void Push(std::vector<std::shared_ptr<TFolderTask>>& found) {
        if (found.empty())
            return;
        std::lock_guard lock(QueueLock);
        Outstanding += found.size();
        for (std::shared_ptr<TFolderTask>& task : found) Queue.push_back(std::move(task));
        found.clear();
        QueueReady.notify_all();
    }

    void ReadFolder(const std::shared_ptr<TFolderTask>& task, TWorker& w, const TWorkJob& job,
                    const std::shared_ptr<TSearchState>& self);
    void Work(const TWorkJob& job, const std::shared_ptr<TSearchState>& self);
};

void TSearchState::ReadFolder(const std::shared_ptr<TFolderTask>& task, TWorker& w,
                              const TWorkJob& job, const std::shared_ptr<TSearchState>& self) {
    // The folder searched may be reached through a link; a link met below it is not entered.
    const int fd =
        FileSystemCalls().OpenFolder(task->Path.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC |
                                                                 (task->Parent ? O_NOFOLLOW : 0));
    if (fd < 0) {
        // A folder below gone or replaced since it was listed is no failure to report.
        if (!task->Parent || (errno != ENOENT && errno != ENOTDIR && errno != ELOOP))
            ++Unreadable;
        return;
    }
    if (!task->Parent) {
        struct stat st;
        if (::fstat(fd, &st) == 0) {
            RootMajor = major(st.st_dev);
            RootMinor = minor(st.st_dev);
        }
    }
    ++FoldersRead;
    const bool showHidden = Query.ShowHidden;
    const std::shared_ptr<const THiddenNames> hiddenList =
        showHidden ? nullptr : ReadHiddenList(fd);
    std::vector<std::shared_ptr<TFolderTask>> found;
    for (;;) {
        if (job.StopRequested())
            break;
        const ssize_t n = ::getdents64(fd, w.Dirents.data(), w.Dirents.size());
        if (n <= 0) {
            if (n < 0)
                ++Unreadable;
            break;
        }
        for (ssize_t pos = 0; pos < n;) {
            const auto* d = reinterpret_cast<const struct dirent64*>(w.Dirents.data() + pos);
            pos += d->d_reclen;
            const char* name = d->d_name;
            if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0)))
                continue;
            const QByteArrayView raw(name, qsizetype(std::strlen(name)));
            const bool hidden =
                name[0] == '.' || (hiddenList && hiddenList->contains(raw.toByteArray()));
            if (hidden && !showHidden)
                continue;
            unsigned char type = d->d_type;
            if (type == DT_UNKNOWN) {
                struct statx stx;
                if (FileSystemCalls().Statx(fd, name, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT,
                                            STATX_TYPE, &stx) == 0)
                    type = S_ISDIR(stx.stx_mode) ? DT_DIR : S_ISREG(stx.stx_mode) ? DT_REG : 0;
            }
            if (type == DT_DIR) {
                QByteArray path = ChildPath(task->Path, raw);
                bool enter = !IsSystemFolder(path);
                if (enter && Query.StayOnFileSystem) {
                    struct statx stx;
                    enter =
                        FileSystemCalls().Statx(
                            fd, name, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT | AT_STATX_DONT_SYNC,
                            STATX_TYPE, &stx) == 0 &&
                        stx.stx_dev_major == RootMajor && stx.stx_dev_minor == RootMinor;
                }
                if (enter) {
                    auto sub = std::make_shared<TFolderTask>();
                    sub->Parent = task;
                    sub->NameOffset = path.size() - raw.size();
                    sub->Path = std::move(path);
                    found.push_back(std::move(sub));
                }
            }
            if (!Pattern.Matches(raw, w.Folder))
                continue;
            if (!Needle.IsEmpty() && (type != DT_REG || !ContentMatches(fd, name, w, job)))
                continue;
            if (job.StopRequested())
                break;
            AddResult(*task, fd, raw, hidden, w);
        }
        Push(found);
        Publish(w, job, self);
    }
    ::close(fd);
}

void TSearchState::Work(const TWorkJob& job, const std::shared_ptr<TSearchState>& self) {
    TWorker w;
    for (;;) {
        std::shared_ptr<TFolderTask> task;
        {
            std::unique_lock lock(QueueLock);
            QueueReady.wait(
                lock, [&] { return !Queue.empty() || Outstanding == 0 || job.StopRequested(); });
            if (Queue.empty() || job.StopRequested())
                break;
            task = std::move(Queue.back());
            Queue.pop_back();
        }
        ReadFolder(task, w, job, self);
        task.reset();
        std::lock_guard lock(QueueLock);
        if (--Outstanding == 0)
            QueueReady.notify_all();
    }
    bool last = false;
    {
        std::lock_guard lock(QueueLock);
        last = --WorkersLeft == 0;
    }
    if (!last)
        return;
    if (!job.StopRequested()) {
        EndNs = Clock.nsecsElapsed();
        Finished = true;
    }
    PostReady(job, self);
}

TFileSearch::~TFileSearch() {
    Stop();
}

void TFileSearch::Start(const TSearchQuery& query, QObject* receiver, std::function<void()> ready) {
    Stop();
    auto state = std::make_shared<TSearchState>();
    state->Query = query;
    QByteArray root = query.Root;
    while (root.size() > 1 && root.endsWith('/')) root.chop(1);
    state->Query.Root = root;
    {
        TNameFolder folder;
        state->Pattern = TNamePattern(query.Name, folder);
    }
    state->Needle = TContentNeedle(query.Containing);
    state->Arena = std::make_shared<TNameArena>();
    state->Folders = std::make_shared<TSearchFolders>(root, state->Arena);
    state->Ready = std::move(ready);
    auto rootTask = std::make_shared<TFolderTask>();
    rootTask->Path = root;
    rootTask->NameOffset = root.size();
    rootTask->Index = TSearchFolders::RootIndex;
    state->Queue.push_back(std::move(rootTask));
    state->Outstanding = 1;
    const unsigned workers =
        std::clamp(std::thread::hardware_concurrency(), MinWorkers, MaxWorkers);
    state->WorkersLeft = workers;
    state->Clock.start();
    State = state;
    state->Job = StartWork(receiver, [state, workers](const TWorkJob& job) {
        for (unsigned i = 1; i < workers; ++i)
            StartJobThread(job, [state](const TWorkJob& helper) { state->Work(helper, state); });
        state->Work(job, state);
    });
}

void TFileSearch::Stop() {
    if (!State)
        return;
    State->Job.Stop();
    if (!State->Finished && !State->Stopped.exchange(true)) {
        qint64 expected = -1;
        State->EndNs.compare_exchange_strong(expected, State->Clock.nsecsElapsed());
    }
    // Wakes workers waiting for a folder; they hold this lock only to take or add one.
    std::lock_guard lock(State->QueueLock);
    State->QueueReady.notify_all();
}

bool TFileSearch::IsRunning() const {
    return State && !State->Finished && !State->Stopped;
}

TSearchProgress TFileSearch::Progress() const {
    TSearchProgress p;
    if (!State)
        return p;
    p.Found = State->Found;
    p.FoldersRead = State->FoldersRead;
    p.FoldersUnreadable = State->Unreadable;
    p.FilesTooLarge = State->TooLarge;
    p.Finished = State->Finished;
    p.Stopped = State->Stopped;
    const qint64 end = State->EndNs;
    p.Seconds = double(end >= 0 ? end : State->Clock.nsecsElapsed()) / 1e9;
    return p;
}

std::vector<TSearchBatch> TFileSearch::Take() {
    std::vector<TSearchBatch> out;
    if (!State)
        return out;
    {
        std::lock_guard lock(State->ResultLock);
        out.swap(State->Pending);
    }
    for (TSearchBatch& batch : out) {
        const std::size_t n = batch.Nodes.size();
        if (batch.Nodes.capacity() - n > n / BatchSlackDivisor) {
            batch.Nodes.shrink_to_fit();
            batch.Folders.shrink_to_fit();
        }
    }
    return out;
}

std::shared_ptr<TNameArena> TFileSearch::Arena() const {
    return State ? State->Arena : nullptr;
}

std::shared_ptr<const TSearchFolders> TFileSearch::Folders() const {
    return State ? State->Folders : nullptr;
}
