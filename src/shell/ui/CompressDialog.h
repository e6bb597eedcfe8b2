#pragma once
// "Compress…": the archive's name, its format and the folder it goes to, then the compression
// with the operation's dialogs. The name is a file's name without its extension, a folder's name,
// or for several items the name of the folder that holds them. The format (.zip unless another
// was chosen since the program started) is remembered for the run. The folder is this pane's or
// another shown pane's. A name that is taken is said ("“photos.zip” already exists.") and the
// dialog waits for another.
#include <QByteArray>
#include <QDialog>
#include <QList>

#include "shell/archive/ArchiveWriter.h"
#include "shell/ui/SendToMenu.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class TFileOperation;

class TCompressDialog : public QDialog {
    Q_OBJECT
public:
    // items: what goes in; folder: the pane's own folder (the first choice); targets: the other
    // shown panes (those that take no files are left out).
    TCompressDialog(const QList<QByteArray>& items, const QList<bool>& folders,
                    const QByteArray& folder, const QList<TPaneTarget>& targets, QWidget* parent);

    // The name offered for items (raw bytes, no extension).
    static QByteArray DefaultName(const QList<QByteArray>& items, const QList<bool>& folders,
                                  const QByteArray& folder);
    // The archive the dialog would make now: folder, name and extension (raw bytes).
    QByteArray ArchivePath() const;
    TArchiveFormat Format() const;

private:
    // Says what stands in the way of the name and the folder chosen, and enables Compress.
    void Check();
    void Start();
    QList<QByteArray> Items;
    QLineEdit* Name;
    QComboBox* Formats;
    QComboBox* Folders;
    QLabel* Note;
    QPushButton* Ok;
};

// Compresses items into folder/name in the format with the operation's dialogs; the operation
// deletes itself after Finished. Undo trashes the archive.
TFileOperation* RunCompress(const QList<QByteArray>& items, const QByteArray& folder,
                            const QByteArray& name, TArchiveFormat format, QWidget* parent);
