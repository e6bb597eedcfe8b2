#include "PasswordQuestion.h"

#include <QMetaObject>
#include <chrono>

namespace {
// How often a waiting worker looks at the operation's cancel flag: the flag has no condition of
// its own to wake it, and a Cancel should end the wait without a noticeable pause.
constexpr std::chrono::milliseconds CancelPoll{50};
}  // namespace

TPasswordQuestion::TPasswordQuestion(QObject* parent) : QObject(parent) {}

std::optional<QByteArray> TPasswordQuestion::Ask(const QByteArray& archive, bool rejected,
                                                 const std::atomic<bool>& cancel) {
    std::unique_lock lock(Mutex);
    Waiting = true;
    Answered = false;
    Reply.reset();
    // Queued: the question is asked by the GUI thread's loop; the operation that owns this object
    // joins the worker before it goes, so the call never outlives it.
    QMetaObject::invokeMethod(
        this, [this, archive, rejected] { Q_EMIT Asked(archive, rejected); }, Qt::QueuedConnection);
    while (!Answered && !cancel.load()) Ready.wait_for(lock, CancelPoll);
    Waiting = false;
    if (!Answered || cancel.load())
        return std::nullopt;
    return Reply;
}

void TPasswordQuestion::Answer(const std::optional<QByteArray>& password) {
    {
        std::lock_guard lock(Mutex);
        if (!Waiting)
            return;
        Reply = password;
        Answered = true;
    }
    Ready.notify_all();
}
