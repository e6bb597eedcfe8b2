#include "ExtractSteps.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QPointer>
#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "shell/archive/ArchiveExtractor.h"
#include "shell/fileops/ArchiveCopy.h"
#include "shell/fileops/FileOperation.h"
#include "shell/fileops/PasswordQuestion.h"
#include "shell/fileops/TreeCount.h"
#include "shell/items/PartialFile.h"
#include "shell/items/RawPaths.h"

namespace {
// Names tried for a partial folder or a numbered landing place before giving up; another program
// may take one between tries.
constexpr int NameAttempts = 1000;

QString Tr(const char* text) {
    return QCoreApplication::translate("Extract", text);
}

QList<QByteArray> ListFolder(const QByteArray& path) {
    QList<QByteArray> names = FolderNames(path);
    // In name order, so the questions of a merge come in an order the user can follow.
    std::sort(names.begin(), names.end());
    return names;
}

// Removes a tree without following any symbolic link in it: what the archive put there is not
// ours to follow.
bool RemoveTree(const QByteArray& path) {
    struct stat st {};
    if (::lstat(path.constData(), &st) != 0)
        return errno == ENOENT;
    if (!S_ISDIR(st.st_mode))
        return ::unlink(path.constData()) == 0;
    ::chmod(path.constData(), 0700);  // a folder extracted read-only still goes
    bool ok = true;
    for (const QByteArray& name : ListFolder(path)) ok = RemoveTree(JoinPath(path, name)) && ok;
    return ::rmdir(path.constData()) == 0 && ok;
}

// Renames from to to unless to is taken (EEXIST then); answers 0 or the errno.
int RenameNoReplace(const QByteArray& from, const QByteArray& to) {
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL)
        return errno;
    // No RENAME_NOREPLACE on this file system: look, then rename (a folder would replace an
    // empty folder otherwise).
    struct stat taken {};
    if (::lstat(to.constData(), &taken) == 0)
        return EEXIST;
    return ::rename(from.constData(), to.constData()) == 0 ? 0 : errno;
}

// The permission bits a new folder gets here (mkdir's 0777 less the umask), read without
// changing the umask, which other threads may be using.
mode_t NewFolderMode() {
    mode_t mask = 022;
    if (FILE* status = std::fopen("/proc/self/status", "re")) {
        char line[256];
        while (std::fgets(line, sizeof line, status)) {
            unsigned value = 0;
            if (std::sscanf(line, "Umask: %o", &value) == 1) {
                mask = mode_t(value);
                break;
            }
        }
        std::fclose(status);
    }
    return 0777 & ~mask;
}

// One archive extracted into one target folder.
class TArchiveExtraction {
public:
    TArchiveExtraction(const TFileOpContext& context, TPasswordQuestion* passwords,
                       const QByteArray& archive, const QByteArray& target, TFileOpReport& report)
        : Context(context),
          Passwords(passwords),
          Archive(archive),
          Target(target),
          Report(report) {}

    void Run();

private:
    bool Stopped() const { return Context.CancelFlag->load(); }
    void Fail(const QByteArray& path, const QString& reason) {
        Report.Failed.append({path, reason});
        Failed = true;
    }
    // Extracts into Stage, asking for the password as often as it takes; false when there is
    // nothing to place (cancelled, declined, unreadable).
    bool ExtractIntoStage();
    bool MakeStage();
    TConflictAnswer Ask(const QByteArray& inner, const QByteArray& from, const QByteArray& to);
    void PlaceSingle(const QByteArray& name);
    void PlaceFolder();
    // Moves what from holds into the folder to, asking about each clash; false once cancelled.
    bool Merge(const QByteArray& from, const QByteArray& to, const QByteArray& inner);
    void Landed(const QByteArray& made, bool replaced) {
        Report.Created.append(made);
        Report.Produced.append({Archive, made, replaced});
    }

    const TFileOpContext& Context;
    TPasswordQuestion* Passwords;
    QByteArray Archive;
    QByteArray Target;
    TFileOpReport& Report;
    QByteArray Stage;
    TExtractResult Result;
    bool Failed = false;
};

bool TArchiveExtraction::MakeStage() {
    const QByteArray stem = ArchiveStem(BaseName(Archive));
    for (int attempt = 1; attempt <= NameAttempts; ++attempt) {
        const QByteArray candidate = JoinPath(Target, PartialFileName(stem, attempt));
        if (::mkdir(candidate.constData(), 0700) == 0) {
            Stage = candidate;
            return true;
        }
        if (errno != EEXIST)
            break;
    }
    Fail(JoinPath(Target, stem), ErrnoText(errno));
    return false;
}

