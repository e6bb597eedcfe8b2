#pragma once
// Runs the event loop until a condition holds or the time is up. Unlike Qt Test's QTRY_*
// macros, whose failures GoogleTest never hears of, the answer goes into a gtest assertion:
// ASSERT_TRUE(WaitFor([&] { return …; })).
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>
#include <functional>

inline bool WaitFor(const std::function<bool()>& condition, int timeoutMs = 10000) {
    QDeadlineTimer deadline(timeoutMs);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QThread::msleep(1);
    }
    return true;
}
