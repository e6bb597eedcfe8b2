// A pane's moves between folders: asking for one (the history's step, the place a save keeps
// meanwhile), the worker's look at the folder, landing there or failing (the reason in the status
// line, the pane staying where it is), back and forward, Up, and the asked-for place.
#include "shell/pane/PanePrivate.h"

#include <utility>

#include "shell/items/MimeTable.h"
#include "shell/pane/PaneFileActions.h"
#include "shell/pane/PaneRemote.h"
#include "shell/pane/PaneStatus.h"
#include "shell/pane/PaneViews.h"

bool TVirtualExplorerListviewEx::TPrivate::ChangeFolder(std::unique_ptr<TNamespace> folder,
                                                        TRootFolder kind,
                                                        std::optional<TPanePosition> position) {
    if (!folder)
        return false;
    // Land calls back into ChangeFolder with the probe's folder. A back or forward step under way
    // is copied into the asked move, because Land resets HistoryStep to Visit once it returns. The
    // landing passes on whatever folder came back; a null folder ends at the check above.
    if (!folder->Examined()) {
        TAsked asked = Asking(folder->AbsolutePIDL(), kind);
        asked.Position = std::move(position);
        if (HistoryStep != THistoryStep::Visit)
            asked.Step = HistoryStep;
        // std::function needs a copyable callable, and a lambda that holds a unique_ptr cannot be
        // copied, so the folder is shared.
        std::shared_ptr<const TNamespace> held(std::move(folder));
        Probe([held](const TWorkJob&) { return ProbeKnownFolder(*held); },
              [this, kind](TFolderProbe& probe, TAsked& asked) {
                  Land(std::move(probe.Folder), kind, asked);
              },
              std::move(asked));
        return true;
    }
    // A direct move clears any place message. During a landing, the message left since Probe
    // cleared it stays as it is.
    if (!Landing)
        SetPlaceError(QString(), QString());
    // These stop looks started for earlier moves, so their answers cannot land over this one.
    FolderCheck.Stop();
    ActivationCheck.Stop();
    if (Remote)
        Remote->Drop();
    Asked.reset();
    // The flag is cleared before SetChecking(false), so that call does not read the old folder;
    // the folder is read here only after the move is refused, and below for the new folder.
    const bool deferred = std::exchange(OpenDeferred, false);
    SetChecking(false);
    folder->RememberFolderAnswer();
    bool allow = true;
    if (Q->OnRootChanging)
        Q->OnRootChanging(Q, kind, Folder.get(), folder.get(), allow);
    // Refused: if the pane was activated while the move waited, the folder it stays on is read
    // now.
    if (!allow) {
        if (deferred && Active)
            OpenFolder();
        return false;
    }
    // The folder left is taken before Folder is replaced.
    const TItemIdList left = Folder->AbsolutePIDL();
    switch (HistoryStep) {
        case THistoryStep::Back:
            // This pops the entry the back peek found and puts the folder left at the front of
            // Forward.
            History.CommitBack(left);
            break;
        case THistoryStep::Forward:
            History.CommitForward(left);
            break;
        case THistoryStep::Visit:
            // An inactive pane shows nothing: where it was set is no place the user saw.
            if (Active)
                History.Visited(left, folder->AbsolutePIDL());
            break;
        case THistoryStep::Silent:
            break;
    }
    PendingRename.clear();
    ExecuteCheck.Stop();
    Root = kind;
    Folder = std::move(folder);
    // Any work started for the old folder sees a different generation and drops its result.
    ++Generation;
    Columns->NewFolder();
    Restore->Clear();
    HiddenChoiceTop.clear();
    // The position is set after Clear, so only this move's position is put back.
    if (position)
        Restore->Set(std::move(*position));
    if (Active) {
        OpenFolder();
    } else {
        // Not read while inactive, but its columns are the folder's from now on, so that a
        // sort by caption finds them.
        Model->SetFolderUnread(Folder->AbsolutePIDL());
        RebuildColumns();
    }
    Q_EMIT Q->RootChanged();
    return true;
}

