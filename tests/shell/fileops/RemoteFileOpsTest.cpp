// File operations on places on other machines, through GIO on the operation's worker, against a
// real sftp server: copies both ways byte for byte (names that are not UTF-8 included), moves,
// renames, deletes, new folders, conflicts, and a server killed in the middle of a copy.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <cstring>
#include <optional>

#include "shell/fileops/FileOperation.h"
#include "shell/fileops/RemoteOperation.h"
#include "shell/remote/RemoteMount.h"
#include "support/Printers.h"
#include "support/RemoteServers.h"
#include "support/TempDir.h"
#include "support/WaitFor.h"

namespace {
constexpr int ServerWaitMs = 30000;

QByteArray Raw(const QString& path) {
    return QFile::encodeName(path);
}

bool WriteRaw(const QByteArray& path, const QByteArray& bytes) {
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0)
        return false;
    const bool written = ::write(fd, bytes.constData(), std::size_t(bytes.size())) == bytes.size();
    ::close(fd);
    return written;
}

std::optional<QByteArray> ReadRaw(const QByteArray& path) {
    const int fd = ::open(path.constData(), O_RDONLY);
    if (fd < 0)
        return std::nullopt;
    QByteArray bytes;
    char buffer[65536];
    ssize_t n;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0) bytes.append(buffer, n);
    ::close(fd);
    return bytes;
}

bool Exists(const QByteArray& path) {
    struct stat st;
    return ::lstat(path.constData(), &st) == 0;
}

QByteArray RandomBytes(qsizetype size) {
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator generator(42);
    for (qsizetype i = 0; i < size; ++i) bytes[i] = char(generator.bounded(256));
    return bytes;
}

// The raw names in a folder, sorted.
QList<QByteArray> NamesIn(const QByteArray& folder) {
    QList<QByteArray> names;
    if (DIR* dir = ::opendir(folder.constData())) {
        while (const dirent* entry = ::readdir(dir))
            if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
                names.append(QByteArray(entry->d_name));
        ::closedir(dir);
    }
    std::sort(names.begin(), names.end());
    return names;
}

class RemoteFileOps : public ::testing::Test {
protected:
    void SetUp() override {
        if (const QString missing = TSftpServer::Missing(); !missing.isEmpty())
            GTEST_SKIP() << "needs " << missing.toStdString();
        QString why;
        ASSERT_TRUE(Server.Start(true, &why)) << why.toStdString();
        Data = Raw(Server.DataPath());
        std::optional<TMountResult> mounted;
        const auto mount = MountRemote(
            Server.Place(), [&](const TMountResult& r) { mounted = r; }, nullptr);
        ASSERT_TRUE(WaitFor([&] { return mounted.has_value(); }, ServerWaitMs));
        ASSERT_EQ(mounted->Outcome, TMountResult::mrMounted) << mounted->Error.toStdString();
    }
    void TearDown() override {
        if (!Server.Running())
            return;
        bool done = false;
        UnmountRemote(Server.Place(), [&](const QString&) { done = true; });
        WaitFor([&] { return done; }, ServerWaitMs);
    }
    QByteArray Remote(const QByteArray& relative = QByteArray()) const {
        return Server.Place(relative).Uri();
    }
    // Runs an operation to its end, answering conflicts with answer.
    TFileOpReport Run(TFileOpKind kind, const QList<QByteArray>& sources, const QByteArray& target,
                      TConflictAnswer answer = TConflictAnswer::Cancel,
                      const QHash<QByteArray, QByteArray>& names = {}) {
        TFileOperation op(kind, sources, target);
        op.TargetNames = names;
        QObject::connect(&op, &TFileOperation::ConflictAsked, &op, [&](const TFileOpConflict& c) {
            Conflicts.append(c);
            op.AnswerConflict(answer, false);
        });
        QSignalSpy finished(&op, &TFileOperation::Finished);
        op.Start();
        EXPECT_TRUE(WaitFor([&] { return !finished.isEmpty(); }, ServerWaitMs));
        return op.Report();
    }

