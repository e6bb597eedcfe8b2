/*
 * Builds the Compress dialog and starts the compression it describes. The constructor fills the
 * name, format and folder choices; every edit runs Check, which recomputes ArchivePath and enables
 * Compress only when the name is usable and nothing exists at that path. Start checks once more,
 * remembers the format in LastFormat for later dialogs of the run and hands the path to
 * RunCompress. RunCompress creates the operation, has the undo history record it when it finishes
 * and runs it with the progress and conflict dialogs.
 */
#include "CompressDialog.h"

#include <sys/stat.h>

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "shell/fileops/CompressSteps.h"
#include "shell/fileops/FileOperation.h"
#include "shell/fileops/UndoHistory.h"
#include "shell/items/RawPaths.h"
#include "shell/ui/FileOperationUi.h"
#include "toolkit/base/FileNameCodec.h"

namespace {
// The format chosen last, for the rest of the run.
TArchiveFormat LastFormat = TArchiveFormat::Zip;

// The combo box lists the formats in this order; each item's data is the enum as an int, which
// Format converts back.
const TArchiveFormat AllFormats[] = {TArchiveFormat::Zip, TArchiveFormat::TarGz,
                                     TArchiveFormat::TarXz, TArchiveFormat::TarZst,
                                     TArchiveFormat::SevenZip};
}  // namespace

TFileOperation* RunCompress(const QList<QByteArray>& items, const QByteArray& folder,
                            const QByteArray& name, TArchiveFormat format, QWidget* parent) {
    TFileOperation* op = NewCompressOperation(items, folder, name, format, parent);
    // The undo record is attached before RunPreparedFileOperation starts the operation.
    TUndoHistory::Instance()->RecordWhenFinished(op, TUndoKind::Create, QStringLiteral("Compress"));
    return RunPreparedFileOperation(op, parent);
}

// One file loses its last extension: "/home/u/photo.jpg" gives "photo", while ".bashrc" (dot at 0)
// and a folder "my.dir" keep their whole names. Several items give the base name of the pane's
// folder, or of the first item's parent when the pane has no folder.
QByteArray TCompressDialog::DefaultName(const QList<QByteArray>& items, const QList<bool>& folders,
                                        const QByteArray& folder) {
    QByteArray name;
    if (items.size() == 1) {
        name = BaseName(items[0]);
        const qsizetype dot = name.lastIndexOf('.');
        // A file without its extension; a hidden file's leading dot is no extension.
        if (!folders.value(0) && dot > 0)
            name.truncate(dot);
    } else {
        name = BaseName(folder.isEmpty() && !items.isEmpty() ? ParentPath(items[0]) : folder);
    }
    // An empty or "/" base name falls back to "Archive".
    if (name.isEmpty() || name == "/")
        name = "Archive";
    return name;
}

