#pragma once
// Follows every trash for a trash listing: the "files" and "info" folders of the home trash and
// of the volumes' trashes, and the places where a trash not there yet would appear (the data
// folder that holds the home trash, the tops of the volumes). A burst of changes is reported once,
// after the change notifier's refresh period, as the panes' own folders are.
#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QTimer>
#include <memory>

class QSocketNotifier;

class TTrashWatch : public QObject {
    Q_OBJECT
public:
    explicit TTrashWatch(QObject* parent = nullptr);
    ~TTrashWatch() override;
    // The folders watched now (for tests).
    QList<QByteArray> WatchedFolders() const { return WatchOfFolder.keys(); }

Q_SIGNALS:
    // Something in a trash changed, or a trash came or went.
    void Changed();

private:
    // The entry names that matter in a watched folder; none: every entry (a "files" or "info"
    // folder).
    using TNames = QSet<QByteArray>;
    struct TFd;
    struct TLook;
    // Looks for the trashes on a worker (a volume may be slow to answer), then takes the new
    // watches on the GUI thread.
    void Rewatch();
    void TakeLook(const TLook& look);
    void ReadEvents();
    void Touched();

    std::shared_ptr<TFd> Fd;
    bool Looking = false;
    bool LookAgain = false;
    QSocketNotifier* Notifier = nullptr;
    QTimer Delay;
    QHash<QByteArray, int> WatchOfFolder;
    QHash<int, QByteArray> FolderOfWatch;
    QHash<int, TNames> NamesOfWatch;
};
