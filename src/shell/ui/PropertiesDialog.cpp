/*
 * Shows name, type, location, size, modification time, permissions and link target for one or
 * several raw paths. Gather runs on a worker that the constructor starts. It posts a first
 * snapshot at once, then walks each selected folder with CountTree, posting growing counts no more
 * often than every UpdateEveryMs. Last, it posts a snapshot with Counting cleared. Each snapshot
 * travels through job.Deliver to Show, which rewrites every label.
 */
#include "PropertiesDialog.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QDateTime>
#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QFile>
#include <QFormLayout>
#include <QLabel>
#include <QLocale>
#include <QMimeDatabase>
#include <functional>

#include "shell/fileops/FileOperation.h"
#include "shell/fileops/TreeCount.h"
#include "shell/items/ByteSize.h"
#include "shell/items/RawPaths.h"
#include "shell/ui/FileOperationUi.h"
#include "toolkit/base/FileNameCodec.h"

namespace {
QString PermissionText(mode_t mode) {
    QString s;
    const char* letters = "rwxrwxrwx";
    for (int i = 0; i < 9; ++i)
        s += (mode & (0400 >> i)) ? QLatin1Char(letters[i]) : QLatin1Char('-');
    return s + QStringLiteral(" (%1)").arg(mode & 07777, 3, 8, QLatin1Char('0'));
}

using TPost = std::function<void(const TItemProperties&)>;

// What a folder holds below it, added to p; posted as it grows.
void CountTree(const QByteArray& folder, TItemProperties& p, const std::atomic<bool>& stop,
               QElapsedTimer& clock, const TPost& post) {
    VisitTree(folder, [&](const QByteArray& path, const struct stat& st) {
        // The folder itself is visited too but not counted; below it, every non-folder counts as a
        // file and adds its size.
        if (path != folder) {
            if (S_ISDIR(st.st_mode)) {
                ++p.Folders;
            } else {
                ++p.Files;
                p.Bytes += st.st_size;
            }
        }
        // One clock is shared by all folders of the selection, so posting stays throttled over the
        // whole walk, not per folder.
        if (clock.elapsed() >= TPropertiesDialog::UpdateEveryMs) {
            post(p);
            clock.restart();
        }
        // Answers false once stop is set, which asks VisitTree to end the walk.
        return !stop;
    });
}

void Gather(const QList<QByteArray>& paths, const std::atomic<bool>& stop, const TPost& post) {
    TItemProperties p;
    QMimeDatabase mime;
    const QByteArray first = paths.value(0);
    // The location is the parent of the first path, also when several items are selected.
    p.Location = DisplayFileName(ParentPath(first));
    if (paths.size() == 1) {
        p.Name = DisplayFileName(BaseName(first));
        struct stat st;
        // lstat describes a link itself, not what it points to. A failure posts the error alone
        // and ends counting.
        if (::lstat(first.constData(), &st) != 0) {
            p.Error = ErrnoText(errno);
            p.Counting = false;
            post(p);
            return;
        }
        p.Modified = QLocale().toString(QDateTime::fromSecsSinceEpoch(st.st_mtim.tv_sec),
                                        QLocale::LongFormat);
        p.Permissions = PermissionText(st.st_mode);
        if (S_ISLNK(st.st_mode)) {
            char target[4096];
            // readlink does not terminate the text, so exactly n bytes are taken.
            const ssize_t n = ::readlink(first.constData(), target, sizeof target);
            if (n >= 0)
                p.LinkTarget = DisplayFileName(QByteArray(target, int(n)));
        }
        p.Type = S_ISLNK(st.st_mode) ? QStringLiteral("Link")
                                     : mime.mimeTypeForFile(QFile::decodeName(first)).comment();
        // A folder's own size is left out; CountTree adds its contents below.
        if (!S_ISDIR(st.st_mode))
            p.Bytes = st.st_size;
        p.HasFolder = S_ISDIR(st.st_mode);
    } else {
        p.Name = QStringLiteral("%1 items").arg(paths.size());
        p.Type = QStringLiteral("Several items");
        for (const QByteArray& path : paths) {
            struct stat st;
            // Items that cannot be read are left out of the totals without a message.
            if (::lstat(path.constData(), &st) != 0)
                continue;
            if (S_ISDIR(st.st_mode))
                p.HasFolder = true;
            else
                p.Bytes += st.st_size;
        }
    }
    // This first post shows the cheap figures before any folder walk starts.
    post(p);
    QElapsedTimer clock;
    clock.start();
    for (const QByteArray& path : paths) {
        struct stat st;
        // The same p keeps accumulating across folders, so the counts are totals for the whole
        // selection.
        if (!stop && ::lstat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode))
            CountTree(path, p, stop, clock, post);
    }
    p.Counting = false;
    post(p);
}
}  // namespace

