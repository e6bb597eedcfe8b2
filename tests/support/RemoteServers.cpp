/*
 * Starts real sshd and pyftpdlib servers as child processes on a loopback port, each in a
 * temporary folder of its own. Spawn forks a server with its output in a log file; Kill, Pause and
 * Resume signal the whole process tree found through /proc, and the destructor kills it and
 * removes the folder. TSftpServer::Start makes a host key, a client key held by one ssh-agent for
 * the whole program, the sshd configuration and, once sshd listens, known_hosts and an ssh wrapper
 * in the session's bin folder. Port and Place are meaningful only after Start succeeded.
 */
#include "support/RemoteServers.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QThread>
#include <cstdlib>
#include <vector>

#include "support/PrivateSession.h"

namespace {
// Bounds each wait here: a program run to its end, the agent's socket showing up, a server
// starting to accept.
constexpr int StartWaitMs = 15000;
constexpr char Sshd[] = "/usr/sbin/sshd";
// Debian's own interpreter: pyftpdlib is a Debian package, which an interpreter of another
// installation earlier in PATH does not see.
constexpr char Python[] = "/usr/bin/python3";

bool Executable(const QByteArray& path) {
    return ::access(path.constData(), X_OK) == 0;
}

// Answers the first executable match in PATH, skipping empty entries; empty when there is none.
QByteArray FindProgram(const char* name) {
    for (const QByteArray& dir : qgetenv("PATH").split(':'))
        if (!dir.isEmpty() && Executable(dir + '/' + name))
            return dir + '/' + name;
    return QByteArray();
}

// The machine's ssh, not the session's own in front of it.
QByteArray FindProgramOutsideBin() {
    // The session's bin folder is skipped so the wrapper never calls itself; with no match the
    // bare name is left to the shell's own lookup.
    for (const QByteArray& dir : qgetenv("PATH").split(':'))
        if (!dir.isEmpty() && dir != PrivateBinFolder() && Executable(dir + "/ssh"))
            return dir + "/ssh";
    return QByteArrayLiteral("ssh");
}

bool GvfsBackend(const char* name) {
    for (const char* dir : {"/usr/libexec", "/usr/lib/gvfs", "/usr/libexec/gvfs"})
        if (Executable(QByteArray(dir) + '/' + name))
            return true;
    return false;
}

// Answers the first lack in this order: the private session, gvfsd, then the backend; empty when
// all are there.
QString MissingCommon(const char* backend) {
    if (!InPrivateSession())
        return QStringLiteral("no private session bus (dbus-run-session)");
    if (!GvfsBackend("gvfsd"))
        return QStringLiteral("gvfsd (gvfs-daemons)");
    if (!GvfsBackend(backend))
        return QStringLiteral("%1 (gvfs-backends)").arg(QLatin1String(backend));
    return QString();
}

// Binding port 0 makes the kernel pick a free loopback port, read back with getsockname; answers 0
// when binding fails. The socket closes before the server binds, so each Start tries up to five
// ports.
int FreePort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    ::close(fd);
    return port;
}

// True only when a TCP connection to the loopback port succeeds; that connection is closed at
// once.
bool Accepts(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(quint16(port));
    const bool connected =
        ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return connected;
}

// Runs a program to its end; answers its standard output, or nothing when it failed.
std::optional<QByteArray> Run(const QString& program, const QStringList& args) {
    QProcess process;
    process.start(program, args);
    // A timeout, a crash, a non-zero exit or a program that never started all give nullopt.
    if (!process.waitForFinished(StartWaitMs) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0)
        return std::nullopt;
    return process.readAllStandardOutput();
}

// Every process below pid, by their parents in /proc.
std::vector<pid_t> Descendants(pid_t root) {
    std::vector<std::pair<pid_t, pid_t>> parents;
    if (DIR* proc = ::opendir("/proc")) {
        while (dirent* entry = ::readdir(proc)) {
            const pid_t pid = pid_t(std::atoi(entry->d_name));
            if (pid <= 0)
                continue;
            QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
            if (!stat.open(QIODevice::ReadOnly))
                continue;
            const QByteArray line = stat.readAll();
            const qsizetype close = line.lastIndexOf(')');
            // After the last ')' come a space, the state and the parent pid: for "123 (a b) S 45
            // …" the fields are S, 45, … and the parent is 45.
            const QList<QByteArray> fields = line.mid(close + 2).split(' ');
            if (fields.size() > 1)
                parents.emplace_back(pid, pid_t(fields[1].toInt()));
        }
        ::closedir(proc);
    }
    std::vector<pid_t> found{root};
    // found grows while it is walked, so each pid's children are appended and walked in turn, root
    // first. The index loop stays valid across push_back, which an iterator would not.
    for (std::size_t i = 0; i < found.size(); ++i)
        for (const auto& [pid, parent] : parents)
            if (parent == found[i])
                found.push_back(pid);
    return found;
}

