#pragma once
// Tells the views that the mount table changed: a volume was mounted or unmounted. The kernel
// marks /proc/self/mountinfo with an exceptional condition (POLLPRI) on every change; the monitor
// waits for it on the GUI thread's event loop, so it costs nothing between changes.
#include <QObject>

class QSocketNotifier;

class TMountMonitor : public QObject {
    Q_OBJECT
public:
    // The one monitor, made on first use (GUI thread) and owned by the application object.
    static TMountMonitor& Instance();
    ~TMountMonitor() override;
    // Announces a change that the kernel does not report, such as a stand-in mount table set
    // with SetMountTableSource.
    void NotifyChanged();

Q_SIGNALS:
    void Changed();

private:
    TMountMonitor();
    int Fd = -1;
    QSocketNotifier* Notifier = nullptr;
};