TVirtualExplorerListviewEx::TPrivate::TAsked TVirtualExplorerListviewEx::TPrivate::Asking(
    std::optional<TItemIdList> folder, TRootFolder kind) const {
    TAsked asked;
    asked.Folder = std::move(folder);
    asked.Kind = kind;
    // With SetRecordsHistory(false), every move asked afterwards is Silent and leaves both lists
    // as they are.
    asked.Step = RecordsHistory ? THistoryStep::Visit : THistoryStep::Silent;
    return asked;
}

bool TVirtualExplorerListviewEx::TPrivate::Land(std::unique_ptr<TNamespace> folder,
                                                TRootFolder kind, TAsked& asked) {
    // The step holds only while ChangeFolder runs. Afterwards it goes back to Visit, so a later
    // direct ChangeFolder records a plain visit.
    HistoryStep = asked.Step;
    Landing = true;
    const bool moved = ChangeFolder(std::move(folder), kind, std::move(asked.Position));
    Landing = false;
    HistoryStep = THistoryStep::Visit;
    return moved;
}

void TVirtualExplorerListviewEx::TPrivate::Probe(TProbeWork work, TProbeLanding land,
                                                 TAsked asked) {
    SetPlaceError(QString(), QString());
    SetChecking(true);
    ExecuteCheck.Stop();
    if (Remote)
        Remote->Drop();
    // A save sees this place from now on, through AskedPlace.
    Asked = std::move(asked);
    // Raising the serial makes the answer of any earlier look or mount stale.
    LookAgain(++ProbeSerial, std::move(work), std::move(land));
    if (Remote)
        Remote->Recheck();
}

void TVirtualExplorerListviewEx::TPrivate::LookAgain(quint64 serial, TProbeWork work,
                                                     TProbeLanding land, bool mounted) {
    FolderCheck.Start(
        Q, work,
        [this, serial, work, land, mounted](TFolderProbe probe) {
            // On the second look, after a mount, a place still not mounted fails instead of
            // mounting again without end.
            if (probe.Answer == TFolderProbe::fpNotMounted && mounted) {
                probe.Answer = TFolderProbe::fpRemoteError;
                probe.RemoteError = QStringLiteral("The place was mounted, then was not.");
            } else if (probe.Answer == TFolderProbe::fpNotMounted && probe.Folder) {
                // A place on another machine is mounted first; then the move looks again.
                Remote->Mount(probe.Folder->AbsolutePIDL(),
                              [this, serial, work, land](std::optional<TFolderProbe> failed) {
                                  // A newer Probe raised the serial while the mount ran, so this
                                  // answer belongs to a move no longer wanted.
                                  if (serial != ProbeSerial)
                                      return;
                                  if (failed)
                                      Answered(serial, land, *failed);
                                  else
                                      LookAgain(serial, work, land, true);
                              });
                return;
            }
            Answered(serial, land, probe);
        },
        TWorkPriority::Normal);
}

void TVirtualExplorerListviewEx::TPrivate::Answered(quint64 serial, const TProbeLanding& land,
                                                    TFolderProbe& probe) {
    // Asked is taken out before land runs: a land that starts another move through Probe sets a
    // new Asked, and resetting afterwards would wipe it. If Asked is already gone, the landing
    // uses the defaults: a Visit to rfCustomPIDL with no position.
    TAsked landing = Asked.value_or(TAsked());
    Asked.reset();
    land(probe, landing);
    // Unless the landing asked for another move.
    if (serial == ProbeSerial)
        SetChecking(false);
}

void TVirtualExplorerListviewEx::TPrivate::SetChecking(bool checking) {
    // Only changes of state act, so the cursor, MoveSettled and busy notes follow transitions and
    // not repeated calls.
    if (Checking == checking)
        return;
    Checking = checking;
    if (!checking) {
        Asked.reset();
        QueueSettled();
    }
    // Activated during a move that ended without ChangeFolder using the flag (a failed look or a
    // landing never taken): the folder the pane stays on is read.
    if (!checking && std::exchange(OpenDeferred, false) && Active)
        OpenFolder();
    // The old folder stays in view until the answer comes: the cursor says the pane waits.
    if (checking)
        Views->setCursor(Qt::BusyCursor);
    else
        Views->unsetCursor();
    UpdateMessage();
    NoteBusy();
}