    TSftpServer Server;
    QByteArray Data;
    TTempDir Local;
    QList<TFileOpConflict> Conflicts;
};

TEST(RemoteLocations, NameTheirFoldersAndChildren) {
    EXPECT_TRUE(IsRemoteLocation("sftp://h/a"));
    EXPECT_FALSE(IsRemoteLocation("/sftp://h/a"));
    EXPECT_EQ(LocationChild("sftp://u@h:22/a b", "caf\xe9"),
              QByteArray("sftp://u@h:22/a%20b/caf%E9"));
    EXPECT_EQ(LocationName("sftp://h/a/caf%E9"), QByteArray("caf\xe9"));
    EXPECT_EQ(LocationParent("sftp://h/a/caf%E9"), QByteArray("sftp://h/a"));
    EXPECT_EQ(LocationChild("/tmp/x", "y"), QByteArray("/tmp/x/y"));
    EXPECT_TRUE(InvolvesRemote({"/tmp/a"}, "smb://nas/share"));
    EXPECT_FALSE(InvolvesRemote({"/tmp/a"}, "/tmp/b"));
}

TEST_F(RemoteFileOps, CopiesBothWaysByteForByte) {
    const QByteArray source = Raw(Local.MakeFolder(QStringLiteral("out")));
    const QByteArray big = RandomBytes(3 * 1024 * 1024 + 17);
    ASSERT_TRUE(WriteRaw(source + "/caf\xe9 \xff.bin", big));
    ASSERT_EQ(::mkdir(source + "/sub", 0755), 0);
    ASSERT_TRUE(WriteRaw(source + "/sub/empty", QByteArray()));
    ASSERT_TRUE(WriteRaw(source + "/sub/.hidden", "dot"));
    ASSERT_EQ(::symlink("sub/empty", source + "/link"), 0);

    // Up: the whole folder, by its own name.
    TFileOpReport report = Run(TFileOpKind::Copy, {source}, Remote());
    ASSERT_TRUE(report.Succeeded()) << report.Summary().toStdString();
    EXPECT_EQ(report.Created, QList<QByteArray>{Remote("out")});
    EXPECT_EQ(ReadRaw(Data + "/out/caf\xe9 \xff.bin"), big);
    EXPECT_EQ(ReadRaw(Data + "/out/sub/empty"), QByteArray());
    EXPECT_EQ(ReadRaw(Data + "/out/sub/.hidden"), QByteArray("dot"));
    char target[64] = {};
    ASSERT_GT(::readlink(Data + "/out/link", target, sizeof target - 1), 0);
    EXPECT_EQ(QByteArray(target), QByteArray("sub/empty"));
    EXPECT_EQ(NamesIn(Data + "/out"), (QList<QByteArray>{"caf\xe9 \xff.bin", "link", "sub"}));

    // Down again, into another local folder: the same bytes under the same names.
    const QByteArray back = Raw(Local.MakeFolder(QStringLiteral("back")));
    report = Run(TFileOpKind::Copy, {Remote("out/caf\xe9 \xff.bin"), Remote("out/sub")}, back);
    ASSERT_TRUE(report.Succeeded()) << report.Summary().toStdString();
    EXPECT_EQ(ReadRaw(back + "/caf\xe9 \xff.bin"), big);
    EXPECT_EQ(NamesIn(back + "/sub"), (QList<QByteArray>{".hidden", "empty"}));
    EXPECT_EQ(NamesIn(back), (QList<QByteArray>{"caf\xe9 \xff.bin", "sub"}));
}

