#pragma once
// The password an operation's worker needs for an encrypted archive: asked on the GUI thread,
// answered whenever the user does. The worker waits on a condition of its own, never on the GUI
// thread, and stops waiting when the operation is cancelled.
#include <QByteArray>
#include <QObject>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>

class TPasswordQuestion : public QObject {
    Q_OBJECT
public:
    explicit TPasswordQuestion(QObject* parent = nullptr);

    // Worker thread: asks for the password of archive (rejected: the last one given did not open
    // it) and waits for the answer; nothing when the user declined or cancel was set.
    std::optional<QByteArray> Ask(const QByteArray& archive, bool rejected,
                                  const std::atomic<bool>& cancel);
    // GUI thread: answers the last Asked; nothing declines.
    void Answer(const std::optional<QByteArray>& password);

Q_SIGNALS:
    void Asked(const QByteArray& archive, bool rejected);

private:
    std::mutex Mutex;
    std::condition_variable Ready;
    bool Waiting = false;
    bool Answered = false;
    std::optional<QByteArray> Reply;
};