void TVirtualExplorerListviewEx::TPrivate::QueueSettled() {
    // Several settles within one event make a single queued call.
    if (SettleQueued)
        return;
    SettleQueued = true;
    QMetaObject::invokeMethod(
        Q,
        [this] {
            SettleQueued = false;
            // If a new look began before the queued call ran, nothing is emitted; that look's end
            // queues again.
            if (!Checking)
                Q_EMIT Q->MoveSettled();
        },
        Qt::QueuedConnection);
}

void TVirtualExplorerListviewEx::TPrivate::SetPlaceError(const QString& text,
                                                         const QString& asked) {
    if (text == PlaceError && asked == PlaceAsked)
        return;
    PlaceError = text;
    // Asked text is kept only with an error. For example, ("", "x") stores two empty strings.
    PlaceAsked = text.isEmpty() ? QString() : asked;
    if (Status)
        Status->SetMessage(PlaceError);
    Q_EMIT Q->PlaceMessageChanged();
}

void TVirtualExplorerListviewEx::SetRootFolder(TRootFolder value) {
    // rfCustom and rfCustomPIDL go back to the path or identifier stored by their own setters.
    if (value == rfCustom) {
        SetRootFolderCustomPath(D->CustomPath);
        return;
    }
    if (value == rfCustomPIDL) {
        SetRootFolderCustomPIDL(D->CustomPIDL);
        return;
    }
    // Where a kind of folder lies is looked up on the disk: on a worker.
    D->Probe(
        [value](const TWorkJob&) {
            const std::unique_ptr<TNamespace> folder = TNamespace::FromRootFolder(value);
            return ProbeKnownFolder(*folder);
        },
        [this, value](TFolderProbe& probe, TPrivate::TAsked& asked) {
            D->Land(std::move(probe.Folder), value, asked);
        },
        D->Asking(std::nullopt, value));
}

void TVirtualExplorerListviewEx::SetRootFolderCustomPath(const QString& path) {
    // The path is stored even when it does not parse; the pane then does not move.
    D->CustomPath = path;
    std::shared_ptr<const TNamespace> ns = TNamespace::FromParsingName(path);
    if (!ns)
        return;
    D->Probe([ns](const TWorkJob&) { return ProbeKnownFolder(*ns); },
             [this](TFolderProbe& probe, TPrivate::TAsked& asked) {
                 // Any other answer just ends the look, and the pane stays where it is.
                 if (probe.Answer == TFolderProbe::fpFolder)
                     D->Land(std::move(probe.Folder), rfCustom, asked);
             },
             D->Asking(ns->AbsolutePIDL(), rfCustom));
}

void TVirtualExplorerListviewEx::SetRootFolderCustomPIDL(const TItemIdList& pidl) {
    D->CustomPIDL = pidl;
    D->HasCustomPIDL = true;
    D->ChangeFolder(std::make_unique<TNamespace>(pidl), rfCustomPIDL);
}

bool TVirtualExplorerListviewEx::BrowseTo(const QString& parsingName) {
    const auto ns = TNamespace::FromParsingName(parsingName);
    // False only when the name does not parse. True means a move was asked, not that it landed.
    if (!ns)
        return false;
    BrowseTo(ns->AbsolutePIDL());
    return true;
}

void TVirtualExplorerListviewEx::BrowseTo(const TItemIdList& folder, TBrowseAnswer answered,
                                          bool confirmArchive) {
    // An archive is browsed as a folder, and so is a folder inside one.
    D->Probe(
        [folder, confirmArchive](const TWorkJob& job) {
            return ProbeFolder(folder, confirmArchive, &job.StopFlag());
        },
        [this, answered = std::move(answered)](TFolderProbe& probe, TPrivate::TAsked& asked) {
            if (probe.Answer == TFolderProbe::fpFolder)
                D->Land(std::make_unique<TNamespace>(*probe.Folder), rfCustomPIDL, asked);
            if (answered)
                answered(probe);
        },
        D->Asking(folder, rfCustomPIDL));
}

bool TVirtualExplorerListviewEx::Busy() const {
    // Busy while a move is looked at, or while an active pane's model is still reading.
    return D->Checking || (D->Active && D->Model->Busy());
}

bool TVirtualExplorerListviewEx::MovePending() const {
    return D->Checking;
}

