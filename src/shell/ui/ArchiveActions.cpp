/*
 * Builds the item menu's archive entries and runs extractions with a password box.
 * AddArchiveEntries adds Extract Here and Extract To only when every selected path names an
 * archive file, and adds Compress for any selection outside an archive. Extract Here groups
 * archives by their folder, and each group goes to RunExtract. RunExtract builds the operation,
 * records it for undo, runs it, and opens a TArchivePasswordDialog each time the operation's
 * password question is asked. While that box is open, the matching progress dialog is told a
 * question is pending.
 */
#include "ArchiveActions.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMap>
#include <QMenu>
#include <QPushButton>
#include <QVBoxLayout>

#include "shell/fileops/ExtractSteps.h"
#include "shell/fileops/FileOperation.h"
#include "shell/fileops/PasswordQuestion.h"
#include "shell/fileops/UndoHistory.h"
#include "shell/items/ArchivePath.h"
#include "shell/items/RawPaths.h"
#include "shell/ui/CompressDialog.h"
#include "shell/ui/FileOperationUi.h"
#include "shell/ui/ItemMenu.h"
#include "toolkit/base/FileNameCodec.h"

namespace {
// The progress dialog of op, so that it stays out of the way while the password box is open.
TFileOperationProgressDialog* ProgressOf(TFileOperation* op, QWidget* parent) {
    // Looks among the parent's children first, then among top-level windows, because the progress
    // dialog may not be a child of parent (for example when parent is null).
    const QList<TFileOperationProgressDialog*> dialogs =
        parent ? parent->findChildren<TFileOperationProgressDialog*>()
               : QList<TFileOperationProgressDialog*>();
    for (TFileOperationProgressDialog* dialog : dialogs)
        if (dialog->Operation() == op)
            return dialog;
    for (QWidget* top : QApplication::topLevelWidgets())
        if (auto* dialog = qobject_cast<TFileOperationProgressDialog*>(top);
            dialog && dialog->Operation() == op)
            return dialog;
    return nullptr;
}
}  // namespace