bool TArchiveExtraction::ExtractIntoStage() {
    const qint64 bytesBefore = Context.BytesDone->load();
    const qint64 itemsBefore = Context.ItemsDone->load();
    QByteArray passphrase;
    for (;;) {
        if (!MakeStage())
            return false;
        TExtractOptions options;
        options.Policy = ecpOverwrite;  // a fresh folder: nothing there to clash with
        options.Cancel = Context.CancelFlag;
        options.Passphrase = passphrase;
        options.OnArchiveRead = [this, bytesBefore](std::int64_t read) {
            Context.BytesDone->store(bytesBefore + read);
        };
        options.OnEntry = [this](const QByteArray& inner, TArchiveEntryKind kind) {
            ++*Context.ItemsDone;
            const QByteArray source = Archive + '/' + inner;
            if (Context.SetCurrent)
                Context.SetCurrent(source);
            if (kind == aekFile && Context.BeforeFile)
                Context.BeforeFile(source);
        };
        Result = ExtractWholeArchive(Archive, Stage, options);
        const bool wantsPassword = Result.Password == expRequired || Result.Password == expRejected;
        if (!wantsPassword || Stopped())
            break;
        // Read again from the start with the password: what came out before it goes first.
        RemoveTree(Stage);
        Stage.clear();
        Context.BytesDone->store(bytesBefore);
        Context.ItemsDone->store(itemsBefore);
        const std::optional<QByteArray> answer =
            Passwords ? Passwords->Ask(Archive, Result.Password == expRejected, *Context.CancelFlag)
                      : std::nullopt;
        if (!answer) {
            Context.CancelFlag->store(true);
            return false;
        }
        passphrase = *answer;
    }
    if (Stopped() || Result.Cancelled) {
        Context.CancelFlag->store(true);
        return false;
    }
    if (Result.Password == expUnreadable) {
        Fail(Archive, ArchivePasswordText(expUnreadable, Archive));
        return false;
    }
    return true;
}

TConflictAnswer TArchiveExtraction::Ask(const QByteArray& inner, const QByteArray& from,
                                        const QByteArray& to) {
    struct stat fromSt {
    }, toSt{};
    ::lstat(from.constData(), &fromSt);
    ::lstat(to.constData(), &toSt);
    return Context.Ask(Archive + '/' + inner, fromSt, to, toSt);
}

void TArchiveExtraction::PlaceSingle(const QByteArray& name) {
    const QByteArray from = JoinPath(Stage, name);
    QByteArray to = JoinPath(Target, name);
    for (int attempt = 0; attempt < NameAttempts; ++attempt) {
        const int error = RenameNoReplace(from, to);
        if (error == 0) {
            Landed(to, false);
            return;
        }
        if (error != EEXIST) {
            Fail(to, ErrnoText(error));
            return;
        }
        switch (Ask(name, from, to)) {
            case TConflictAnswer::Skip:
                Report.Skipped.append(Archive);
                Failed = true;  // not done, though nothing went wrong
                return;
            case TConflictAnswer::Cancel:
                Context.CancelFlag->store(true);
                return;
            case TConflictAnswer::KeepBoth:
                to = JoinPath(Target, UniqueNameIn(Target, name));
                continue;
            case TConflictAnswer::Replace:
                break;
        }
        struct stat fromSt {
        }, toSt{};
        ::lstat(from.constData(), &fromSt);
        if (::lstat(to.constData(), &toSt) != 0)
            continue;  // gone meanwhile: the name is free again
        if (S_ISDIR(fromSt.st_mode) && S_ISDIR(toSt.st_mode)) {
            if (Merge(from, to, name))
                Landed(to, true);
            return;
        }
        // rename() puts a file over a file only: a folder on either side goes first.
        if ((S_ISDIR(fromSt.st_mode) || S_ISDIR(toSt.st_mode)) && !RemoveTree(to)) {
            Fail(to, ErrnoText(errno));
            return;
        }
        if (::rename(from.constData(), to.constData()) != 0) {
            Fail(to, ErrnoText(errno));
            return;
        }
        Landed(to, true);
        return;
    }
    Fail(to, ErrnoText(EEXIST));
}

bool TArchiveExtraction::Merge(const QByteArray& from, const QByteArray& to,
                               const QByteArray& inner) {
    for (const QByteArray& name : ListFolder(from)) {
        if (Stopped())
            return false;
        const QByteArray source = JoinPath(from, name);
        QByteArray target = JoinPath(to, name);
        const QByteArray innerPath = inner + '/' + name;
        int error = RenameNoReplace(source, target);
        if (error == 0)
            continue;
        struct stat sourceSt {
        }, targetSt{};
        if (error == EEXIST && ::lstat(source.constData(), &sourceSt) == 0 &&
            ::lstat(target.constData(), &targetSt) == 0 && S_ISDIR(sourceSt.st_mode) &&
            S_ISDIR(targetSt.st_mode)) {
            if (!Merge(source, target, innerPath))
                return false;
            continue;
        }
        if (error == EEXIST) {
            switch (Ask(innerPath, source, target)) {
                case TConflictAnswer::Skip:
                    Report.Skipped.append(Archive + '/' + innerPath);
                    continue;
                case TConflictAnswer::Cancel:
                    Context.CancelFlag->store(true);
                    return false;
                case TConflictAnswer::KeepBoth:
                    target = JoinPath(to, UniqueNameIn(to, name));
                    error = RenameNoReplace(source, target);
                    break;
                case TConflictAnswer::Replace:
                    // rename() puts a file over a file only: a folder on either side goes first.
                    if ((S_ISDIR(sourceSt.st_mode) || S_ISDIR(targetSt.st_mode)) &&
                        !RemoveTree(target))
                        error = errno;
                    else
                        error = ::rename(source.constData(), target.constData()) == 0 ? 0 : errno;
                    break;
            }
        }
        if (error != 0)
            Fail(target, ErrnoText(error));
    }
    return true;
}