std::optional<TAskedPlace> TVirtualExplorerListviewEx::AskedPlace() const {
    // A move in flight comes first. Failing that, a position still waiting to be put back in the
    // folder shown, which is no move.
    if (D->Asked) {
        TAskedPlace place;
        place.Moving = true;
        place.Folder = D->Asked->Folder;
        place.Kind = D->Asked->Kind;
        place.Position = D->Asked->Position;
        return place;
    }
    if (D->Restore->Pending()) {
        TAskedPlace place;
        place.Folder = D->Folder->AbsolutePIDL();
        place.Kind = D->Root;
        place.Position = D->Restore->Position();
        return place;
    }
    return std::nullopt;
}

void TVirtualExplorerListviewEx::SetRecordsHistory(bool records) {
    D->RecordsHistory = records;
}

void TVirtualExplorerListviewEx::SetSortCaptionWhenSettled(const QString& caption) {
    D->SortCaptionWhenSettled = caption;
}

std::optional<QString> TVirtualExplorerListviewEx::SortCaptionWhenSettled() const {
    return D->SortCaptionWhenSettled;
}

std::optional<QString> TVirtualExplorerListviewEx::TakeSortCaptionWhenSettled() {
    // Taking clears the value, so the sort is applied once.
    return std::exchange(D->SortCaptionWhenSettled, std::nullopt);
}

void TVirtualExplorerListviewEx::SetSortDirectionWhenSettled(TSortDirection direction) {
    D->SortDirectionWhenSettled = direction;
}

std::optional<TSortDirection> TVirtualExplorerListviewEx::SortDirectionWhenSettled() const {
    return D->SortDirectionWhenSettled;
}

std::optional<TSortDirection> TVirtualExplorerListviewEx::TakeSortDirectionWhenSettled() {
    return std::exchange(D->SortDirectionWhenSettled, std::nullopt);
}

namespace {
// The place a pane goes to, as a namespace: a move's folder, or the folder its kind stands for.
std::unique_ptr<TNamespace> AskedNamespace(const TAskedPlace& asked) {
    // No folder means the folder the kind stands for, as SetRootFolder asks it.
    return asked.Folder ? std::make_unique<TNamespace>(*asked.Folder)
                        : TNamespace::FromRootFolder(asked.Kind);
}
}  // namespace

QByteArray TVirtualExplorerListviewEx::FolderForFiles() const {
    if (const std::optional<TAskedPlace> asked = AskedPlace(); asked && asked->Moving) {
        const auto ns = AskedNamespace(*asked);
        // While moving, files go to the destination's path. It is empty for a virtual folder or
        // one inside an archive.
        return ns && ns->FileSystem() && !ns->InArchive() ? ns->FileSystemPath() : QByteArray();
    }
    return D->Actions ? D->Actions->TargetFolder() : QByteArray();
}

QString TVirtualExplorerListviewEx::PlaceCaption() const {
    if (const std::optional<TAskedPlace> asked = AskedPlace(); asked && asked->Moving)
        if (const auto ns = AskedNamespace(*asked))
            return ns->GetNameInFolder();
    return D->Folder->GetNameInFolder();
}

const TPaneHistory& TVirtualExplorerListviewEx::History() const {
    return D->History;
}

void TVirtualExplorerListviewEx::ClearHistory() {
    D->History.Clear();
}

namespace {
// The first folder of a history list that is still there, examined; on a worker.
TFolderProbe FirstExistingFolder(const std::deque<TItemIdList>& list, const TWorkJob& job) {
    for (const TItemIdList& candidate : list) {
        // A stop ends the walk with an empty probe, the same as finding nothing.
        if (job.StopRequested())
            break;
        if (!HistoryFolderExists(candidate))
            continue;
        // The entry is marked as a directory for ProbeKnownFolder, because HistoryFolderExists
        // only said that something is there.
        TItemAttributes folder;
        folder.Folder = true;
        folder.Mime = MimeTable::Directory;
        return ProbeKnownFolder(TNamespace(candidate, folder));
    }
    return TFolderProbe();
}
}  // namespace

