/*
 * Puts dialogs around file operations: a progress dialog that polls the operation, a conflict
 * dialog that answers its questions, a report box at the end and confirmations before permanent
 * deletion. RunPreparedFileOperation wires these together. It creates the progress dialog and
 * opens a conflict dialog on each ConflictAsked, with progress hidden while one is open. On
 * Finished it deletes the progress dialog, shows a summary when something failed or a cancel came
 * after work was done, then schedules the operation's deletion. The confirmation helpers start
 * their operation only after Yes.
 */
#include "FileOperationUi.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFile>
#include <QLabel>
#include <QLocale>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "shell/items/ByteSize.h"
#include "toolkit/base/FileNameCodec.h"

namespace {
// Gives the window title and heading verb; a kind not listed gives an empty string.
QString Verb(TFileOpKind kind) {
    switch (kind) {
        case TFileOpKind::Copy:
            return QStringLiteral("Copying");
        case TFileOpKind::Move:
            return QStringLiteral("Moving");
        case TFileOpKind::Link:
            return QStringLiteral("Linking");
        case TFileOpKind::Trash:
            return QStringLiteral("Moving to the trash");
        case TFileOpKind::Delete:
            return QStringLiteral("Deleting");
        case TFileOpKind::Restore:
            return QStringLiteral("Restoring");
        case TFileOpKind::EmptyTrash:
            return QStringLiteral("Emptying the trash");
        case TFileOpKind::Rename:
            return QStringLiteral("Renaming");
        case TFileOpKind::Extract:
            return QStringLiteral("Extracting");
        case TFileOpKind::Compress:
            return QStringLiteral("Compressing");
    }
    return QString();
}

QString Display(const QByteArray& path) {
    return DisplayFileName(path);
}
}  // namespace

// The dialog is not shown here: Refresh shows it once ShowDelayMs have passed, so quick operations
// never open a window.
TFileOperationProgressDialog::TFileOperationProgressDialog(TFileOperation* op, QWidget* parent)
    : QDialog(parent),
      Op(op),
      Heading(new QLabel(this)),
      Current(new QLabel(this)),
      Figures(new QLabel(this)),
      Bar(new QProgressBar(this)),
      Timer(new QTimer(this)) {
    setObjectName(QStringLiteral("FileOperationProgress"));
    setWindowTitle(Verb(op->Kind()));
    setMinimumWidth(460);
    Current->setTextFormat(Qt::PlainText);
    Current->setMinimumWidth(420);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Cancel, this);
    auto* layout = new QVBoxLayout(this);
    for (QWidget* w : {static_cast<QWidget*>(Heading), static_cast<QWidget*>(Current),
                       static_cast<QWidget*>(Bar), static_cast<QWidget*>(Figures),
                       static_cast<QWidget*>(buttons)})
        layout->addWidget(w);
    // Cancel does not close the dialog: it asks the operation to stop, if it is still there, and
    // waits for Finished, which deletes the dialog.
    connect(buttons, &QDialogButtonBox::rejected, this, [this] {
        if (Op)
            Op->Cancel();
        Heading->setText(QStringLiteral("Canceling…"));
    });
    connect(Timer, &QTimer::timeout, this, &TFileOperationProgressDialog::Refresh);
    // Clock counts from the dialog's creation and serves both the show delay and the speed.
    Clock.start();
    Timer->start(RefreshMs);
    Refresh();
}

void TFileOperationProgressDialog::Refresh() {
    // Polling stops once the operation is gone or finished; the labels keep their last values.
    if (!Op || Op->IsFinished()) {
        Timer->stop();
        return;
    }
    const TFileOpProgress p = Op->Progress();
    // At least 1 ms, so the speed below never divides by zero.
    const qint64 ms = std::max<qint64>(1, Clock.elapsed());
    // The heading names the item in progress, capped at the total: with 3 of 3 done it says "3 of
    // 3", not "4 of 3".
    Heading->setText(p.ItemsTotal > 0 ? QStringLiteral("%1 %2 of %3 items")
                                            .arg(Verb(Op->Kind()))
                                            .arg(std::min(p.ItemsDone + 1, p.ItemsTotal))
                                            .arg(p.ItemsTotal)
                                      : QStringLiteral("%1…").arg(Verb(Op->Kind())));
    Current->setText(
        Current->fontMetrics().elidedText(Display(p.Current), Qt::ElideMiddle, Current->width()));
    if (p.BytesTotal > 0) {
        Bar->setRange(0, 1000);
        // Bytes are scaled to 0..1000 so large counts fit the bar's int range: 250 MB of 1000 MB
        // gives 250. The speed is the average since the dialog was created.
        Bar->setValue(int(1000 * std::min(p.BytesDone, p.BytesTotal) / p.BytesTotal));
        Figures->setText(QStringLiteral("%1 of %2 — %3/s")
                             .arg(FormatByteSize(p.BytesDone), FormatByteSize(p.BytesTotal),
                                  FormatByteSize(p.BytesDone * 1000 / ms)));
    } else if (p.ItemsTotal > 0) {
        // QProgressBar takes int, so the item count is capped at INT_MAX.
        Bar->setRange(0, int(std::min<qint64>(p.ItemsTotal, INT_MAX)));
        Bar->setValue(int(std::min(p.ItemsDone, p.ItemsTotal)));
        Figures->clear();
    } else {
        // An empty range shows the bar as busy with no figure.
        Bar->setRange(0, 0);
    }
    // Not shown while a question is open; once the last one closes, the next tick shows it again.
    if (!isVisible() && OpenQuestions == 0 && Clock.elapsed() >= ShowDelayMs)
        show();
}

