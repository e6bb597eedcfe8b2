/*
 * Drives a QTimer that runs only while enabled, with a positive interval and a handler set; each
 * tick calls the handler inside the application's guard. OnTimer must be set before Enabled or
 * Interval changes, since only those two setters start the timer.
 */
#include "Timer.h"

#include "Application.h"

TTimer::TTimer(QObject* owner, const QString& name, int interval)
    : QObject(owner), IntervalMs(interval) {
    setObjectName(name);
    Timer.setTimerType(Qt::PreciseTimer);
    connect(&Timer, &QTimer::timeout, this, &TTimer::Tick);
}

void TTimer::SetEnabled(bool value) {
    if (value == IsEnabled)
        return;
    IsEnabled = value;
    UpdateTimer();
}

void TTimer::SetInterval(int ms) {
    if (ms == IntervalMs)
        return;
    IntervalMs = ms;
    UpdateTimer();
}

void TTimer::UpdateTimer() {
    // Stopping first makes every change begin a fresh interval rather than continue the old one.
    Timer.stop();
    if (IsEnabled && IntervalMs > 0 && OnTimer)
        Timer.start(IntervalMs);
}

void TTimer::Tick() {
    // A tick that arrives once the timer is disabled is ignored.
    if (!IsEnabled)
        return;
    Application().Guard([this] {
        if (OnTimer)
            OnTimer(this);
    });
}
