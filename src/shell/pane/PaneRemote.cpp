/*
 * Keeps one pane's remote state: mounting a volume before a move, a "Not responding" note while a
 * remote call stays silent, and a place the start could not reach. Mount passes the mount's
 * questions through a relay that sets QuestionOpen, so a wait on the user never counts as a wait
 * on the server. Busy changes, arriving rows, root changes and mount progress all lead to Recheck.
 * Recheck asks WaitingOnServer and starts or stops the Silence timer, whose timeout sets
 * NotResponding. ShowNote pushes Note() to the status.
 */
#include "shell/pane/PaneRemote.h"

#include <QPointer>

#include "shell/fileops/RemoteOperation.h"
#include "shell/fileops/UndoHistory.h"
#include "shell/items/Namespace.h"
#include "shell/listing/FolderListing.h"
#include "shell/model/FolderModel.h"
#include "shell/pane/ExplorerListview.h"
#include "shell/pane/PaneStatus.h"
#include "shell/remote/RemoteMount.h"
#include "shell/ui/MountDialogs.h"

namespace {
// Makes a server's message read as a sentence after a colon, e.g. " timed out " becomes "timed
// out."; an empty text stays empty.
QString Sentence(QString text) {
    text = text.trimmed();
    if (!text.isEmpty() && !text.endsWith(u'.'))
        text += u'.';
    return text;
}

// The typable form when the uri parses as remote, else the uri as given.
QString Shown(const QString& uri) {
    const std::optional<TRemoteUri> place = ParseRemoteUri(uri.toUtf8());
    return place ? place->Typable() : uri;
}

// Three answers get their own wording; every other answer falls through to the generic text built
// from RemoteError.
QString ReasonFor(const TFolderProbe& probe, const QString& uri) {
    const QString place = Shown(uri);
    switch (probe.Answer) {
        case TFolderProbe::fpMissing:
            return QStringLiteral("“%1” does not exist.").arg(place);
        case TFolderProbe::fpNotFolder:
            return QStringLiteral("“%1” is not a folder.").arg(place);
        case TFolderProbe::fpCancelled:
            return QStringLiteral("Not connected to “%1”: the login was cancelled.").arg(place);
        case TFolderProbe::fpRemoteError:
        case TFolderProbe::fpArchiveError:
        case TFolderProbe::fpNotMounted:
        case TFolderProbe::fpFolder:
            break;
    }
    return QStringLiteral("Cannot reach “%1”: %2").arg(place, Sentence(probe.RemoteError));
}

// Hands a mount's questions to whoever answers them and tells the pane while one is open: the
// pane then waits for the user, not for the server.
class TQuestionRelay : public IMountQuestions {
public:
    // Called with true when a question is asked and false once it is answered. Ask calls it
    // unguarded, so it must be set before any question comes.
    std::function<void(bool open)> OpenChanged;
    void Ask(const std::shared_ptr<TMountQuestion>& question) override {
        // Set before the question is shown, so an answer given at once inside Ask still reports
        // closed after open. It captures a copy of the function, not the relay.
        question->OnAnswered = [open = OpenChanged] { open(false); };
        OpenChanged(true);
        // With no answerer set, the mount dialogs answer.
        IMountQuestions* answerer = MountQuestions();
        (answerer ? answerer : &MountDialogs())->Ask(question);
    }
};
}  // namespace

TPaneRemote::TPaneRemote(TVirtualExplorerListviewEx* pane, TFolderModel* model, TPaneStatus* status)
    : QObject(pane), Pane(pane), Model(model), Status(status) {
    // Single shot: one silence of NotRespondingMs raises the note once, and Recheck restarts it.
    Silence.setSingleShot(true);
    Silence.setInterval(NotRespondingMs);
    connect(&Silence, &QTimer::timeout, this, [this] {
        // The state may have moved on since the timer started, with no Recheck in between.
        if (!WaitingOnServer())
            return;
        NotResponding = true;
        ShowNote();
    });
    connect(pane, &TVirtualExplorerListviewEx::BusyChanged, this, [this] { Recheck(); });
    // Rows arriving are answers: the silence starts over.
    connect(model, &TFolderModel::RowsAddedInBatch, this, [this] {
        if (NotResponding) {
            NotResponding = false;
            ShowNote();
        }
        // Recheck starts the timer only when it is not running, so it has to be stopped here for
        // the silence to count from zero again.
        Silence.stop();
        Recheck();
    });
    // A new root means the pane moved, so PlaceToSave must stop offering the unreached place.
    connect(pane, &TVirtualExplorerListviewEx::RootChanged, this, [this] {
        if (!Unreached.isEmpty()) {
            Unreached.clear();
            UnreachedReason.clear();
            ShowNote();
        }
        Recheck();
    });
}

TPaneRemote::~TPaneRemote() = default;