void TFileOperationProgressDialog::SetQuestionOpen(bool open) {
    // The count never drops below zero, and the dialog stays hidden while any question is open; it
    // only reappears on a later Refresh.
    OpenQuestions = std::max(0, OpenQuestions + (open ? 1 : -1));
    if (OpenQuestions > 0)
        hide();
}

TConflictDialog::TConflictDialog(TFileOperation* op, const TFileOpConflict& c, QWidget* parent)
    : QDialog(parent), Op(op), ApplyToAll(new QCheckBox(QStringLiteral("Apply to all"), this)) {
    setObjectName(QStringLiteral("FileConflict"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("File Conflict"));
    const QString name = Display(c.Target.mid(c.Target.lastIndexOf('/') + 1));
    // At least one character is kept, so "/a" gives folder "/" and name "a"; "/home/u/a.txt" gives
    // "/home/u" and "a.txt".
    const QString folder =
        Display(c.Target.left(std::max<qsizetype>(1, c.Target.lastIndexOf('/'))));
    auto* question = new QLabel(this);
    question->setTextFormat(Qt::PlainText);
    question->setText(
        QStringLiteral("“%1” already exists in “%2”.\nReplace it?").arg(name, folder));
    auto describe = [](bool isFolder, qint64 size, const QDateTime& modified) {
        return (isFolder ? QStringLiteral("folder") : FormatByteSize(size)) +
               QStringLiteral(", modified ") + QLocale().toString(modified, QLocale::ShortFormat);
    };
    auto* details = new QLabel(this);
    details->setTextFormat(Qt::PlainText);
    details->setText(QStringLiteral("Existing: %1\nNew: %2")
                         .arg(describe(c.TargetIsFolder, c.TargetSize, c.TargetModified),
                              describe(c.SourceIsFolder, c.SourceSize, c.SourceModified)));
    auto* buttons = new QDialogButtonBox(this);
    auto add = [&](const QString& text, TConflictAnswer answer, const char* name) {
        QPushButton* b = buttons->addButton(text, QDialogButtonBox::ActionRole);
        b->setObjectName(QString::fromLatin1(name));
        connect(b, &QPushButton::clicked, this, [this, answer] { Answer(answer); });
        return b;
    };
    // Two folders are offered Merge instead of Replace, with the same answer.
    add(c.SourceIsFolder && c.TargetIsFolder ? QStringLiteral("Merge") : QStringLiteral("Replace"),
        TConflictAnswer::Replace, "Replace");
    add(QStringLiteral("Skip"), TConflictAnswer::Skip, "Skip");
    // Enter loses nothing: the default keeps the existing item and the new one.
    QPushButton* keepBoth = add(QStringLiteral("Keep Both"), TConflictAnswer::KeepBoth, "KeepBoth");
    keepBoth->setDefault(true);
    add(QStringLiteral("Cancel"), TConflictAnswer::Cancel, "Cancel");
    ApplyToAll->setObjectName(QStringLiteral("ApplyToAll"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(question);
    layout->addWidget(details);
    layout->addWidget(ApplyToAll);
    layout->addWidget(buttons);
    keepBoth->setFocus();
    // Closes the dialog when the operation finishes before anyone answers.
    connect(op, &TFileOperation::Finished, this, &QWidget::close);
    // Closing the window is no answer to guess at: it cancels.
    connect(this, &QDialog::rejected, this, [this] {
        if (Op)
            Op->AnswerConflict(TConflictAnswer::Cancel, false);
    });
}

void TConflictDialog::Answer(TConflictAnswer answer) {
    if (Op)
        Op->AnswerConflict(answer, ApplyToAll->isChecked());
    // Cleared so that no later signal sends a second answer.
    Op = nullptr;
    accept();
}

TFileOperation* RunFileOperation(TFileOpKind kind, const QList<QByteArray>& sources,
                                 const QByteArray& targetFolder, QWidget* parent) {
    // The same parent goes to the operation and to its dialogs.
    return RunPreparedFileOperation(new TFileOperation(kind, sources, targetFolder, parent),
                                    parent);
}

TFileOperation* RunPreparedFileOperation(TFileOperation* op, QWidget* parent) {
    auto* progress = new TFileOperationProgressDialog(op, parent);
    // Guarded, so the handlers that run later never touch a deleted parent or progress dialog; a
    // gone parent leaves the conflict dialog without one.
    QPointer<QWidget> guardParent = parent;
    QPointer<TFileOperationProgressDialog> guardProgress = progress;
    // Connected with op as context, so these handlers go away with the operation.
    QObject::connect(op, &TFileOperation::ConflictAsked, op,
                     [op, guardParent, guardProgress](const TFileOpConflict& c) {
                         auto* d = new TConflictDialog(op, c, guardParent);
                         if (guardProgress) {
                             guardProgress->SetQuestionOpen(true);
                             // The question count drops when the conflict dialog is destroyed,
                             // whichever way it closed.
                             QObject::connect(d, &QObject::destroyed, guardProgress,
                                              [guardProgress] {
                                                  if (guardProgress)
                                                      guardProgress->SetQuestionOpen(false);
                                              });
                         }
                         d->open();
                     });
    QObject::connect(op, &TFileOperation::Finished, op, [op, progress, guardParent] {
        // Deleting the progress dialog here stops its timer.
        delete progress;
        const TFileOpReport& report = op->Report();
        // A cancel before anything was done shows no report.
        if (!report.Failed.isEmpty() || (report.Canceled && !report.Done.isEmpty())) {
            auto* box = new QMessageBox(QMessageBox::Warning, QStringLiteral("Gridfold"),
                                        report.Summary(), QMessageBox::Ok, guardParent);
            box->setObjectName(QStringLiteral("FileOperationReport"));
            box->setAttribute(Qt::WA_DeleteOnClose);
            box->open();
        }
        // deleteLater, so other receivers of Finished still run with op alive.
        op->deleteLater();
    });
    // Started only after both handlers are connected, so neither a question nor the finish goes
    // unhandled.
    op->Start();
    return op;
}

void ConfirmAndDeletePermanently(const QList<QByteArray>& paths, QWidget* parent) {
    if (paths.isEmpty())
        return;
    // One item is named by its last path component, several by their count.
    const QString what =
        paths.size() == 1
            ? QStringLiteral("“%1”").arg(Display(paths[0].mid(paths[0].lastIndexOf('/') + 1)))
            : QStringLiteral("these %1 items").arg(paths.size());
    auto* box =
        new QMessageBox(QMessageBox::Warning, QStringLiteral("Delete Permanently"),
                        QStringLiteral("Permanently delete %1?\nThis cannot be undone.").arg(what),
                        QMessageBox::Yes | QMessageBox::Cancel, parent);
    box->setObjectName(QStringLiteral("ConfirmDelete"));
    // Cancel is the default, so Enter deletes nothing.
    box->setDefaultButton(QMessageBox::Cancel);
    box->setAttribute(Qt::WA_DeleteOnClose);
    QPointer<QWidget> guardParent = parent;
    // The paths are captured by value; if the parent is gone by the answer, the operation runs
    // without one and with no target folder.
    QObject::connect(box, &QMessageBox::finished, box, [paths, guardParent](int result) {
        if (result == QMessageBox::Yes)
            RunFileOperation(TFileOpKind::Delete, paths, QByteArray(), guardParent);
    });
    box->open();
}

void ConfirmAndEmptyTrash(QWidget* parent) {
    auto* box = new QMessageBox(QMessageBox::Warning, QStringLiteral("Empty Trash"),
                                QStringLiteral("Permanently delete everything in the trash?"),
                                QMessageBox::Yes | QMessageBox::Cancel, parent);
    box->setObjectName(QStringLiteral("ConfirmEmptyTrash"));
    box->setDefaultButton(QMessageBox::Cancel);
    box->setAttribute(Qt::WA_DeleteOnClose);
    QPointer<QWidget> guardParent = parent;
    QObject::connect(box, &QMessageBox::finished, box, [guardParent](int result) {
        if (result == QMessageBox::Yes)
            RunFileOperation(TFileOpKind::EmptyTrash, {}, QByteArray(), guardParent);
    });
    box->open();
}
