#pragma once
// Real servers for tests of remote places, started by the test on a free port of 127.0.0.1 and
// killed with it: OpenSSH's sshd (as the user running the test, with a host key of its own and
// a client key handed to the session's ssh-agent) and an FTP server with a user and password
// (pyftpdlib). GVfs reaches them from the test's private session (support/PrivateSession.h).
#include <sys/types.h>
#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

#include "shell/items/RemoteUri.h"

class TTestServer {
public:
    virtual ~TTestServer();
    // The local folder the server shows; tests put their files there.
    QString DataPath() const { return Data; }
    int Port() const { return ServerPort; }
    // The server and every session it serves die at once (a crash, a pulled cable).
    void Kill();
    // The server and its sessions stop answering (SIGSTOP), as a hung machine does, and go on.
    void Pause();
    void Resume();
    bool Running() const { return Pid > 0; }

protected:
    bool Spawn(const QList<QByteArray>& args, const QString& logName);
    QTemporaryDir Dir;
    QString Data;
    int ServerPort = 0;
    pid_t Pid = -1;
};

class TSftpServer : public TTestServer {
public:
    // What this machine lacks to run one (a program, the private session); empty when nothing.
    static QString Missing();
    // Starts sshd. trusted: the host key is known to ssh already, so no host-key question
    // comes; otherwise the first mount asks it.
    bool Start(bool trusted, QString* why);
    // "sftp://user@127.0.0.1:port" and the data folder's path, then relative's names.
    TRemoteUri Place(const QByteArray& relative = QByteArray()) const;
    // The host key's fingerprint as ssh shows it ("SHA256:…").
    QString Fingerprint() const { return HostFingerprint; }

private:
    QString HostFingerprint;
};

class TFtpServer : public TTestServer {
public:
    static QString Missing();
    // Starts the server with one account; its home is the data folder.
    bool Start(const QByteArray& user, const QByteArray& password, QString* why);
    // "ftp://user@127.0.0.1:port/" (no user when withUser is false), then relative's names.
    TRemoteUri Place(const QByteArray& relative = QByteArray(), bool withUser = true) const;

private:
    QByteArray User;
};
