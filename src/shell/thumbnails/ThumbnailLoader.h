#pragma once
// Thumbnails for a pane, made on worker threads, delivered to the GUI thread.
//
// Owned by a GUI-thread object (the pane). Request() queues a file; the highest priority is made
// first (equal priorities in request order), so a pane gives its visible items a higher priority
// or calls Reprioritise() after scrolling. Workers answer with a QImage only; the receiving slot
// turns it into a QPixmap. A cancelled request never answers, even when its worker was already
// busy with it; the answer of a request made again after Cancel is the new one's.
#include "shell/thumbnails/ThumbnailCache.h"

#include <QByteArray>
#include <QHash>
#include <QImage>
#include <QList>
#include <QObject>

#include <memory>
#include <thread>
#include <vector>

class TThumbnailLoader : public QObject {
    Q_OBJECT
public:
    // Priority Reprioritise() gives to visible items; Request() callers may use any int.
    static constexpr int VisiblePriority = 100;
    static constexpr int BackgroundPriority = 0;

    // workerCount 0: one per processor core.
    explicit TThumbnailLoader(QObject* parent = nullptr, int workerCount = 0);
    ~TThumbnailLoader() override;

    // Queues the file (an absolute path, raw bytes), or changes the priority of a queued one.
    void Request(const QByteArray& path, TThumbnailSize size, int priority = BackgroundPriority);
    // After a scroll: these (in order) become VisiblePriority, every other queued one Background.
    void Reprioritise(const QList<QByteArray>& visiblePaths, TThumbnailSize size);
    void Cancel(const QByteArray& path, TThumbnailSize size);
    // The pane moved on: forget everything outstanding.
    void CancelAll();
    // Requests not yet answered (queued or being made).
    int OutstandingCount() const { return int(Outstanding.size()); }

Q_SIGNALS:
    // size is a TThumbnailSize; a null image means no thumbnail: show the type icon.
    void ThumbnailReady(const QByteArray& path, int size, const QImage& image);

private:
    struct TState;
    void Deliver(const QByteArray& key, quint64 generation, const QImage& image);
    static QByteArray KeyOf(const QByteArray& path, TThumbnailSize size);
    static void Work(const std::shared_ptr<TState>& state);

    std::shared_ptr<TState> State;
    std::vector<std::thread> Workers;
    QHash<QByteArray, quint64> Outstanding;  // key -> generation of the request that counts
    quint64 NextGeneration = 1;
};
