// GIO first: its headers and Qt's keyword macros must not meet.
#include <gio/gio.h>

#include "shell/remote/RemoteMount.h"

#include <QHash>
#include <QRegularExpression>

namespace {
// The fallback answerer for mounts that name none. SetMountQuestions sets it, and while it is null
// every question is cancelled at once.
IMountQuestions* Answerer = nullptr;

// Passwords the user asked to remember where no secret service keeps them: in this process
// only, never written anywhere.
struct TRemembered {
    QString User;
    QString Password;
    QString Domain;
};
// The remembered passwords, keyed by TMountState::Key (the place's root), so a later mount of the
// same root finds them.
QHash<QByteArray, TRemembered>& Remembered() {
    static QHash<QByteArray, TRemembered> remembered;
    return remembered;
}

// A null GLib string becomes an empty QString.
QString Utf8(const char* text) {
    return text ? QString::fromUtf8(text) : QString();
}

// Returns the first SHA256: base64 key, MD5: colon-separated hex key, or run of 16 colon-joined
// lowercase hex pairs found in the message. It returns an empty string when none matches.
QString FingerprintIn(const QString& message) {
    static const QRegularExpression pattern(
        QStringLiteral("(SHA256:[A-Za-z0-9+/=]+|MD5:[0-9a-fA-F:]+|[0-9a-f]{2}(:[0-9a-f]{2}){15})"));
    const QRegularExpressionMatch match = pattern.match(message);
    return match.hasMatch() ? match.captured(1) : QString();
}
}  // namespace

// Shared between the TRemoteMount handle and a heap shared_ptr that GIO holds until OnMounted.
// Signal handlers get a raw this and are disconnected in the destructor. Questions only hold a
// weak_ptr, so an open dialog never keeps a mount alive.
struct TMountState : std::enable_shared_from_this<TMountState> {
    GMountOperation* Operation = nullptr;
    GCancellable* Cancellable = nullptr;
    std::function<void(const TMountResult&)> Done;
    IMountQuestions* Questions = nullptr;
    // The one question the operation waits on now. An answer counts only from the question that is
    // still Open.
    std::shared_ptr<TMountQuestion> Open;
    // The host and user a remembered password belongs to.
    QByteArray Key;
    QString UriPassword;
    bool RememberedTried = false;
    // Set once an answer (from the URI, from memory or from the user) was sent. A later password
    // question then means that answer was refused.
    bool PasswordGiven = false;
    bool UserCancelled = false;
    // After Finish no reply may go to the operation.
    bool Finished = false;

    ~TMountState() {
        if (Operation) {
            g_signal_handlers_disconnect_by_data(Operation, this);
            g_object_unref(Operation);
        }
        if (Cancellable)
            g_object_unref(Cancellable);
    }

    // Marks the open question Done, so late answers from its dialog are ignored, then lets the
    // dialog close through OnWithdrawn.
    void Withdraw() {
        if (std::shared_ptr<TMountQuestion> open = std::exchange(Open, nullptr)) {
            open->Done = true;
            if (open->OnWithdrawn)
                open->OnWithdrawn();
        }
    }
    // OnAnswered runs while the question is still Open. The reply is skipped once the mount has
    // finished.
    void Reply(GMountOperationResult result) {
        if (Open && Open->OnAnswered)
            Open->OnAnswered();
        Open.reset();
        if (!Finished)
            g_mount_operation_reply(Operation, result);
    }
    // A new question withdraws the one before. With no answerer, Cancel replies "aborted" at once,
    // because the question is already Open, and the mount ends as cancelled.
    void Ask(std::shared_ptr<TMountQuestion> question) {
        Withdraw();
        question->State = weak_from_this();
        Open = question;
        IMountQuestions* answerer = Questions ? Questions : Answerer;
        if (!answerer) {
            question->Cancel();
            return;
        }
        answerer->Ask(question);
    }

