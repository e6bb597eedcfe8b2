#pragma once
// A folder on another machine watched through GIO's monitor, where the backend has one (none of
// GVfs's sftp, smb, ftp and dav backends does today; there the folder is read again on F5 and
// after the program's own operations). The monitor is asked for on a worker: asking waits on
// the server. Changes that come in a burst are told once.
#include <QByteArray>
#include <QObject>
#include <QTimer>
#include <memory>

#include "toolkit/base/BackgroundWork.h"

class TRemoteWatch : public QObject {
    Q_OBJECT
public:
    // Changes within this time of the first are told together.
    static constexpr int SettleMs = 250;

    TRemoteWatch(const QByteArray& uri, QObject* parent);
    ~TRemoteWatch() override;
    // The backend watches the folder (known once the worker's answer came).
    bool Watching() const { return bool(Monitor); }

Q_SIGNALS:
    void Changed();
    // The worker's answer came, watching or not.
    void Answered();

private:
    std::shared_ptr<void> Monitor;  // the GFileMonitor, released with the watch
    TWorkSlot Asking;
    QTimer Settle;
};
