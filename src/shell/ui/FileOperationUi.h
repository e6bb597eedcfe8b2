#pragma once
// The user's side of a file operation: a progress dialog that appears once the work has taken
// about half a second (items, bytes, speed, Cancel), the conflict question (Replace / Skip /
// Keep Both / Cancel, "Apply to all"), the report of what failed, and the confirmation before a
// permanent delete. Nothing here blocks: every dialog is shown with open() and answers by signal.
#include <QByteArray>
#include <QDialog>
#include <QElapsedTimer>
#include <QList>
#include <QPointer>

#include "shell/fileops/FileOperation.h"

class QCheckBox;
class QLabel;
class QProgressBar;
class QTimer;

// Starts the operation with its dialogs; the operation deletes itself after Finished (connect
// to it before returning to the event loop to hear the report).
TFileOperation* RunFileOperation(TFileOpKind kind, const QList<QByteArray>& sources,
                                 const QByteArray& targetFolder, QWidget* parent);
// The same for an operation made by the caller and not yet started (its target names set).
TFileOperation* RunPreparedFileOperation(TFileOperation* op, QWidget* parent);
// Asks "Permanently delete …?" (asynchronously) and deletes on Yes.
void ConfirmAndDeletePermanently(const QList<QByteArray>& paths, QWidget* parent);
// Asks before emptying every trash.
void ConfirmAndEmptyTrash(QWidget* parent);

class TFileOperationProgressDialog : public QDialog {
    Q_OBJECT
public:
    TFileOperationProgressDialog(TFileOperation* op, QWidget* parent);
    // Wait before the dialog shows: shorter work finishes without a flash of a window.
    static constexpr int ShowDelayMs = 500;
    // How often the figures refresh; faster reads as flicker, slower as a stall.
    static constexpr int RefreshMs = 200;
    // While a conflict question waits the work stands still; the question, not the progress,
    // is what the user must see.
    void SetQuestionOpen(bool open);
    TFileOperation* Operation() const { return Op; }

private:
    void Refresh();
    QPointer<TFileOperation> Op;
    QLabel* Heading;
    QLabel* Current;
    QLabel* Figures;
    QProgressBar* Bar;
    QTimer* Timer;
    QElapsedTimer Clock;
    int OpenQuestions = 0;
};

class TConflictDialog : public QDialog {
    Q_OBJECT
public:
    TConflictDialog(TFileOperation* op, const TFileOpConflict& conflict, QWidget* parent);

private:
    void Answer(TConflictAnswer answer);
    QPointer<TFileOperation> Op;
    QCheckBox* ApplyToAll;
};
