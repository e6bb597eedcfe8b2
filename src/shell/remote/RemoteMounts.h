#pragma once
// The places on other machines that are mounted now, as GIO's volume monitor reports them, for
// the Computer folder. The monitor lives on the GUI thread; readers on workers take a copy.
#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>

struct TRemoteMountEntry {
    QByteArray Root;      // the root of the place's identifier ("sftp://user@host:22/")
    QByteArray Location;  // the mount's own root, which Unmount names ("smb://nas/share")
    QString Name;         // as the desktop names the mount
};

class TRemoteMounts : public QObject {
    Q_OBJECT
public:
    // GUI thread: made on first use, following the volume monitor from then on.
    static TRemoteMounts& Instance();
    // Any thread: the mounts as last seen (none before Instance was first made).
    static QList<TRemoteMountEntry> Current();

Q_SIGNALS:
    // A place was mounted or unmounted.
    void Changed();

private:
    TRemoteMounts();
    void Refresh();
};
