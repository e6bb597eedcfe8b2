#pragma once
// A timer with the semantics the program relies on: switching Enabled on starts a fresh interval,
// setting the value it already has changes nothing; Tag is free for the owner's use. Ticks run in
// the application's guard.
#include <QObject>
#include <QTimer>
#include <functional>

class TTimer : public QObject {
    Q_OBJECT
public:
    explicit TTimer(QObject* owner, const QString& name, int interval);

    bool Enabled() const { return IsEnabled; }
    void SetEnabled(bool value);
    int Interval() const { return IntervalMs; }
    void SetInterval(int ms);
    int Tag = 0;
    std::function<void(QObject*)> OnTimer;

private:
    void Tick();
    void UpdateTimer();
    QTimer Timer;
    bool IsEnabled = false;
    int IntervalMs;
};