// -1 until the agent is forked; one agent serves every server in the program.
pid_t Agent = -1;

void EndAgent() {
    if (Agent > 0) {
        ::kill(Agent, SIGTERM);
        ::waitpid(Agent, nullptr, 0);
    }
}

void Quiet() {
    const int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, 0);
    ::dup2(null, 1);
    ::dup2(null, 2);
}

// The session's agent, started once, holding one client key; it ends with the test program
// (it is set-group-ID, so it does not die with its parent by itself).
QString ClientKeyReady(const QString& folder) {
    // Once a key was added, later calls answer the same file whatever folder they get.
    static QString key;
    if (!key.isEmpty())
        return key;
    const QByteArray socket = qgetenv("SSH_AUTH_SOCK");
    if (Agent < 0) {
        Agent = ::fork();
        // The child runs ssh-agent in the foreground (-D) on the socket SSH_AUTH_SOCK names, with
        // its output discarded.
        if (Agent == 0) {
            Quiet();
            ::execl(FindProgram("ssh-agent").constData(), "ssh-agent", "-D", "-a",
                    socket.constData(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        std::atexit(EndAgent);
        // Polls every 10 ms up to StartWaitMs; a socket that never shows makes ssh-add fail below.
        QDeadlineTimer deadline(StartWaitMs);
        while (!QFile::exists(QString::fromLocal8Bit(socket)) && !deadline.hasExpired())
            QThread::msleep(10);
    }
    const QString file = folder + QStringLiteral("/client_key");
    // An ed25519 key with an empty passphrase, then handed to the agent; on failure key stays
    // empty, so a later call tries again with the agent already running.
    if (!Run(QStringLiteral("ssh-keygen"),
             {QStringLiteral("-q"), QStringLiteral("-t"), QStringLiteral("ed25519"),
              QStringLiteral("-N"), QString(), QStringLiteral("-f"), file}) ||
        !Run(QStringLiteral("ssh-add"), {QStringLiteral("-q"), file}))
        return QString();
    key = file;
    return key;
}

QByteArray UserName() {
    const passwd* entry = ::getpwuid(::getuid());
    return entry ? QByteArray(entry->pw_name) : QByteArray();
}

// Default permissions leave the file's as created; a short write fails.
bool WriteFile(const QString& path, const QByteArray& text, QFile::Permissions permissions = {}) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(text) != text.size())
        return false;
    file.close();
    return permissions == QFile::Permissions() || file.setPermissions(permissions);
}

// chmod first, so folders a test made read-only can be emptied; errors are ignored so the walk
// goes on.
int RemoveEntry(const char* path, const struct stat*, int, struct FTW*) {
    ::chmod(path, 0700);
    ::remove(path);
    return 0;
}
}  // namespace

