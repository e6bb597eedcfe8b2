#include "MountMonitor.h"

#include <fcntl.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QPointer>
#include <QSocketNotifier>

TMountMonitor& TMountMonitor::Instance() {
    static QPointer<TMountMonitor> instance;
    if (!instance)
        instance = new TMountMonitor;
    return *instance;
}

TMountMonitor::TMountMonitor() : QObject(QCoreApplication::instance()) {
    Fd = ::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
    if (Fd < 0)
        return;  // no /proc: changes go unnoticed, listings still read the table
    // The condition is cleared by the poll that reports it: nothing needs to be read.
    Notifier = new QSocketNotifier(Fd, QSocketNotifier::Exception, this);
    connect(Notifier, &QSocketNotifier::activated, this, &TMountMonitor::Changed);
}

TMountMonitor::~TMountMonitor() {
    delete Notifier;
    if (Fd >= 0)
        ::close(Fd);
}

void TMountMonitor::NotifyChanged() {
    Q_EMIT Changed();
}