    void AskPassword(const char* message, const char* user, const char* domain,
                     GAskPasswordFlags flags) {
        // A password the user already gave for this place answers first, once.
        if (!PasswordGiven && !UriPassword.isEmpty()) {
            PasswordGiven = true;
            // The user name the backend proposed is kept when it gave one.
            if (user)
                g_mount_operation_set_username(Operation, user);
            g_mount_operation_set_password(Operation, UriPassword.toUtf8().constData());
            // An automatic answer is never saved to a keyring.
            g_mount_operation_set_password_save(Operation, G_PASSWORD_SAVE_NEVER);
            Reply(G_MOUNT_OPERATION_HANDLED);
            return;
        }
        const auto remembered = Remembered().constFind(Key);
        if (!RememberedTried && remembered != Remembered().constEnd()) {
            RememberedTried = true;
            PasswordGiven = true;
            g_mount_operation_set_username(Operation, remembered->User.toUtf8().constData());
            g_mount_operation_set_password(Operation, remembered->Password.toUtf8().constData());
            g_mount_operation_set_domain(Operation, remembered->Domain.toUtf8().constData());
            g_mount_operation_set_password_save(Operation, G_PASSWORD_SAVE_NEVER);
            Reply(G_MOUNT_OPERATION_HANDLED);
            return;
        }
        auto question = std::make_shared<TMountQuestion>();
        question->Kind = TMountQuestion::mqPassword;
        question->Message = Utf8(message);
        question->User = Utf8(user);
        question->Domain = Utf8(domain);
        question->NeedUser = flags & G_ASK_PASSWORD_NEED_USERNAME;
        question->NeedPassword = flags & G_ASK_PASSWORD_NEED_PASSWORD;
        question->NeedDomain = flags & G_ASK_PASSWORD_NEED_DOMAIN;
        question->AnonymousAllowed = flags & G_ASK_PASSWORD_ANONYMOUS_SUPPORTED;
        question->CanRememberForever = flags & G_ASK_PASSWORD_SAVING_SUPPORTED;
        question->Retry = PasswordGiven;
        Ask(std::move(question));
    }
    void AskQuestion(const char* message, const char* const* choices) {
        auto question = std::make_shared<TMountQuestion>();
        question->Kind = TMountQuestion::mqChoice;
        question->Message = Utf8(message);
        // Choices is a null-terminated array, and a null array gives no choices.
        for (const char* const* choice = choices; choice && *choice; ++choice)
            question->Choices.append(Utf8(*choice));
        question->Fingerprint = FingerprintIn(question->Message);
        Ask(std::move(question));
    }

    // ALREADY_MOUNTED counts as success. A user's cancel wins over whatever error the backend
    // reports. Done is taken out, so it runs at most once, and not at all once the handle cleared
    // it.
    void Finish(GError* error) {
        Finished = true;
        Withdraw();
        TMountResult result;
        if (!error || g_error_matches(error, G_IO_ERROR, G_IO_ERROR_ALREADY_MOUNTED)) {
            result.Outcome = TMountResult::mrMounted;
        } else if (UserCancelled || g_error_matches(error, G_IO_ERROR, G_IO_ERROR_FAILED_HANDLED) ||
                   g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
            result.Outcome = TMountResult::mrCancelled;
        } else {
            result.Outcome = TMountResult::mrFailed;
            result.Error = Utf8(error->message);
        }
        if (auto done = std::exchange(Done, nullptr))
            done(result);
    }

    // GIO's own handler, which runs after ours unless stopped, answers "not handled" at the
    // next idle moment: an answer the user gives later would find the question gone.
    static void OnAskPassword(GMountOperation* op, const char* message, const char* user,
                              const char* domain, GAskPasswordFlags flags, gpointer data) {
        // See the comment above: stopping emission keeps GIO's default handler from answering "not
        // handled" first.
        g_signal_stop_emission_by_name(op, "ask-password");
        static_cast<TMountState*>(data)->AskPassword(message, user, domain, flags);
    }
    static void OnAskQuestion(GMountOperation* op, const char* message, const char** choices,
                              gpointer data) {
        g_signal_stop_emission_by_name(op, "ask-question");
        static_cast<TMountState*>(data)->AskQuestion(message, choices);
    }
    // The backend took back its question, so only the dialog is closed. No reply is sent.
    static void OnAborted(GMountOperation*, gpointer data) {
        static_cast<TMountState*>(data)->Withdraw();
    }
    // Takes back the heap shared_ptr given to GIO. It keeps the state alive through Finish and may
    // be the last reference when the handle is already gone.
    static void OnMounted(GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<std::shared_ptr<TMountState>> held(
            static_cast<std::shared_ptr<TMountState>*>(data));
        GError* error = nullptr;
        g_file_mount_enclosing_volume_finish(G_FILE(source), result, &error);
        (*held)->Finish(error);
        if (error)
            g_error_free(error);
    }
};

void TMountQuestion::AnswerPassword(const QString& user, const QString& password,
                                    const QString& domain, bool remember, bool anonymous) {
    // Done is flipped first, so only the first answer counts. The state check drops answers to a
    // mount that ended or moved on to another question.
    if (std::exchange(Done, true))
        return;
    const std::shared_ptr<TMountState> state = State.lock();
    if (!state || state->Open.get() != this)
        return;
    GMountOperation* op = state->Operation;
    g_mount_operation_set_anonymous(op, anonymous);
    g_mount_operation_set_username(op, user.toUtf8().constData());
    g_mount_operation_set_password(op, password.toUtf8().constData());
    g_mount_operation_set_domain(op, domain.toUtf8().constData());
    GPasswordSave save = G_PASSWORD_SAVE_NEVER;
    // A remembered password is kept in the process even when the keyring may also save it. Not
    // remembering erases any earlier entry for this place.
    if (remember && !anonymous) {
        // GVfs offers its keyring whenever it was built with one, also where no secret service
        // runs to keep the password: the program keeps it as well, until it ends.
        if (CanRememberForever)
            save = G_PASSWORD_SAVE_PERMANENTLY;
        Remembered().insert(state->Key, {user, password, domain});
    } else {
        Remembered().remove(state->Key);
    }
    g_mount_operation_set_password_save(op, save);
    state->PasswordGiven = true;
    state->Reply(G_MOUNT_OPERATION_HANDLED);
}