// The server tree is killed before the folder under it is removed.
TTestServer::~TTestServer() {
    Kill();
    // Names that are not UTF-8 are beyond QTemporaryDir's own removal.
    ::nftw(QFile::encodeName(Dir.path()).constData(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
}

// PDEATHSIG makes the server die with the test process; args[0] must be a full path, since execv
// searches no PATH. Pid is overwritten, so no server may still be running.
bool TTestServer::Spawn(const QList<QByteArray>& args, const QString& logName) {
    const QByteArray log = QFile::encodeName(Dir.filePath(logName));
    Pid = ::fork();
    if (Pid == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        const int fd = ::open(log.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (fd >= 0) {
            ::dup2(fd, 1);
            ::dup2(fd, 2);
        }
        std::vector<char*> argv;
        for (const QByteArray& arg : args) argv.push_back(const_cast<char*>(arg.constData()));
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    return Pid > 0;
}

void TTestServer::Kill() {
    if (Pid <= 0)
        return;
    // Every descendant gets SIGKILL, sessions included, but only the server itself is reaped. Pid
    // becomes -1, so Running turns false and a second Kill does nothing.
    for (const pid_t pid : Descendants(Pid)) ::kill(pid, SIGKILL);
    ::waitpid(Pid, nullptr, 0);
    Pid = -1;
}

void TTestServer::Pause() {
    // The tree is read once: processes started after Pause are not stopped.
    if (Pid > 0)
        for (const pid_t pid : Descendants(Pid)) ::kill(pid, SIGSTOP);
}

void TTestServer::Resume() {
    if (Pid > 0)
        for (const pid_t pid : Descendants(Pid)) ::kill(pid, SIGCONT);
}

QString TSftpServer::Missing() {
    for (const char* program : {"ssh", "ssh-agent", "ssh-add", "ssh-keygen"})
        if (FindProgram(program).isEmpty())
            return QStringLiteral("%1 (openssh-client)").arg(QLatin1String(program));
    if (!Executable(Sshd))
        return QStringLiteral("sshd (openssh-server)");
    return MissingCommon("gvfsd-sftp");
}

// Steps in order: data folder, fresh host key and its fingerprint, the agent's client key copied
// to authorized_keys, sshd configuration and start, then known_hosts and the ssh wrapper. Each
// failure fills why and answers false.
bool TSftpServer::Start(bool trusted, QString* why) {
    auto fail = [&](const QString& reason) {
        *why = reason;
        return false;
    };
    if (!Dir.isValid())
        return fail(QStringLiteral("no temporary folder"));
    Data = Dir.filePath(QStringLiteral("data"));
    QDir().mkpath(Data);
    const QString hostKey = Dir.filePath(QStringLiteral("host_key"));
    // A server started again makes a key of its own, as a new machine would have.
    QFile::remove(hostKey);
    QFile::remove(hostKey + QStringLiteral(".pub"));
    if (!Run(QStringLiteral("ssh-keygen"),
             {QStringLiteral("-q"), QStringLiteral("-t"), QStringLiteral("ed25519"),
              QStringLiteral("-N"), QString(), QStringLiteral("-f"), hostKey}))
        return fail(QStringLiteral("ssh-keygen made no host key"));
    const std::optional<QByteArray> listed =
        Run(QStringLiteral("ssh-keygen"),
            {QStringLiteral("-l"), QStringLiteral("-E"), QStringLiteral("sha256"),
             QStringLiteral("-f"), hostKey + QStringLiteral(".pub")});
    // ssh-keygen -l prints size, fingerprint, comment and type separated by spaces; the second
    // field is the fingerprint.
    if (!listed || listed->split(' ').size() < 2)
        return fail(QStringLiteral("ssh-keygen gave no fingerprint"));
    HostFingerprint = QString::fromLatin1(listed->split(' ')[1]);
    const QString clientKey = ClientKeyReady(QString::fromLocal8Bit(PrivateRuntimeFolder()));
    if (clientKey.isEmpty())
        return fail(QStringLiteral("the ssh-agent took no key"));
    // Removed first because QFile::copy does not overwrite.
    QFile::remove(Dir.filePath(QStringLiteral("authorized_keys")));
    if (!QFile::copy(clientKey + QStringLiteral(".pub"),
                     Dir.filePath(QStringLiteral("authorized_keys"))))
        return fail(QStringLiteral("no authorized_keys"));
    // As root, sshd insists on its empty privilege-separation folder, which the system's service
    // makes at boot; a machine that never ran the service has none.
    if (::geteuid() == 0)
        ::mkdir("/run/sshd", 0755);

    // Up to five tries, each with a new port and a config rewritten for it. A try ends when the
    // port accepts, the wait expires or sshd exits; on failure Kill sets Pid to -1.
    for (int attempt = 0; attempt < 5; ++attempt) {
        ServerPort = FreePort();
        const QByteArray config =
            "Port " + QByteArray::number(ServerPort) + "\nListenAddress 127.0.0.1\n" + "HostKey " +
            QFile::encodeName(hostKey) + "\nPidFile none\n" + "AuthorizedKeysFile " +
            QFile::encodeName(Dir.filePath(QStringLiteral("authorized_keys"))) +
            "\nStrictModes no\nPasswordAuthentication no\nKbdInteractiveAuthentication no\n"
            "UsePAM no\nPermitRootLogin yes\nUseDNS no\nMaxAuthTries 30\nMaxSessions 50\n"
            "MaxStartups 50\nSubsystem sftp internal-sftp\n";
        const QString configPath = Dir.filePath(QStringLiteral("sshd_config"));
        if (!WriteFile(configPath, config))
            return fail(QStringLiteral("no sshd_config"));
        if (!Spawn({Sshd, "-D", "-e", "-f", QFile::encodeName(configPath)},
                   QStringLiteral("sshd.log")))
            return fail(QStringLiteral("sshd did not start"));
        QDeadlineTimer deadline(StartWaitMs);
        // waitpid with WNOHANG answers 0 while sshd still runs, so an sshd that exits ends the
        // wait early.
        while (!Accepts(ServerPort) && !deadline.hasExpired() &&
               ::waitpid(Pid, nullptr, WNOHANG) == 0)
            QThread::msleep(10);
        if (Accepts(ServerPort))
            break;
        Kill();
    }
    // Only true when every try failed, since a break leaves Pid set.
    if (Pid <= 0) {
        QFile log(Dir.filePath(QStringLiteral("sshd.log")));
        log.open(QIODevice::ReadOnly);
        return fail(QStringLiteral("sshd does not listen: ") +
                    QString::fromLocal8Bit(log.readAll()));
    }

    // ssh reads its configuration and known hosts from the account's home, whatever HOME says:
    // the session's ssh keeps them in this server's folder instead. Local addresses are not
    // spared the host-key check here, since this server stands for another machine.
    const QString knownHosts = Dir.filePath(QStringLiteral("known_hosts"));
    QByteArray known;
    // The bracketed host form is what ssh uses for a port other than 22; an untrusted server gets
    // an empty file, so the first connection finds no known key.
    if (trusted) {
        QFile publicKey(hostKey + QStringLiteral(".pub"));
        publicKey.open(QIODevice::ReadOnly);
        const QList<QByteArray> fields = publicKey.readAll().trimmed().split(' ');
        if (fields.size() < 2)
            return fail(QStringLiteral("unreadable host key"));
        known = "[127.0.0.1]:" + QByteArray::number(ServerPort) + ' ' + fields[0] + ' ' +
                fields[1] + '\n';
    }
    if (!WriteFile(knownHosts, known))
        return fail(QStringLiteral("no known_hosts"));
    // Every ssh started in the session finds this wrapper first in PATH; it runs the machine's ssh
    // with no config file and only this server's known_hosts, and "$@" passes its arguments on.
    const QByteArray wrapper = "#!/bin/sh\nexec " + FindProgramOutsideBin() + " -F none" +
                               " -oUserKnownHostsFile=" + QFile::encodeName(knownHosts) +
                               " -oGlobalKnownHostsFile=/dev/null" +
                               " -oNoHostAuthenticationForLocalhost=no \"$@\"\n";
    if (!WriteFile(QString::fromLocal8Bit(PrivateBinFolder()) + QStringLiteral("/ssh"), wrapper,
                   QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner))
        return fail(QStringLiteral("no ssh in the session's bin folder"));
    return true;
}

TRemoteUri TSftpServer::Place(const QByteArray& relative) const {
    TRemoteUri uri;
    uri.Scheme = "sftp";
    uri.User = UserName();
    uri.Host = "127.0.0.1";
    uri.Port = ServerPort;
    // Names are absolute: the data folder's path, then relative's, with empty ones dropped. Data
    // /tmp/x/data and "a//b" give tmp, x, data, a, b.
    for (const QByteArray& name : (QFile::encodeName(Data) + '/' + relative).split('/'))
        if (!name.isEmpty())
            uri.Names.append(name);
    return uri;
}

QString TFtpServer::Missing() {
    if (!Executable(Python) || !Run(QString::fromLatin1(Python),
                                    {QStringLiteral("-c"), QStringLiteral("import pyftpdlib")}))
        return QStringLiteral("pyftpdlib (python3-pyftpdlib)");
    return MissingCommon("gvfsd-ftp");
}

bool TFtpServer::Start(const QByteArray& user, const QByteArray& password, QString* why) {
    User = user;
    Data = Dir.filePath(QStringLiteral("data"));
    QDir().mkpath(Data);
    // A refused password is answered at once (the library waits three seconds by default).
    static const QByteArray script = R"(
import sys
from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import FTPServer
user, password, home, port = sys.argv[1:5]
accounts = DummyAuthorizer()
accounts.add_user(user, password, home, perm="elradfmwMT")
FTPHandler.authorizer = accounts
FTPHandler.auth_failed_timeout = 0
FTPServer(("127.0.0.1", int(port)), FTPHandler).serve_forever()
)";
    for (int attempt = 0; attempt < 5; ++attempt) {
        ServerPort = FreePort();
        // With -c, Python's sys.argv[0] is "-c", so sys.argv[1:5] are user, password, data folder
        // and port in this order.
        if (!Spawn({Python, "-c", script, user, password, QFile::encodeName(Data),
                    QByteArray::number(ServerPort)},
                   QStringLiteral("ftp.log"))) {
            *why = QStringLiteral("the FTP server did not start");
            return false;
        }
        QDeadlineTimer deadline(StartWaitMs);
        while (!Accepts(ServerPort) && !deadline.hasExpired() &&
               ::waitpid(Pid, nullptr, WNOHANG) == 0)
            QThread::msleep(10);
        // Returns at the first try whose port accepts; a failed try is killed and a new port
        // picked.
        if (Accepts(ServerPort))
            return true;
        Kill();
    }
    *why = QStringLiteral("the FTP server does not listen");
    return false;
}

// Names are relative to the account's home, the data folder, unlike the sftp path; empty names are
// dropped.
TRemoteUri TFtpServer::Place(const QByteArray& relative, bool withUser) const {
    TRemoteUri uri;
    uri.Scheme = "ftp";
    if (withUser)
        uri.User = User;
    uri.Host = "127.0.0.1";
    uri.Port = ServerPort;
    for (const QByteArray& name : relative.split('/'))
        if (!name.isEmpty())
            uri.Names.append(name);
    return uri;
}
