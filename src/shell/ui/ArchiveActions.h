#pragma once
// The item menu's archive entries and what they run: "Extract Here" on archives, "Compress…" on
// any selection, with the password box an encrypted zip asks for. Undo trashes what an
// extraction or a compression made.
#include <QByteArray>
#include <QDialog>
#include <QList>
#include <QPointer>

#include "shell/ui/SendToMenu.h"

class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class TFileOperation;
class TPasswordQuestion;
struct TItemMenuContext;

// True when every path names an archive file of a format the archive room reads (by its name:
// the menu must open without reading files).
bool AreArchiveFiles(const QList<QByteArray>& paths, const QList<bool>& folders);

// Adds "Extract Here" and "Extract To" (archives only) and "Compress…" for the context's
// selection (folders: parallel to its paths); answers whether it added any entry. Each entry's
// objectName is its command ("ExtractHere", "ExtractTo", "Compress").
bool AddArchiveEntries(QMenu* menu, const TItemMenuContext& context, const QList<bool>& folders);

// Extracts archives into targetFolder with the operation's dialogs and the password box; the
// operation deletes itself after Finished. Undo trashes what landed.
TFileOperation* RunExtract(const QList<QByteArray>& archives, const QByteArray& targetFolder,
                           QWidget* parent);
// "Extract Here": each archive into the folder that holds it.
void ExtractHere(const QList<QByteArray>& archives, QWidget* parent);
// "Extract To": one entry per other shown pane (disabled when it takes no files), then "Other
// Folder…" (a folder dialog). Each entry's objectName is "Target<n>" by the target's index; the
// last one "OtherFolder".
void FillExtractToMenu(QMenu* menu, const QList<QByteArray>& archives,
                       const QList<TPaneTarget>& targets, QWidget* parent);

// The password box of an encrypted archive: asked once per archive, again after a wrong one.
// OK answers the password, Cancel (or closing it) declines, which stops the extraction.
class TArchivePasswordDialog : public QDialog {
    Q_OBJECT
public:
    TArchivePasswordDialog(TPasswordQuestion* question, const QByteArray& archive, bool rejected,
                           QWidget* parent);

private:
    void Answer(bool given);
    QPointer<TPasswordQuestion> Question;
    QLineEdit* Password;
    bool Answered = false;
};