void TArchiveExtraction::PlaceFolder() {
    const QByteArray stem = ArchiveStem(BaseName(Archive));
    // Made 0700 while it filled; it lands as any new folder would.
    ::chmod(Stage.constData(), NewFolderMode());
    for (int n = 1; n <= NameAttempts; ++n) {
        const QByteArray name = n == 1 ? stem : stem + " (" + QByteArray::number(n) + ')';
        const QByteArray to = JoinPath(Target, name);
        const int error = RenameNoReplace(Stage, to);
        if (error == 0) {
            Stage.clear();
            Landed(to, false);
            return;
        }
        if (error != EEXIST) {
            Fail(to, ErrnoText(error));
            return;
        }
    }
    Fail(JoinPath(Target, stem), ErrnoText(EEXIST));
}

void TArchiveExtraction::Run() {
    if (Context.SetCurrent)
        Context.SetCurrent(Archive);
    if (ExtractIntoStage()) {
        for (qsizetype i = 0; i < Result.FailedEntries.size(); ++i) {
            const QString text = Result.EntryErrors.value(i);
            const qsizetype colon = text.indexOf(QStringLiteral(": "));
            Fail(Archive + '/' + Result.FailedEntries[i], colon < 0 ? text : text.mid(colon + 2));
        }
        if (Result.SkippedEntries > 0)
            Fail(Archive,
                 QCoreApplication::translate(
                     "Extract", "%n entries with unsafe or contradictory names were left out.",
                     nullptr, Result.SkippedEntries));
        const QList<QByteArray> names = ListFolder(Stage);
        if (names.size() == 1)
            PlaceSingle(names[0]);
        else if (names.size() > 1)
            PlaceFolder();
        else if (!Failed && Result.Error.isEmpty())
            Fail(Archive, Tr("There is nothing in it to extract."));
        // A damaged archive keeps what came out of it before the damage.
        if (!Result.Error.isEmpty())
            Fail(Archive, Result.Error);
    }
    if (!Stage.isEmpty())
        RemoveTree(Stage);
    if (!Failed && !Stopped())
        Report.Done.append(Archive);
}
}  // namespace

QByteArray ArchiveStem(const QByteArray& archiveName) {
    static const QList<QByteArray> extensions = {".zip", ".tar",  ".gz",  ".tgz",  ".xz", ".txz",
                                                 ".zst", ".tzst", ".bz2", ".tbz2", ".7z"};
    QByteArray stem = archiveName;
    for (bool dropped = true; dropped;) {
        dropped = false;
        const QByteArray lower = stem.toLower();
        for (const QByteArray& ext : extensions) {
            if (lower.size() > ext.size() && lower.endsWith(ext)) {
                stem.chop(ext.size());
                dropped = true;
                break;
            }
        }
    }
    return stem;
}

TFileOperation* NewExtractOperation(const QList<QByteArray>& archives,
                                    const QByteArray& targetFolder, QObject* parent) {
    auto* op = new TFileOperation(TFileOpKind::Extract, archives, targetFolder, parent);
    auto* passwords = new TPasswordQuestion(op);
    passwords->setObjectName(QStringLiteral("PasswordQuestion"));
    // The question is the operation's child: it goes after the operation has joined its worker.
    op->OwnStep = [archives, targetFolder, passwords](const TFileOpContext& context,
                                                      TFileOpReport& report) {
        for (const QByteArray& archive : archives) {
            struct stat st {};
            if (::stat(archive.constData(), &st) == 0)
                *context.BytesTotal += st.st_size;
        }
        for (const QByteArray& archive : archives) {
            if (context.CancelFlag->load())
                break;
            TArchiveExtraction(context, passwords, archive, targetFolder, report).Run();
        }
    };
    return op;
}

TPasswordQuestion* PasswordQuestionOf(const TFileOperation* op) {
    return op ? op->findChild<TPasswordQuestion*>(QStringLiteral("PasswordQuestion"),
                                                  Qt::FindDirectChildrenOnly)
              : nullptr;
}
