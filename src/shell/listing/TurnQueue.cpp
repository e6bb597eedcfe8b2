#include "TurnQueue.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTimer>
#include <deque>

namespace {
// Owned by the application, so that jobs still waiting go with it, as queued calls do.
class TTurnQueue : public QObject {
public:
    explicit TTurnQueue(QObject* parent) : QObject(parent), Timer(this) {
        Timer.setSingleShot(true);
        Timer.setInterval(0);
        connect(&Timer, &QTimer::timeout, this, &TTurnQueue::RunOne);
    }
    void Post(std::function<void()> job) {
        Jobs.push_back(std::move(job));
        if (!Timer.isActive())
            Timer.start();
    }

private:
    void RunOne() {
        if (Jobs.empty())
            return;
        // Taken off first: the job may post another. The next job is timed after this one ran,
        // so that what this one started (a zero timer, a queued call) comes before it.
        std::function<void()> job = std::move(Jobs.front());
        Jobs.pop_front();
        struct TNext {
            TTurnQueue* Queue;
            ~TNext() {
                if (!Queue->Jobs.empty() && !Queue->Timer.isActive())
                    Queue->Timer.start();
            }
        } next{this};
        job();
    }
    QTimer Timer;
    std::deque<std::function<void()>> Jobs;
};

QPointer<TTurnQueue>& Queue() {
    static QPointer<TTurnQueue> queue;
    return queue;
}
}  // namespace

void RunOnLaterTurn(std::function<void()> job) {
    QPointer<TTurnQueue>& queue = Queue();
    if (!queue)
        queue = new TTurnQueue(QCoreApplication::instance());
    queue->Post(std::move(job));
}
