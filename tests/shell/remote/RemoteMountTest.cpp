// Remote places through GIO and GVfs against real servers started by the test: their names,
// mounting with the mount operation's questions (the host key of a new sftp host, a refused
// password), and listing on a worker.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QTimer>
#include <chrono>
#include <future>
#include <map>
#include <optional>

#include "shell/remote/RemoteFiles.h"
#include "shell/remote/RemoteMount.h"
#include "support/Printers.h"
#include "support/RemoteServers.h"
#include "support/WaitFor.h"

namespace {
// Each mount, unmount or worker call is given 30 seconds before its wait fails.
constexpr int MountWaitMs = 30000;

// --- Names ---

struct TUriCase {
    const char* Text;
    // When not null, the root holds scheme, user and host. It keeps an optional port but no
    // password or path.
    const char* Root;  // nullptr: not a remote place
    QList<QByteArray> Names;
    // The expected password is given after percent decoding.
    const char* Password = "";
};

TEST(RemoteUri, ReadsRootNamesAndPassword) {
    // Accepted cases lowercase the scheme and host, and keep the port and any user with its
    // domain. They resolve "." and "..", and a ".." above the root stops at the root. They drop a
    // trailing slash, query and fragment. Escapes are decoded into the bytes of each name, while a
    // lone "%" is kept as is. Rejected cases are a missing host, another scheme, a port out of
    // range or not a number, an escaped NUL or slash, and a local path.
    const TUriCase cases[] = {
        {"sftp://user@host/home/x", "sftp://user@host/", {"home", "x"}},
        {"SFTP://Host:2222/a/../b/./c/", "sftp://host:2222/", {"b", "c"}},
        {"smb://server/share/dir", "smb://server/", {"share", "dir"}},
        {"davs://u:se%3Acret@h/x", "davs://u@h/", {"x"}, "se:cret"},
        {"dav://[::1]:8080/", "dav://[::1]:8080/", {}},
        {"ftp://h/a?x=1#frag", "ftp://h/", {"a"}},
        {"sftp://h/caf%E9", "sftp://h/", {"caf\xe9"}},
        {"sftp://h/My Files/100%", "sftp://h/", {"My Files", "100%"}},
        {"sftp://h/../..", "sftp://h/", {}},
        {"smb://DOMAIN;user@nas/s", "smb://DOMAIN;user@nas/", {"s"}},
        {"sftp:///x", nullptr, {}},
        {"http://h/x", nullptr, {}},
        {"sftp://h:99999/", nullptr, {}},
        {"sftp://h:x/", nullptr, {}},
        {"sftp://h/a%00b", nullptr, {}},
        {"sftp://h/a%2Fb", nullptr, {}},
        {"/local/path", nullptr, {}},
    };
    for (const TUriCase& c : cases) {
        SCOPED_TRACE(c.Text);
        const std::optional<TRemoteUri> uri = ParseRemoteUri(c.Text);
        ASSERT_EQ(uri.has_value(), c.Root != nullptr);
        if (!uri)
            continue;
        EXPECT_EQ(uri->Root(), QByteArray(c.Root));
        EXPECT_EQ(uri->Names, c.Names);
        EXPECT_EQ(uri->Password, QByteArray(c.Password));
        // The rebuilt URI never carries the password. With an empty password, a control byte is
        // searched for instead, since every string contains the empty one.
        EXPECT_FALSE(uri->Uri().contains(c.Password[0] ? c.Password : "\x01"));
        // What the URI names again reads back as the same place.
        const std::optional<TRemoteUri> again = ParseRemoteUri(uri->Uri());
        ASSERT_TRUE(again);
        EXPECT_EQ(*again, *uri);
        // The root of any accepted URI parses as a root itself and gives back the same text.
        EXPECT_EQ(ParseRemoteRoot(uri->Root())->Root(), uri->Root());
    }
    // An escape that came in is written out again, and the space is written as %20.
    EXPECT_EQ(ParseRemoteUri("sftp://h/caf%E9/a b")->Uri(), QByteArray("sftp://h/caf%E9/a%20b"));
    // A root with a path or a password is not a root.
    EXPECT_FALSE(ParseRemoteRoot("sftp://h/x"));
    EXPECT_FALSE(ParseRemoteRoot("sftp://u:p@h/"));
}

// --- Servers ---

// Answers mount questions as a test tells it, and keeps every question asked.
// Later: each answer comes on a later turn of the event loop, as a dialog's does.
class TQuestionRecorder : public IMountQuestions {
public:
    // With no Answer set, every question is cancelled.
    std::function<void(TMountQuestion&)> Answer;
    std::vector<std::shared_ptr<TMountQuestion>> Asked;
    bool Later = false;
    void Ask(const std::shared_ptr<TMountQuestion>& question) override {
        Asked.push_back(question);
        // The Answer present at asking time is copied into the lambda, so replacing Answer later
        // does not change a pending answer.
        auto answer = [question, fn = Answer] {
            if (fn)
                fn(*question);
            else
                question->Cancel();
        };
        if (Later)
            QTimer::singleShot(AnswerDelayMs, answer);
        else
            answer();
    }
    // With Later set, answers arrive after this delay in milliseconds, through a single-shot
    // timer.
    static constexpr int AnswerDelayMs = 200;
};

template <class F>
auto OnWorker(F work) {
    // launch::async runs the work on its own thread, so it leaves the calling thread while the
    // main thread waits.
    std::future<decltype(work())> result = std::async(std::launch::async, std::move(work));
    EXPECT_TRUE(WaitFor(
        [&] { return result.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
        MountWaitMs));
    // get() returns the worker's value or rethrows its exception. It blocks if the wait above
    // timed out.
    return result.get();
}

TMountResult Mount(const TRemoteUri& place, IMountQuestions* questions) {
    // The completion callback stores the result here. The wait ends when it is set.
    std::optional<TMountResult> result;
    // The returned handle is kept in a local until this function returns, so it lasts through the
    // whole wait.
    const auto mount = MountRemote(
        place, [&](const TMountResult& done) { result = done; }, questions);
    EXPECT_TRUE(WaitFor([&] { return result.has_value(); }, MountWaitMs));
    // A timeout gives a default TMountResult, so the outcome assertion fails rather than crashes.
    return result.value_or(TMountResult());
}

bool Unmount(const TRemoteUri& place) {
    std::optional<QString> error;
    UnmountRemote(place, [&](const QString& text) { error = text; });
    // The callback gives error text, where empty means success. A timeout also gives false.
    return WaitFor([&] { return error.has_value(); }, MountWaitMs) && error->isEmpty();
}

TRemoteError::TKind QueryKind(const TRemoteUri& place) {
    return OnWorker([place] {
        TRemoteError error;
        // Only the error kind is kept, so callers can tell "not mounted" from "missing" and from
        // success.
        QueryRemoteItem(place, error);
        return error.Kind;
    });
}

std::map<QByteArray, TRemoteEntry> List(const TRemoteUri& folder, TRemoteError* error) {
    return OnWorker([folder, error] {
        std::map<QByteArray, TRemoteEntry> entries;
        *error = ListRemoteFolder(folder, [&](std::vector<TRemoteEntry>& batch) {
            for (TRemoteEntry& entry : batch) entries[entry.Name] = entry;
        });
        return entries;
    });
}

class RemoteSftp : public ::testing::Test {
protected:
    void StartServer(bool trusted) {
        // Without the server tools the test is skipped. GTEST_SKIP only returns from this helper,
        // so each test checks IsSkipped itself.
        if (const QString missing = TSftpServer::Missing(); !missing.isEmpty())
            GTEST_SKIP() << "needs " << missing.toStdString();
        QString why;
        // The flag chooses whether the server's host key is already known.
        // AsksAboutAnUnknownHostKey passes false and expects a question.
        ASSERT_TRUE(Server.Start(trusted, &why)) << why.toStdString();
    }
    void TearDown() override {
        // A server that started may still be mounted after a failed assertion. Unmounting keeps
        // the next test from finding it mounted.
        if (Server.Running())
            Unmount(Server.Place());
    }
    TSftpServer Server;
    TQuestionRecorder Questions;
};

TEST_F(RemoteSftp, ListsAFolderOnAWorker) {
    StartServer(true);
    if (IsSkipped())
        return;
    const QByteArray data = QFile::encodeName(Server.DataPath());
    {
        QFile file(Server.DataPath() + QStringLiteral("/a.txt"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("abc");
    }
    ASSERT_TRUE(QDir(Server.DataPath()).mkdir(QStringLiteral("sub")));
    ASSERT_EQ(::mkdir(data + "/caf\xe9", 0755), 0);
    // The empty hidden file only needs to exist.
    QFile(Server.DataPath() + QStringLiteral("/.dot")).open(QIODevice::WriteOnly);
    // The relative link points to a folder, so it should be listed as both a link and a folder.
    ASSERT_EQ(::symlink("sub", data + "/to-sub"), 0);

    // Nothing is mounted yet: the place says so instead of answering.
    EXPECT_EQ(QueryKind(Server.Place()), TRemoteError::reNotMounted);
    const TMountResult mounted = Mount(Server.Place(), &Questions);
    ASSERT_EQ(mounted.Outcome, TMountResult::mrMounted) << mounted.Error.toStdString();
    // A trusted host with a known key mounts without any question.
    EXPECT_TRUE(Questions.Asked.empty());

    TRemoteError error;
    const std::map<QByteArray, TRemoteEntry> entries = List(Server.Place(), &error);
    EXPECT_FALSE(error) << error.Text.toStdString();
    std::vector<QByteArray> names;
    for (const auto& [name, entry] : entries) names.push_back(name);
    // The order is the map's byte order: '.' sorts before 'a', and "sub" sorts before "to-sub".
    EXPECT_EQ(names, (std::vector<QByteArray>{".dot", "a.txt", "caf\xe9", "sub", "to-sub"}));
    struct stat local;
    ASSERT_EQ(::stat(data + "/a.txt", &local), 0);
    const TRemoteEntry& file = entries.at("a.txt");
    EXPECT_EQ(file.Size, 3);
    EXPECT_FALSE(file.Folder);
    EXPECT_TRUE(S_ISREG(file.Mode));
    // Only whole seconds are compared, since MTimeNs is in nanoseconds.
    EXPECT_EQ(file.MTimeNs / 1000000000, qint64(local.st_mtim.tv_sec));
    EXPECT_TRUE(entries.at("sub").Folder);
    EXPECT_TRUE(S_ISDIR(entries.at("sub").Mode));
    EXPECT_TRUE(entries.at("caf\xe9").Folder);
    EXPECT_TRUE(entries.at(".dot").Hidden);
    EXPECT_FALSE(file.Hidden);
    EXPECT_TRUE(entries.at("to-sub").Link);
    EXPECT_TRUE(entries.at("to-sub").Folder);
    // The mode is the link's own, even though Folder follows its target.
    EXPECT_TRUE(S_ISLNK(entries.at("to-sub").Mode));

    // The folder that is no UTF-8 is listed by its own bytes.
    const int inner = ::open(data + "/caf\xe9/inner", O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(inner, 0);
    ::close(inner);
    // The place is built from the raw name bytes, and the listing inside it returns the one file
    // created.
    const auto listed = List(Server.Place("caf\xe9"), &error);
    EXPECT_FALSE(error) << error.Text.toStdString();
    EXPECT_EQ(listed.size(), 1u);
    EXPECT_TRUE(listed.count("inner"));

    EXPECT_EQ(QueryKind(Server.Place("sub")), TRemoteError::reNone);
    EXPECT_EQ(QueryKind(Server.Place("gone")), TRemoteError::reMissing);
    List(Server.Place("gone"), &error);
    EXPECT_EQ(error.Kind, TRemoteError::reMissing);
    // Listing a file fails with reNotFolder, which is distinct from a missing path.
    List(Server.Place("a.txt"), &error);
    EXPECT_EQ(error.Kind, TRemoteError::reNotFolder) << error.Text.toStdString();
}

// The first mount of a host whose key ssh does not know asks, with the key's fingerprint.
TEST_F(RemoteSftp, AsksAboutAnUnknownHostKey) {
    enum TAnswer { LogIn, CancelLogin, CloseDialog };
    struct TCase {
        TAnswer Answer;
        TMountResult::TOutcome Outcome;
    };
    // The cases are closing the question, choosing the second choice, and choosing the first. They
    // map to cancelled, failed and mounted outcomes.
    for (const TCase c :
         {TCase{CloseDialog, TMountResult::mrCancelled}, TCase{CancelLogin, TMountResult::mrFailed},
          TCase{LogIn, TMountResult::mrMounted}}) {
        SCOPED_TRACE(int(c.Answer));
        // A new server for each case means the key has not been accepted by an earlier case.
        TSftpServer server;
        if (const QString missing = TSftpServer::Missing(); !missing.isEmpty())
            GTEST_SKIP() << "needs " << missing.toStdString();
        QString why;
        ASSERT_TRUE(server.Start(false, &why)) << why.toStdString();
        TQuestionRecorder questions;
        // Only the Cancel Login case answers at once. The others answer later, so both timings are
        // exercised.
        questions.Later = c.Answer != CancelLogin;
        questions.Answer = [&](TMountQuestion& question) {
            if (c.Answer == CloseDialog)
                question.Cancel();
            else
                question.AnswerChoice(c.Answer == LogIn ? 0 : 1);
        };
        const TMountResult result = Mount(server.Place(), &questions);
        EXPECT_EQ(result.Outcome, c.Outcome) << result.Error.toStdString();
        // Whatever the answer, exactly one question is asked. It is a two-way choice and carries
        // the server's fingerprint in both its field and its message.
        ASSERT_EQ(questions.Asked.size(), 1u);
        const TMountQuestion& asked = *questions.Asked.front();
        EXPECT_EQ(asked.Kind, TMountQuestion::mqChoice);
        EXPECT_EQ(asked.Choices,
                  QStringList({QStringLiteral("Log In Anyway"), QStringLiteral("Cancel Login")}));
        EXPECT_EQ(asked.Fingerprint, server.Fingerprint());
        EXPECT_TRUE(asked.Message.contains(server.Fingerprint())) << asked.Message.toStdString();
        if (c.Outcome != TMountResult::mrMounted) {
            EXPECT_EQ(QueryKind(server.Place()), TRemoteError::reNotMounted);
            continue;
        }
        EXPECT_EQ(QueryKind(server.Place()), TRemoteError::reNone);
        // Known from now on: a later mount asks nothing.
        ASSERT_TRUE(Unmount(server.Place()));
        EXPECT_EQ(QueryKind(server.Place()), TRemoteError::reNotMounted);
        questions.Asked.clear();
        // The remount must not ask again, which shows the key was remembered after Log In Anyway.
        EXPECT_EQ(Mount(server.Place(), &questions).Outcome, TMountResult::mrMounted);
        EXPECT_TRUE(questions.Asked.empty());
        Unmount(server.Place());
    }
}

class RemoteFtp : public ::testing::Test {
protected:
    void SetUp() override {
        // Passwords remembered by earlier tests are dropped first, so they cannot answer for this
        // one.
        ForgetRememberedPasswords();
        if (const QString missing = TFtpServer::Missing(); !missing.isEmpty())
            GTEST_SKIP() << "needs " << missing.toStdString();
        QString why;
        ASSERT_TRUE(Server.Start("gridfold", "right horse", &why)) << why.toStdString();
        QFile file(Server.DataPath() + QStringLiteral("/note.txt"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // Five bytes are written, which the listing later checks as the size.
        file.write("hello");
    }
    void TearDown() override {
        if (Server.Running())
            Unmount(Server.Place());
    }
    TFtpServer Server;
    TQuestionRecorder Questions;
};

// A refused password is asked for again, saying so; the user may then give the right one or
// give up, which leaves nothing mounted.
TEST_F(RemoteFtp, AsksAgainAfterAWrongPassword) {
    // Every combination of giving up after the refusal and answering at once or later is tried.
    for (const auto& [giveUp, later] : {std::pair{true, false}, std::pair{false, false},
                                        std::pair{true, true}, std::pair{false, true}}) {
        SCOPED_TRACE(testing::Message() << "give up " << giveUp << ", later " << later);
        Questions.Asked.clear();
        Questions.Later = later;
        Questions.Answer = [&](TMountQuestion& question) {
            // The first question gets a wrong password. The retry gets the right one, or a cancel
            // when giving up.
            if (!question.Retry)
                question.AnswerPassword(QString(), QStringLiteral("wrong"), QString(), false);
            else if (giveUp)
                question.Cancel();
            else
                question.AnswerPassword(QString(), QStringLiteral("right horse"), QString(), false);
        };
        const TMountResult result = Mount(Server.Place(), &Questions);
        // Exactly two questions come: the first, and one retry after the refusal.
        ASSERT_EQ(Questions.Asked.size(), 2u);
        for (const auto& asked : Questions.Asked) {
            EXPECT_EQ(asked->Kind, TMountQuestion::mqPassword);
            EXPECT_TRUE(asked->NeedPassword);
            EXPECT_FALSE(asked->NeedUser);  // the URI names the user
            EXPECT_TRUE(asked->Message.contains(QStringLiteral("gridfold")))
                << asked->Message.toStdString();
        }
        EXPECT_FALSE(Questions.Asked[0]->Retry);
        EXPECT_TRUE(Questions.Asked[1]->Retry);
        if (giveUp) {
            EXPECT_EQ(result.Outcome, TMountResult::mrCancelled) << result.Error.toStdString();
            // Giving up after a refusal is reported as cancelled, not failed, and leaves the place
            // unmounted.
            EXPECT_EQ(QueryKind(Server.Place()), TRemoteError::reNotMounted);
            continue;
        }
        // Mounted: the next case starts from nothing mounted.
        auto unmountAfter = qScopeGuard([&] { Unmount(Server.Place()); });
        ASSERT_EQ(result.Outcome, TMountResult::mrMounted) << result.Error.toStdString();
        TRemoteError error;
        const auto entries = List(Server.Place(), &error);
        EXPECT_FALSE(error) << error.Text.toStdString();
        ASSERT_TRUE(entries.count("note.txt"));
        EXPECT_EQ(entries.at("note.txt").Size, 5);
    }
}

// A password the user asked to remember answers the next mount of the place (kept in the
// program while it runs, whether or not a secret service keeps it too; this session has none);
// one in the URI answers the first question.
TEST_F(RemoteFtp, RememberedAndGivenPasswordsAnswerForTheUser) {
    Questions.Answer = [&](TMountQuestion& question) {
        // The last argument asks for the password to be remembered.
        question.AnswerPassword(QString(), QStringLiteral("right horse"), QString(), true);
    };
    ASSERT_EQ(Mount(Server.Place(), &Questions).Outcome, TMountResult::mrMounted);
    EXPECT_EQ(Questions.Asked.size(), 1u);
    ASSERT_TRUE(Unmount(Server.Place()));
    EXPECT_EQ(QueryKind(Server.Place()), TRemoteError::reNotMounted);
    EXPECT_EQ(Mount(Server.Place(), &Questions).Outcome, TMountResult::mrMounted);
    // The count is still 1, so the remount used the remembered password and asked nothing.
    EXPECT_EQ(Questions.Asked.size(), 1u);
    ASSERT_TRUE(Unmount(Server.Place()));

    // Once forgotten, only the password in the URI can answer. With Answer cleared, any question
    // would be cancelled.
    ForgetRememberedPasswords();
    Questions.Asked.clear();
    Questions.Answer = nullptr;  // every question is cancelled
    TRemoteUri withPassword = Server.Place();
    withPassword.Password = "right horse";
    EXPECT_EQ(Mount(withPassword, &Questions).Outcome, TMountResult::mrMounted);
    // The URI's password answered the first question, so the recorder saw none.
    EXPECT_TRUE(Questions.Asked.empty());
}
}  // namespace