TEST_F(RemoteFileOps, MovesRenamesDeletesAndMakesFolders) {
    ASSERT_TRUE(WriteRaw(Data + "/a.txt", "alpha"));
    ASSERT_EQ(::mkdir(Data + "/dir", 0755), 0);
    ASSERT_TRUE(WriteRaw(Data + "/dir/inner", "inner"));

    // On one server a move is a rename there.
    TFileOpReport report = Run(TFileOpKind::Move, {Remote("a.txt")}, Remote("dir"));
    ASSERT_TRUE(report.Succeeded()) << report.Summary().toStdString();
    EXPECT_FALSE(Exists(Data + "/a.txt"));
    EXPECT_EQ(ReadRaw(Data + "/dir/a.txt"), QByteArray("alpha"));
    ASSERT_EQ(report.Produced.size(), 1);
    EXPECT_EQ(report.Produced[0].Item, Remote("dir/a.txt"));

    // Renamed in its folder; a name taken refuses.
    report = Run(TFileOpKind::Rename, {Remote("dir/a.txt")}, Remote("dir"), TConflictAnswer::Cancel,
                 {{Remote("dir/a.txt"), "caf\xe9.txt"}});
    ASSERT_TRUE(report.Succeeded()) << report.Summary().toStdString();
    EXPECT_EQ(ReadRaw(Data + "/dir/caf\xe9.txt"), QByteArray("alpha"));
    report = Run(TFileOpKind::Rename, {Remote("dir/caf\xe9.txt")}, Remote("dir"),
                 TConflictAnswer::Cancel, {{Remote("dir/caf\xe9.txt"), "inner"}});
    ASSERT_EQ(report.Failed.size(), 1);
    EXPECT_TRUE(report.Failed[0].second.contains(QStringLiteral("already exists")));
    EXPECT_EQ(ReadRaw(Data + "/dir/inner"), QByteArray("inner"));

    // Out of the server: copied down, then taken away there.
    const QByteArray local = Raw(Local.Path());
    report = Run(TFileOpKind::Move, {Remote("dir")}, local);
    ASSERT_TRUE(report.Succeeded()) << report.Summary().toStdString();
    EXPECT_FALSE(Exists(Data + "/dir"));
    EXPECT_EQ(ReadRaw(local + "/dir/inner"), QByteArray("inner"));
    EXPECT_EQ(ReadRaw(local + "/dir/caf\xe9.txt"), QByteArray("alpha"));

    // And up again: the local source goes once the copy is complete.
    report = Run(TFileOpKind::Move, {local + "/dir"}, Remote());
    ASSERT_TRUE(report.Succeeded()) << report.Summary().toStdString();
    EXPECT_FALSE(Exists(local + "/dir"));
    EXPECT_EQ(ReadRaw(Data + "/dir/inner"), QByteArray("inner"));

    // New folders take the first free name.
    QString error;
    EXPECT_EQ(MakeRemoteFolder(Remote(), "New Folder", &error), QByteArray("New Folder"));
    EXPECT_EQ(MakeRemoteFolder(Remote(), "New Folder", &error), QByteArray("New Folder (2)"));
    EXPECT_TRUE(error.isEmpty());
    struct stat st;
    ASSERT_EQ(::stat(Data + "/New Folder (2)", &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));

    // Deleted for good, folder and all.
    report = Run(TFileOpKind::Delete, {Remote("dir"), Remote("New Folder")}, QByteArray());
    ASSERT_TRUE(report.Succeeded()) << report.Summary().toStdString();
    EXPECT_EQ(NamesIn(Data), QList<QByteArray>{"New Folder (2)"});

    // sftp keeps no trash: the item stays, and the report says why.
    report = Run(TFileOpKind::Trash, {Remote("New Folder (2)")}, QByteArray());
    ASSERT_EQ(report.Failed.size(), 1);
    EXPECT_FALSE(report.Failed[0].second.isEmpty());
    EXPECT_TRUE(Exists(Data + "/New Folder (2)"));
}