void TPaneRemote::Mount(const TItemIdList& place,
                        std::function<void(std::optional<TFolderProbe>)> then) {
    // Resetting Mounting first means an earlier mount's then never runs.
    Drop();
    const std::optional<TRemoteUri> remote = RemoteOfPIDL(place);
    // A place with no remote volume gets a default probe at once, before Mount returns.
    if (!remote) {
        then(TFolderProbe());
        return;
    }
    auto relay = std::make_shared<TQuestionRelay>();
    // The relay's callback can outlive this object, because OnAnswered holds its own copy of it.
    QPointer<TPaneRemote> self(this);
    relay->OpenChanged = [self](bool open) {
        if (!self)
            return;
        self->QuestionOpen = open;
        self->Silence.stop();
        self->Recheck();
    };
    Mounting = MountRemote(
        *remote,
        [this, relay, then = std::move(then)](const TMountResult& result) {
            // Taking Mounting out makes WaitingOnServer stop counting the mount in the Recheck
            // below. done keeps the mount alive until this callback returns.
            const std::shared_ptr<TRemoteMount> done = std::move(Mounting);
            QuestionOpen = false;
            Recheck();
            if (result.Outcome == TMountResult::mrMounted) {
                then(std::nullopt);
                return;
            }
            TFolderProbe failed;
            // Every outcome other than mounted or cancelled becomes fpRemoteError, carrying the
            // mount's error text.
            failed.Answer = result.Outcome == TMountResult::mrCancelled
                                ? TFolderProbe::fpCancelled
                                : TFolderProbe::fpRemoteError;
            failed.RemoteError = result.Error;
            then(std::move(failed));
        },
        relay.get());
    // The relay lives as long as the mount that asks through it.
    MountRelay = relay;
    // Mounting is now set, so a busy pane starts counting silence at once.
    Recheck();
}

void TPaneRemote::Drop() {
    Mounting.reset();
    MountRelay.reset();
    QuestionOpen = false;
}

QString TPaneRemote::PlaceToSave() const {
    // A move under way wins over the root still shown. A move to a non-remote place saves nothing,
    // not the old root.
    if (const std::optional<TAskedPlace> asked = Pane->AskedPlace(); asked && asked->Moving) {
        const std::optional<TRemoteUri> place =
            asked->Folder ? RemoteOfPIDL(*asked->Folder) : std::nullopt;
        return place ? QString::fromLatin1(place->Uri()) : QString();
    }
    if (const std::optional<TRemoteUri> place =
            RemoteOfPIDL(Pane->RootFolderNamespace()->AbsolutePIDL()))
        return QString::fromLatin1(place->Uri());
    // Reached only when nothing remote is shown or asked; empty unless a restore failed.
    return Unreached;
}

void TPaneRemote::RestorePlace(const QString& uri) {
    const std::unique_ptr<TNamespace> place = TNamespace::FromParsingName(uri);
    // An unparsable or non-remote uri leaves the pane where it is.
    if (!place || !place->IsRemote())
        return;
    // The parsed name, not the uri as given, is what a failed restore keeps, so the next save
    // writes that form.
    const QString clean = place->GetNameForParsing();
    QPointer<TPaneRemote> self(this);
    Pane->BrowseTo(place->AbsolutePIDL(), [self, clean](const TFolderProbe& probe) {
        // Success, or a pane already gone, leaves no note.
        if (!self || probe.Answer == TFolderProbe::fpFolder)
            return;
        self->Unreached = clean;
        self->UnreachedReason = ReasonFor(probe, clean);
        self->ShowNote();
    });
}

void TPaneRemote::MakeFolder(const QByteArray& folder, std::function<void(const QByteArray&)> made,
                             std::function<void(const QString&)> failed) {
    FolderMaking.Start(
        this,
        [folder](const TWorkJob&) {
            QString error;
            // The worker picks the free "New Folder" name; an empty result means failure, with the
            // reason in error.
            const QByteArray name = MakeRemoteFolder(folder, "New Folder", &error);
            return std::pair{name, error};
        },
        [this, folder, made = std::move(made),
         failed = std::move(failed)](std::pair<QByteArray, QString> result) {
            if (result.first.isEmpty()) {
                failed(QStringLiteral("Unable to create the folder: %1").arg(result.second));
                return;
            }
            TUndoHistory::Instance()->Record(
                {QStringLiteral("New Folder"),
                 {{TUndoKind::Create, {}, LocationChild(folder, result.first)}}});
            // Listings of that folder are told before made runs, whichever pane shows them.
            TFolderListing::RemoteFolderChanged(folder);
            // made only runs while the model still shows the folder the make started in.
            if (Model->FolderLocation() == folder)
                made(result.first);
        },
        TWorkPriority::Normal);
}

QString TPaneRemote::Note() const {
    // "Not responding" outranks the reason a restore failed.
    return NotResponding ? QStringLiteral("Not responding") : UnreachedReason;
}

bool TPaneRemote::WaitingOnServer() const {
    // An open question means the pane waits on the user; a pane that is not busy waits on nothing.
    if (QuestionOpen || !Pane->Busy())
        return false;
    if (Mounting)
        return true;
    // A move counts only when its target is remote; a move to a local folder away from a remote
    // one does not.
    if (const std::optional<TAskedPlace> asked = Pane->AskedPlace(); asked && asked->Moving)
        return asked->Folder && RemoteOfPIDL(*asked->Folder).has_value();
    return Pane->RootFolderNamespace()->IsRemote();
}

void TPaneRemote::Recheck() {
    if (!WaitingOnServer()) {
        Silence.stop();
        if (NotResponding) {
            NotResponding = false;
            ShowNote();
        }
        return;
    }
    // Only starting an idle timer keeps repeated Rechecks from pushing the deadline back. Calls at
    // 0 ms and 3000 ms still give the note at 5000 ms, not 8000 ms.
    if (!Silence.isActive() && !NotResponding)
        Silence.start();
}

void TPaneRemote::ShowNote() {
    Status->SetNote(Note());
}
