/*
 * Keeps one process per settings file as the keeper that may save it. The lock is an exclusive
 * flock on a small file in the user's runtime folder. That file is named from a hash of the
 * settings path, so every process naming the same settings path meets the same lock file. The
 * descriptor stays open for the object's lifetime, and closing it in the destructor releases the
 * lock.
 */
#include "settings/text/SettingsLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#include <QCryptographicHash>
#include <QFile>
#include <QStandardPaths>
#include <cerrno>

QString TSettingsLock::LockPathFor(const QString& settingsPath) {
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty())
        return QString();
    // SHA-256 of the encoded path, cut to its first 32 hex digits (128 bits). This gives a
    // fixed-length file name for any settings path.
    const QByteArray key =
        QCryptographicHash::hash(QFile::encodeName(settingsPath), QCryptographicHash::Sha256)
            .toHex()
            .left(32);
    return folder + QStringLiteral("/gridfold-settings-") + QString::fromLatin1(key) +
           QStringLiteral(".lock");
}

TSettingsLock::TSettingsLock(const QString& settingsPath) {
    const QString path = LockPathFor(settingsPath);
    // With no runtime folder, nothing is opened and Holds keeps its default true.
    if (path.isEmpty())
        return;
    // O_CLOEXEC keeps the descriptor out of programs this process starts. Otherwise a launched
    // child would keep holding the lock after this process ends.
    Fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (Fd < 0)
        return;
    // The lock goes with the process, however it ends: no stale lock is ever left behind.
    int result;
    // LOCK_NB makes a second process learn at once that the lock is taken, instead of waiting. A
    // call cut short by a signal is retried.
    do result = ::flock(Fd, LOCK_EX | LOCK_NB);
    while (result != 0 && errno == EINTR);
    // Holds turns false only when the lock is already held elsewhere. If the open fails, or flock
    // fails with any other error, the process stays keeper.
    if (result != 0 && errno == EWOULDBLOCK)
        Holds = false;
}

TSettingsLock::~TSettingsLock() {
    if (Fd >= 0)
        ::close(Fd);
}