TArchivePasswordDialog::TArchivePasswordDialog(TPasswordQuestion* question,
                                               const QByteArray& archive, bool rejected,
                                               QWidget* parent)
    : QDialog(parent), Question(question), Password(new QLineEdit(this)) {
    setObjectName(QStringLiteral("ArchivePassword"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Password Required"));
    const QString name = DisplayFileName(BaseName(archive));
    auto* text = new QLabel(this);
    text->setObjectName(QStringLiteral("Text"));
    text->setTextFormat(Qt::PlainText);
    text->setText(rejected ? QStringLiteral("The password for “%1” is wrong. Try again.").arg(name)
                           : QStringLiteral("“%1” is protected by a password.").arg(name));
    Password->setObjectName(QStringLiteral("Password"));
    Password->setEchoMode(QLineEdit::Password);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    QPushButton* ok = buttons->button(QDialogButtonBox::Ok);
    // OK stays disabled until something is typed, so an empty password cannot be given by
    // clicking.
    ok->setEnabled(false);
    connect(Password, &QLineEdit::textChanged, ok,
            [ok](const QString& typed) { ok->setEnabled(!typed.isEmpty()); });
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(text);
    layout->addWidget(Password);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, [this] {
        // Repeats the button's rule, so an accepted signal with an empty field gives no answer.
        if (!Password->text().isEmpty())
            Answer(true);
    });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // Closing the box is no password to guess at: it declines.
    connect(this, &QDialog::rejected, this, [this] { Answer(false); });
    Password->setFocus();
}

void TArchivePasswordDialog::Answer(bool given) {
    // A question gets at most one answer, even though both the OK path and the rejected signal
    // lead here.
    if (Answered)
        return;
    Answered = true;
    // Question is a QPointer: if the question is already gone, nothing is answered and the box
    // still closes normally.
    if (Question)
        Question->Answer(given ? std::optional<QByteArray>(Password->text().toUtf8())
                               : std::nullopt);
    // Only the OK path accepts here; declining already arrives through rejected, so calling reject
    // again is not needed.
    if (given)
        accept();
}

bool AreArchiveFiles(const QList<QByteArray>& paths, const QList<bool>& folders) {
    // An empty selection offers no archive entries.
    if (paths.isEmpty())
        return false;
    // folders.value(i) is false past the end of folders, so a shorter list treats the rest as
    // files. For example, paths {a.zip, b} with folders {false} depends only on whether "b" has an
    // archive extension.
    for (qsizetype i = 0; i < paths.size(); ++i)
        if (folders.value(i) || !HasArchiveExtension(BaseName(paths[i])))
            return false;
    return true;
}

TFileOperation* RunExtract(const QList<QByteArray>& archives, const QByteArray& targetFolder,
                           QWidget* parent) {
    TFileOperation* op = NewExtractOperation(archives, targetFolder, parent);
    // The box is created later, when the question is asked; the guard makes a parent closed by
    // then null instead of dangling.
    QPointer<QWidget> guardParent = parent;
    QObject::connect(PasswordQuestionOf(op), &TPasswordQuestion::Asked, op,
                     [op, guardParent](const QByteArray& archive, bool rejected) {
                         auto* box = new TArchivePasswordDialog(PasswordQuestionOf(op), archive,
                                                                rejected, guardParent);
                         QPointer<TFileOperationProgressDialog> progress =
                             ProgressOf(op, guardParent);
                         // The progress dialog may close before the box does, so it is held as a
                         // QPointer and checked again when the box is destroyed.
                         if (progress) {
                             progress->SetQuestionOpen(true);
                             QObject::connect(box, &QObject::destroyed, progress, [progress] {
                                 if (progress)
                                     progress->SetQuestionOpen(false);
                             });
                         }
                         // If the operation ends while the box is open, the box closes;
                         // WA_DeleteOnClose then deletes it, and its destroyed signal clears the
                         // progress dialog's flag.
                         QObject::connect(op, &TFileOperation::Finished, box, &QWidget::close);
                         box->open();
                     });
    // Registered before the operation runs, so the Finished signal it waits for cannot already
    // have been sent.
    TUndoHistory::Instance()->RecordWhenFinished(op, TUndoKind::Create, QStringLiteral("Extract"));
    return RunPreparedFileOperation(op, parent);
}

void ExtractHere(const QList<QByteArray>& archives, QWidget* parent) {
    // One operation per folder: search results may hold archives of several.
    QMap<QByteArray, QList<QByteArray>> byFolder;
    // QMap iterates in key order, so this list keeps the order in which folders first appear. For
    // example, /a/x.zip, /b/y.zip, /a/z.zip gives two runs: /a with x and z, then /b with y.
    QList<QByteArray> order;
    for (const QByteArray& archive : archives) {
        const QByteArray folder = ParentPath(archive);
        if (!byFolder.contains(folder))
            order.append(folder);
        byFolder[folder].append(archive);
    }
    for (const QByteArray& folder : order) RunExtract(byFolder.value(folder), folder, parent);
}

void FillExtractToMenu(QMenu* menu, const QList<QByteArray>& archives,
                       const QList<TPaneTarget>& targets, QWidget* parent) {
    QPointer<QWidget> guard = parent;
    for (int i = 0; i < targets.size(); ++i) {
        QAction* a = menu->addAction(targets[i].Caption);
        a->setObjectName(QStringLiteral("Target%1").arg(i));
        // A target without a folder is still listed but disabled.
        a->setEnabled(!targets[i].Folder.isEmpty());
        const QByteArray folder = targets[i].Folder;
        // The lambda captures copies, because the targets list and the menu's context may be gone
        // by the time the entry is triggered.
        QObject::connect(a, &QAction::triggered, menu,
                         [archives, folder, guard] { RunExtract(archives, folder, guard); });
    }
    if (!targets.isEmpty())
        menu->addSeparator();
    QAction* other = menu->addAction(QStringLiteral("Other Folder…"));
    other->setObjectName(QStringLiteral("OtherFolder"));
    QObject::connect(other, &QAction::triggered, menu, [archives, guard] {
        auto* dialog = new QFileDialog(guard, QStringLiteral("Extract To"));
        dialog->setObjectName(QStringLiteral("ExtractToFolder"));
        dialog->setFileMode(QFileDialog::Directory);
        dialog->setOption(QFileDialog::ShowDirsOnly);
        dialog->setAcceptMode(QFileDialog::AcceptOpen);
        dialog->setLabelText(QFileDialog::Accept, QStringLiteral("Extract Here"));
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        QObject::connect(dialog, &QFileDialog::fileSelected, dialog,
                         [archives, guard](const QString& folder) {
                             // A cancelled or empty choice extracts nothing; the chosen name is
                             // turned back into raw path bytes.
                             if (!folder.isEmpty())
                                 RunExtract(archives, EncodeFileName(folder), guard);
                         });
        dialog->open();
    });
}

bool AddArchiveEntries(QMenu* menu, const TItemMenuContext& c, const QList<bool>& folders) {
    // Items shown inside an archive get no archive entries, and the function returns false so the
    // caller knows nothing was added.
    if (c.Paths.isEmpty() || !c.ArchiveItems.isEmpty())
        return false;
    QPointer<QWidget> pane = c.Pane;
    // Copies are taken because the triggered lambdas outlive the context reference.
    const QList<QByteArray> paths = c.Paths;
    if (AreArchiveFiles(paths, folders)) {
        QAction* here = menu->addAction(QStringLiteral("Extract Here"));
        here->setObjectName(QStringLiteral("ExtractHere"));
        QObject::connect(here, &QAction::triggered, menu,
                         [paths, pane] { ExtractHere(paths, pane); });
        QMenu* to = menu->addMenu(QStringLiteral("Extract To"));
        to->setObjectName(QStringLiteral("ExtractTo"));
        FillExtractToMenu(to, paths, c.Targets, c.Pane);
    }
    // Compress is added for any selection that reaches this point, archives included.
    QAction* compress = menu->addAction(QStringLiteral("Compress…"));
    compress->setObjectName(QStringLiteral("Compress"));
    const QByteArray folder = c.Folder;
    const QList<TPaneTarget> targets = c.Targets;
    QObject::connect(compress, &QAction::triggered, menu, [paths, folders, folder, targets, pane] {
        (new TCompressDialog(paths, folders, folder, targets, pane))->open();
    });
    return true;
}