TEST_F(RemoteFileOps, AnItemThereIsAskedAbout) {
    const QByteArray local = Raw(Local.Path());
    ASSERT_TRUE(WriteRaw(local + "/note.txt", "new"));
    ASSERT_TRUE(WriteRaw(Data + "/note.txt", "old"));
    struct TCase {
        TConflictAnswer Answer;
        QByteArray There;   // what note.txt holds after
        QByteArray Beside;  // what "note (2).txt" holds after (empty: none)
    };
    for (const TCase& c :
         {TCase{TConflictAnswer::Skip, "old", ""}, TCase{TConflictAnswer::KeepBoth, "old", "new"},
          TCase{TConflictAnswer::Replace, "new", "new"}}) {
        SCOPED_TRACE(int(c.Answer));
        Conflicts.clear();
        const TFileOpReport report =
            Run(TFileOpKind::Copy, {local + "/note.txt"}, Remote(), c.Answer);
        ASSERT_EQ(Conflicts.size(), 1);
        EXPECT_EQ(Conflicts[0].Target, Remote("note.txt"));
        EXPECT_EQ(Conflicts[0].TargetSize, 3);
        EXPECT_TRUE(report.Succeeded()) << report.Summary().toStdString();
        EXPECT_EQ(ReadRaw(Data + "/note.txt"), c.There);
        EXPECT_EQ(ReadRaw(Data + "/note (2).txt").value_or(QByteArray()), c.Beside);
    }
    EXPECT_EQ(NamesIn(Data), (QList<QByteArray>{"note (2).txt", "note.txt"}));
}

// A server that dies in the middle of a copy: no file under the real name on either side, and a
// report that says the copy did not finish.
TEST_F(RemoteFileOps, AServerKilledMidCopyLeavesNoFileUnderTheRealName) {
    const QByteArray local = Raw(Local.Path());
    const QByteArray big = RandomBytes(64 * 1024 * 1024);
    struct TCase {
        const char* Name;
        bool Up;
    };
    for (const TCase c : {TCase{"down.bin", false}, TCase{"up.bin", true}}) {
        SCOPED_TRACE(c.Name);
        if (!Server.Running()) {
            QString why;
            ASSERT_TRUE(Server.Start(true, &why)) << why.toStdString();
            Data = Raw(Server.DataPath());
            std::optional<TMountResult> mounted;
            const auto mount = MountRemote(
                Server.Place(), [&](const TMountResult& r) { mounted = r; }, nullptr);
            ASSERT_TRUE(WaitFor([&] { return mounted.has_value(); }, ServerWaitMs));
            ASSERT_EQ(mounted->Outcome, TMountResult::mrMounted);
        }
        const QByteArray from = c.Up ? local + '/' + c.Name : Remote(c.Name);
        const QByteArray to = c.Up ? Remote() : local;
        ASSERT_TRUE(WriteRaw(c.Up ? local + '/' + c.Name : Data + '/' + c.Name, big));
        const QByteArray serverData = Data;
        TFileOperation op(TFileOpKind::Copy, {from}, to);
        QSignalSpy finished(&op, &TFileOperation::Finished);
        op.Start();
        // Killed once some of it went over, well before all of it could.
        ASSERT_TRUE(WaitFor([&] { return op.Progress().BytesDone > 0 || !finished.isEmpty(); },
                            ServerWaitMs));
        Server.Kill();
        ASSERT_TRUE(WaitFor([&] { return !finished.isEmpty(); }, ServerWaitMs));
        const TFileOpReport& report = op.Report();
        ASSERT_EQ(report.Failed.size(), 1) << report.Summary().toStdString();
        EXPECT_EQ(report.Failed[0].first, from);
        EXPECT_TRUE(report.Failed[0].second.contains(QStringLiteral("did not finish")))
            << report.Failed[0].second.toStdString();
        EXPECT_TRUE(report.Created.isEmpty());
        const QByteArray targetFolder = c.Up ? serverData : local;
        const QByteArray real = targetFolder + '/' + c.Name;
        EXPECT_FALSE(Exists(real)) << "a partial file under the real name";
        // Going down, the partial file could be taken away: nothing is left of it.
        if (!c.Up) {
            for (const QByteArray& name : NamesIn(local))
                EXPECT_FALSE(name.startsWith("down.bin")) << name.toStdString();
        }
    }
}
}  // namespace