TPropertiesDialog::TPropertiesDialog(const QList<QByteArray>& paths, QWidget* parent)
    : QDialog(parent) {
    setObjectName(QStringLiteral("Properties"));
    setWindowTitle(QStringLiteral("Properties"));
    auto* form = new QFormLayout;
    // Plain text keeps file names from being read as markup.
    auto row = [&](const QString& caption, const char* name) {
        auto* value = new QLabel(this);
        value->setObjectName(QString::fromLatin1(name));
        value->setTextFormat(Qt::PlainText);
        value->setTextInteractionFlags(Qt::TextSelectableByMouse);
        form->addRow(caption, value);
        return value;
    };
    Name = row(QStringLiteral("Name:"), "Name");
    Type = row(QStringLiteral("Type:"), "Type");
    Location = row(QStringLiteral("Location:"), "Location");
    Size = row(QStringLiteral("Size:"), "Size");
    Modified = row(QStringLiteral("Modified:"), "Modified");
    Permissions = row(QStringLiteral("Permissions:"), "Permissions");
    LinkTarget = row(QStringLiteral("Link target:"), "LinkTarget");
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    // The Close button has the reject role, so its rejected signal closes the window.
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::close);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);
    Size->setText(QStringLiteral("Counting…"));

    // The figures grow as the worker counts; each reaches the window only while it is open.
    Counting.Start(this, [paths, this](const TWorkJob& job) {
        // paths is copied into the worker's lambda, and each snapshot p is copied again into the
        // delivered call, so Show gets a value the worker no longer touches.
        Gather(paths, job.StopFlag(),
               [job, this](const TItemProperties& p) { job.Deliver([this, p] { Show(p); }); });
    });
}

TPropertiesDialog::~TPropertiesDialog() = default;

void TPropertiesDialog::Show(const TItemProperties& p) {
    Current = p;
    Name->setText(p.Name);
    // An lstat error is shown in the Type row.
    Type->setText(p.Error.isEmpty() ? p.Type : p.Error);
    Location->setText(p.Location);
    QString size = FormatByteSize(p.Bytes);
    // Only items below the selected folders are counted. Selecting 2 files and a folder that holds
    // 3 files gives the byte total followed by " — 3 files, 0 folders".
    if (p.HasFolder)
        size += QStringLiteral(" — %1 files, %2 folders").arg(p.Files).arg(p.Folders);
    if (p.Counting && p.HasFolder)
        size += QStringLiteral(" (counting…)");
    Size->setText(size);
    Modified->setText(p.Modified);
    Permissions->setText(p.Permissions);
    LinkTarget->setText(p.LinkTarget);
    LinkTarget->setVisible(!p.LinkTarget.isEmpty());
    // Emitted whenever a snapshot has Counting cleared, as Gather does for its last post and for
    // an lstat failure.
    if (!p.Counting)
        Q_EMIT CountingFinished();
}

TPropertiesDialog* ShowProperties(const QList<QByteArray>& paths, QWidget* parent) {
    auto* dialog = new TPropertiesDialog(paths, parent);
    // The dialog is non-modal and deletes itself when closed, so the returned pointer is valid
    // only while it is open.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->show();
    return dialog;
}
