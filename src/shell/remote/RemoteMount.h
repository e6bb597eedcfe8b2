#pragma once
// Mounting a remote place through GIO and GVfs (g_file_mount_enclosing_volume). The mount
// operation's questions (user name, password, domain, whether to remember the password, and
// the host-key question of an sftp host met for the first time) go to whoever the program put
// in charge of answering them: its dialogs, or a test. GUI thread only: GIO calls back on the
// GUI thread's GLib event loop.
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

#include "shell/items/RemoteUri.h"

struct TMountState;

// One question of a mount under way. Answered once: later answers are ignored.
class TMountQuestion {
public:
    enum TKind { mqPassword, mqChoice };
    TKind Kind = mqPassword;
    // The backend's own text: what it asks, and of which host. A host-key question names the
    // key's fingerprint in it.
    QString Message;

    // mqPassword: what is needed and the answers to offer.
    QString User;
    QString Domain;
    bool NeedUser = false;
    bool NeedPassword = false;
    bool NeedDomain = false;
    bool AnonymousAllowed = false;
    // The desktop's secret service may keep the password; "remember" keeps it in the program
    // until it ends in any case.
    bool CanRememberForever = false;
    // A password given earlier in this mount was refused.
    bool Retry = false;

    // mqChoice: the choices, in order ("Log In Anyway", "Cancel Login" for a host key).
    QStringList Choices;
    // The host key's fingerprint ("SHA256:…") when the message names one.
    QString Fingerprint;

    void AnswerPassword(const QString& user, const QString& password, const QString& domain,
                        bool remember, bool anonymous = false);
    void AnswerChoice(int index);
    // The user will not answer: the mount ends as cancelled, and the pane stays where it was.
    void Cancel();
    bool Answered() const { return Done; }
    // Runs when the mount no longer waits for this answer (it ended, was dropped, or the
    // backend took the question back): a dialog showing it closes.
    std::function<void()> OnWithdrawn;
    // Runs once the question is answered or cancelled (for whoever waits on the mount, not the
    // dialog: the mount goes on waiting for the server then).
    std::function<void()> OnAnswered;

private:
    friend struct TMountState;
    std::weak_ptr<TMountState> State;
    bool Done = false;
};

class IMountQuestions {
public:
    virtual ~IMountQuestions() = default;
    // Shows the question and answers it (now or later) through its Answer… or Cancel.
    virtual void Ask(const std::shared_ptr<TMountQuestion>& question) = 0;
};

// Who answers mount questions when a mount names no one (the program's dialogs); null: every
// question is cancelled. The answerer outlives its use.
void SetMountQuestions(IMountQuestions* questions);
IMountQuestions* MountQuestions();

struct TMountResult {
    enum TOutcome { mrMounted, mrCancelled, mrFailed };
    TOutcome Outcome = mrFailed;
    QString Error;  // mrFailed: GIO's reason
};

// A mount under way. Releasing the last handle drops it: the mount is cancelled, its open
// question withdrawn, and done never runs.
class TRemoteMount {
public:
    ~TRemoteMount();
    TRemoteMount(const TRemoteMount&) = delete;
    TRemoteMount& operator=(const TRemoteMount&) = delete;

private:
    friend std::shared_ptr<TRemoteMount> MountRemote(const TRemoteUri&,
                                                     std::function<void(const TMountResult&)>,
                                                     IMountQuestions*);
    TRemoteMount() = default;
    std::shared_ptr<TMountState> State;
};

// Mounts the volume that holds the place (an already mounted one counts as mounted); done runs
// once, later, on the GUI thread. A password in the URI answers the first password question;
// a password the user chose to remember (without a secret service) answers the first one of a
// later mount of the same host and user. A question the user cancels ends the mount as
// cancelled, whatever the backend reports.
std::shared_ptr<TRemoteMount> MountRemote(const TRemoteUri& uri,
                                          std::function<void(const TMountResult&)> done,
                                          IMountQuestions* questions = nullptr);

// Unmounts the volume that holds the place; done runs later on the GUI thread with GIO's reason
// when it failed (empty: unmounted, or nothing was mounted there).
void UnmountRemote(const TRemoteUri& uri, std::function<void(const QString& error)> done);

// Forgets the passwords kept until the program ends (for tests).
void ForgetRememberedPasswords();