void TMountQuestion::AnswerChoice(int index) {
    if (std::exchange(Done, true))
        return;
    const std::shared_ptr<TMountState> state = State.lock();
    if (!state || state->Open.get() != this)
        return;
    g_mount_operation_set_choice(state->Operation, index);
    state->Reply(G_MOUNT_OPERATION_HANDLED);
}

void TMountQuestion::Cancel() {
    if (std::exchange(Done, true))
        return;
    const std::shared_ptr<TMountState> state = State.lock();
    if (!state || state->Open.get() != this)
        return;
    // Marks the cancel as the user's, so Finish reports mrCancelled whatever error GIO then gives.
    state->UserCancelled = true;
    state->Reply(G_MOUNT_OPERATION_ABORTED);
}

void SetMountQuestions(IMountQuestions* questions) {
    Answerer = questions;
}

IMountQuestions* MountQuestions() {
    return Answerer;
}

void ForgetRememberedPasswords() {
    Remembered().clear();
}

TRemoteMount::~TRemoteMount() {
    if (!State)
        return;
    // Done is cleared before cancelling, so the cancelled mount's completion calls nothing. The
    // state lives on until OnMounted releases GIO's reference.
    State->Done = nullptr;
    State->Withdraw();
    g_cancellable_cancel(State->Cancellable);
}

std::shared_ptr<TRemoteMount> MountRemote(const TRemoteUri& uri,
                                          std::function<void(const TMountResult&)> done,
                                          IMountQuestions* questions) {
    auto state = std::make_shared<TMountState>();
    state->Done = std::move(done);
    state->Questions = questions;
    state->UriPassword = QString::fromUtf8(uri.Password);
    // The key for remembered passwords is the URI's root, so every place on the same host and user
    // shares one entry.
    state->Key = uri.Root();
    state->Operation = g_mount_operation_new();
    state->Cancellable = g_cancellable_new();
    g_signal_connect(state->Operation, "ask-password", G_CALLBACK(TMountState::OnAskPassword),
                     state.get());
    g_signal_connect(state->Operation, "ask-question", G_CALLBACK(TMountState::OnAskQuestion),
                     state.get());
    g_signal_connect(state->Operation, "aborted", G_CALLBACK(TMountState::OnAborted), state.get());
    GFile* file = g_file_new_for_uri(uri.Uri().constData());
    g_file_mount_enclosing_volume(file, G_MOUNT_MOUNT_NONE, state->Operation, state->Cancellable,
                                  TMountState::OnMounted, new std::shared_ptr<TMountState>(state));
    g_object_unref(file);
    // Made with new because the constructor is private to this friend.
    std::shared_ptr<TRemoteMount> handle(new TRemoteMount());
    handle->State = std::move(state);
    return handle;
}

namespace {
// A heap context that carries done through two async steps (find the mount, then unmount) and
// deletes itself in Finish.
struct TUnmount {
    std::function<void(const QString&)> Done;
    void Finish(GError* error) {
        // NOT_FOUND and NOT_MOUNTED count as "nothing mounted there" and give empty text, like
        // success.
        const QString text = error && !g_error_matches(error, G_IO_ERROR, G_IO_ERROR_NOT_FOUND) &&
                                     !g_error_matches(error, G_IO_ERROR, G_IO_ERROR_NOT_MOUNTED)
                                 ? Utf8(error->message)
                                 : QString();
        if (error)
            g_error_free(error);
        if (Done)
            Done(text);
        // Nothing may touch the object after this line.
        delete this;
    }
    static void OnUnmounted(GObject* source, GAsyncResult* result, gpointer data) {
        GError* error = nullptr;
        g_mount_unmount_with_operation_finish(G_MOUNT(source), result, &error);
        static_cast<TUnmount*>(data)->Finish(error);
    }
    // With no enclosing mount, the lookup's error ends the job. Otherwise the unmount runs with no
    // operation and no cancellable, and the same context is passed on.
    static void OnFound(GObject* source, GAsyncResult* result, gpointer data) {
        GError* error = nullptr;
        GMount* mount = g_file_find_enclosing_mount_finish(G_FILE(source), result, &error);
        if (!mount) {
            static_cast<TUnmount*>(data)->Finish(error);
            return;
        }
        g_mount_unmount_with_operation(mount, G_MOUNT_UNMOUNT_NONE, nullptr, nullptr, OnUnmounted,
                                       data);
        g_object_unref(mount);
    }
};
}  // namespace

void UnmountRemote(const TRemoteUri& uri, std::function<void(const QString& error)> done) {
    GFile* file = g_file_new_for_uri(uri.Uri().constData());
    g_file_find_enclosing_mount_async(file, G_PRIORITY_DEFAULT, nullptr, TUnmount::OnFound,
                                      new TUnmount{std::move(done)});
    g_object_unref(file);
}