bool TVirtualExplorerListviewEx::BrowseBack() {
    if (!D->History.CanGoBack())
        return false;
    // The list's front is what a save keeps; the folder reached may be an older entry.
    TPrivate::TAsked asked = D->Asking(D->History.BackList().front(), rfCustomPIDL);
    asked.Step = TPrivate::THistoryStep::Back;
    D->Probe(
        [list = D->History.BackList()](const TWorkJob& job) {
            return FirstExistingFolder(list, job);
        },
        [this](TFolderProbe& probe, TPrivate::TAsked& asked) {
            // The entries before the one found are gone: dropped on the way.
            const TItemIdList found = probe.Folder ? probe.Folder->AbsolutePIDL() : TItemIdList();
            // The test accepts only the folder the worker found, so PeekBack pops every entry
            // before it. If no folder was found, every entry is refused and the list empties. For
            // example, with Back = [A, B, C], A gone and B there, A is popped and B is returned;
            // the landing's CommitBack pops B and leaves [C].
            const std::optional<TItemIdList> target = D->History.PeekBack(
                [&](const TItemIdList& f) { return probe.Folder && f == found; });
            if (!target)
                return;
            // Back into a folder that holds the one left: that one is focused, as Up does.
            const TItemIdList current = D->Folder->AbsolutePIDL();
            // For example, with target /a (one item) and current /a/b/c (three items), Item(1) is
            // b, and b is focused.
            if (!asked.Position && target->Count() < current.Count() &&
                target->IsAncestorOf(current))
                asked.Position = TPaneRestore::Selecting(*target, {current.Item(target->Count())});
            D->Land(std::move(probe.Folder), rfCustomPIDL, asked);
        },
        std::move(asked));
    return true;
}

bool TVirtualExplorerListviewEx::BrowseForward() {
    if (!D->History.CanGoForward())
        return false;
    TPrivate::TAsked asked = D->Asking(D->History.ForwardList().front(), rfCustomPIDL);
    asked.Step = TPrivate::THistoryStep::Forward;
    D->Probe([list = D->History.ForwardList()](
                 const TWorkJob& job) { return FirstExistingFolder(list, job); },
             [this](TFolderProbe& probe, TPrivate::TAsked& asked) {
                 const TItemIdList found =
                     probe.Folder ? probe.Folder->AbsolutePIDL() : TItemIdList();
                 // The same pruning as BrowseBack, without focusing the folder left.
                 const std::optional<TItemIdList> target = D->History.PeekForward(
                     [&](const TItemIdList& f) { return probe.Folder && f == found; });
                 if (!target)
                     return;
                 D->Land(std::move(probe.Folder), rfCustomPIDL, asked);
             },
             std::move(asked));
    return true;
}

bool TVirtualExplorerListviewEx::BrowseToSelecting(const QByteArray& folderPath,
                                                   const QList<QByteArray>& names) {
    auto ns = TNamespace::FromPath(folderPath);
    if (!ns)
        return false;
    QList<QByteArray> items;
    // Each name becomes an item of the folder, so the names are matched as given.
    for (const QByteArray& name : names) items.append(TItemIdList::NameItem(name));
    const TItemIdList folder = ns->AbsolutePIDL();
    return D->ChangeFolder(std::move(ns), rfCustomPIDL, TPaneRestore::Selecting(folder, items));
}

void TVirtualExplorerListviewEx::ShowPlaceError(const QString& text, const QString& asked) {
    D->SetPlaceError(text, asked);
}

QString TVirtualExplorerListviewEx::PlaceMessage() const {
    return D->PlaceError;
}

QString TVirtualExplorerListviewEx::PlaceAsked() const {
    return D->PlaceAsked;
}

void TVirtualExplorerListviewEx::DismissPlaceMessage() {
    D->SetPlaceError(QString(), QString());
}

void TVirtualExplorerListviewEx::BrowseToPrevLevel() {
    std::unique_ptr<TNamespace> parent = D->Folder->Parent();
    // The desktop has no parent, so Up there does nothing.
    if (!parent)
        return;
    // Coming up, the folder just left is the focused item, as file managers do it.
    const TItemIdList child = D->Folder->AbsolutePIDL();
    const TItemIdList folder = parent->AbsolutePIDL();
    // The last item of the folder left is its name in the parent, and it is the item focused.
    D->ChangeFolder(std::move(parent), rfCustomPIDL,
                    child.IsEmpty()
                        ? std::optional<TPanePosition>()
                        : TPaneRestore::Selecting(folder, {child.Item(child.Count() - 1)}));
}