TCompressDialog::TCompressDialog(const QList<QByteArray>& items, const QList<bool>& folders,
                                 const QByteArray& folder, const QList<TPaneTarget>& targets,
                                 QWidget* parent)
    : QDialog(parent),
      Items(items),
      Name(new QLineEdit(this)),
      Formats(new QComboBox(this)),
      Folders(new QComboBox(this)),
      Note(new QLabel(this)) {
    setObjectName(QStringLiteral("Compress"));
    // The dialog deletes itself once it closes, by Compress or Cancel.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Compress"));
    setMinimumWidth(420);
    Name->setObjectName(QStringLiteral("ArchiveName"));
    // The raw-byte name is decoded for display here; ArchivePath encodes the typed text back with
    // EncodeFileName. The text is set before textChanged is connected, so Check cannot run before
    // Ok exists.
    Name->setText(DecodeFileName(DefaultName(items, folders, folder)));
    Formats->setObjectName(QStringLiteral("ArchiveFormat"));
    for (const TArchiveFormat format : AllFormats)
        Formats->addItem(QString::fromLatin1(ArchiveFormatExtension(format)), int(format));
    // LastFormat only ever comes from Format, that is from this list, so findData finds it.
    Formats->setCurrentIndex(Formats->findData(int(LastFormat)));
    Folders->setObjectName(QStringLiteral("TargetFolder"));
    // The same fallback as DefaultName: without a pane folder, the first item's parent. As the
    // first entry it is the one chosen at start.
    const QByteArray own = folder.isEmpty() && !items.isEmpty() ? ParentPath(items[0]) : folder;
    Folders->addItem(DisplayFileName(own), own);
    // Targets with no folder are left out.
    for (const TPaneTarget& target : targets)
        if (!target.Folder.isEmpty())
            Folders->addItem(target.Caption, target.Folder);
    Note->setObjectName(QStringLiteral("Note"));
    // Plain text, so a file name in the note is never read as markup.
    Note->setTextFormat(Qt::PlainText);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    // Kept for Check, which enables and disables it.
    Ok = buttons->button(QDialogButtonBox::Ok);
    Ok->setText(QStringLiteral("Compress"));
    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Name:"), Name);
    form->addRow(QStringLiteral("Format:"), Formats);
    form->addRow(QStringLiteral("Folder:"), Folders);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(Note);
    layout->addWidget(buttons);
    connect(Name, &QLineEdit::textChanged, this, &TCompressDialog::Check);
    connect(Formats, &QComboBox::currentIndexChanged, this, &TCompressDialog::Check);
    connect(Folders, &QComboBox::currentIndexChanged, this, &TCompressDialog::Check);
    // Accepted goes to Start rather than accept, so the dialog stays open when Start finds the
    // name no longer usable.
    connect(buttons, &QDialogButtonBox::accepted, this, &TCompressDialog::Start);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    Name->setFocus();
    Name->selectAll();
    Check();
}

TArchiveFormat TCompressDialog::Format() const {
    return TArchiveFormat(Formats->currentData().toInt());
}

// Folder, name and chosen extension, with a typed copy of the extension removed first. The name is
// lowered for the comparison, the extension is not. A name that is only the extension is kept
// whole, so it is not cut to nothing before the extension is added.
QByteArray TCompressDialog::ArchivePath() const {
    QByteArray name = EncodeFileName(Name->text());
    const QByteArray extension = ArchiveFormatExtension(Format());
    // "photos.zip" typed with .zip chosen is "photos.zip", not "photos.zip.zip".
    if (name.toLower().endsWith(extension) && name.size() > extension.size())
        name.chop(extension.size());
    return JoinPath(Folders->currentData().toByteArray(), name + extension);
}

// A single space as the problem disables Compress yet shows no text, since the note shows the
// trimmed text: used for an empty name, "." and "..". lstat finds anything at the path, a dangling
// symbolic link included.
void TCompressDialog::Check() {
    const QString typed = Name->text();
    QString problem;
    if (typed.contains(QLatin1Char('/')))
        problem = QStringLiteral("A name cannot contain “/”.");
    else if (typed.isEmpty() || typed == QLatin1String(".") || typed == QLatin1String(".."))
        problem = QStringLiteral(" ");  // nothing to say yet, nothing to make either
    else {
        const QByteArray path = ArchivePath();
        struct stat st {};
        if (::lstat(path.constData(), &st) == 0)
            problem = QStringLiteral("“%1” already exists.").arg(DisplayFileName(BaseName(path)));
    }
    Note->setText(problem.trimmed());
    // Only a truly empty problem enables Compress; the space keeps it disabled.
    Ok->setEnabled(problem.isEmpty());
}

void TCompressDialog::Start() {
    // Something may have been created at the path since the last edit.
    Check();  // taken since the last look?
    if (!Ok->isEnabled())
        return;
    // Remembered only when compression starts, so a canceled dialog leaves the choice as it was.
    LastFormat = Format();
    const QByteArray path = ArchivePath();
    // The path is split again into folder and name for RunCompress; the operation's dialogs get
    // parentWidget because this dialog is about to close and delete itself.
    RunCompress(Items, ParentPath(path), BaseName(path), Format(), parentWidget());
    accept();
}
