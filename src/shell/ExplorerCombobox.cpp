/*
 * Builds the path box of a file pane: an editable combo box that shows the current folder of a
 * TVirtualExplorerListviewEx and moves that pane to whatever path is typed or picked. The
 * drop-down is rebuilt before each popup. It lists the desktop, home, Computer and the
 * user-visible mounts, then the chain of folders above the pane's folder. BrowseToTyped resolves
 * typed text (home shorthand, "..", relative paths) to a namespace. A folder is browsed at once.
 * An archive path is checked on a worker thread, and the ArchiveCheck counter and the pane's
 * folder decide whether the result still counts. Refusals appear in a tooltip-style label under
 * the box, which hides after five seconds, on the next edit, or when the pane's folder changes.
 */
#include "ExplorerCombobox.h"

#include <sys/stat.h>
#include <QAbstractItemView>
#include <QComboBox>
#include <QDir>
#include <QFutureWatcher>
#include <QFile>
#include <QFont>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QStorageInfo>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include "shell/ArchiveFolder.h"
#include "shell/ArchiveListing.h"
#include "shell/ExplorerListview.h"
#include "shell/Namespace.h"

namespace {
// A refused path's note stays this long unless the user types on.
constexpr int ErrorMilliseconds = 5000;
// Indentation of an ancestor per level in the drop-down, in spaces.
constexpr int AncestorIndent = 2;

// Mounts a user sees as volumes: the root, removable media and manual mounts; not the
// system's pseudo and boot file systems.
bool UserVisibleMount(const QStorageInfo& info) {
    // Examples: "/" always counts. "/proc" has no "/dev/" device, so it is left out. "/media/usb"
    // on "/dev/sdb1" is shown. "/boot" on "/dev/sda1" is not, because it sits under none of the
    // listed prefixes.
    const QString root = info.rootPath();
    if (root == QLatin1String("/"))
        return true;
    if (!info.device().startsWith("/dev/"))
        return false;
    return root.startsWith(QLatin1String("/media/")) ||
           root.startsWith(QLatin1String("/run/media/")) ||
           root.startsWith(QLatin1String("/mnt/")) || root == QLatin1String("/mnt");
}

// Virtual items and the desktop, or any item when only names are asked for, show their display
// name. File-system folders and archive folders show their full parsing name.
QString DisplayText(const TNamespace& ns, TExplorerComboboxText type) {
    // The desktop is the namespace's virtual root: it goes by its name like Computer and Trash.
    // A folder inside an archive shows the archive's path and its inner path.
    if (ns.IsDesktop() || (!ns.FileSystem() && !ns.InArchive()) || type == ecbtNameOnly)
        return ns.GetNameInFolder();
    return ns.GetNameForParsing();
}

class TPathComboBox : public QComboBox {
public:
    using QComboBox::QComboBox;
    std::function<void()> BeforePopup;
    std::function<void()> OnEscape;
    // BeforePopup runs right before the list opens, so the drop-down reflects the pane's folder at
    // that moment.
    void showPopup() override {
        if (BeforePopup)
            BeforePopup();
        QComboBox::showPopup();
    }

protected:
    // Only a bare Escape is taken over, and only when a handler is set. Every other key goes to
    // the default handling.
    void keyPressEvent(QKeyEvent* event) override {
        // Escape gives up what was typed: the box shows the pane's folder again.
        if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier && OnEscape) {
            OnEscape();
            event->accept();
            return;
        }
        QComboBox::keyPressEvent(event);
    }
};
}  // namespace

struct TVirtualExplorerCombobox::TPrivate {
    TVirtualExplorerCombobox* Q = nullptr;
    // While false, Path returns the object name and BrowseToTyped refuses every path.
    bool Active = false;
    QPointer<TVirtualExplorerListviewEx> Tree;
    QMetaObject::Connection TreeConnection;
    TPathComboBox* Box = nullptr;
    QLabel* Error = nullptr;
    QTimer ErrorTimer;
    // The last archive path typed: an older check that ends later is not the user's intent.
    quint64 ArchiveCheck = 0;

    // The cursor goes back to the start, so the beginning of a long path is what shows.
    void ShowText() {
        Box->setEditText(Q->Path());
        Box->lineEdit()->setCursorPosition(0);
    }
    void HideError() {
        ErrorTimer.stop();
        Error->hide();
    }
    void ShowError(const QString& text) {
        Error->setText(text);
        Error->adjustSize();
        // The label is a tooltip window, so it is placed in screen coordinates, directly under the
        // box.
        Error->move(Q->mapToGlobal(QPoint(0, Q->height())));
        Error->show();
        Error->raise();
        ErrorTimer.start();
    }
    // Reads the archive on a worker; the pane moves only to an inner folder that is there, and
    // only if neither the pane nor the typed path changed meanwhile.
    void BrowseIntoArchive(const TArchivePath& archive, const QString& typed) {
        // A later call, or any later BrowseToTyped, raises ArchiveCheck. This makes the comparison
        // in the finished handler drop this check's result.
        const quint64 check = ++ArchiveCheck;
        QPointer<TVirtualExplorerListviewEx> tree = Tree;
        // The pane's folder at the start. If the pane has moved by the time the listing ends, the
        // result is discarded.
        const TItemIdList from = Tree->RootFolderNamespace()->AbsolutePIDL();
        auto* watcher = new QFutureWatcher<QString>(Q);
        QObject::connect(watcher, &QFutureWatcher<QString>::finished, Q, [=, this] {
            watcher->deleteLater();
            // This check is dropped if it has been superseded, the box has gone inactive, or the
            // pane was destroyed, replaced or moved meanwhile.
            if (check != ArchiveCheck || !Active || !tree || Tree != tree ||
                tree->RootFolderNamespace()->AbsolutePIDL() != from)
                return;
            const QString error = watcher->result();
            if (!error.isEmpty()) {
                ShowError(error);
                return;
            }
            // The error label is hidden only if the pane actually moved. The box shows the pane's
            // folder either way.
            if (tree->BrowseTo(QFile::decodeName(ArchivePathJoin(archive))))
                HideError();
            ShowText();
        });
        watcher->setFuture(QtConcurrent::run([archive, typed]() -> QString {
            // The listing is read with no cancel flag, so it always runs to completion.
            const auto listing = ListArchiveCached(archive.ArchiveFile, nullptr);
            if (!listing->Ok())
                return QStringLiteral("“%1”: %2").arg(typed, listing->Error);
            // A bare archive path means its root, which needs no entry lookup.
            if (archive.InnerPath.isEmpty())
                return QString();
            const auto parts = NormalizeArchiveEntryPath(archive.InnerPath);
            const int index = parts ? listing->Find(parts->join('/')) : -1;
            // A path that does not normalize, or a lookup result of 0 or less, is reported as
            // missing.
            if (index <= 0)
                return QStringLiteral("“%1” does not exist.").arg(typed);
            if (listing->Entries[std::size_t(index)].Kind != aekFolder)
                return QStringLiteral("“%1” is not a folder.").arg(typed);
            return QString();
        }));
    }
    void FillDropDown() {
        // Signals are blocked so that clearing and refilling do not fire activated or text
        // changes. The typed text is saved and restored so an edit in progress survives.
        Box->blockSignals(true);
        const QString text = Box->currentText();
        Box->clear();
        auto add = [this](const TNamespace& ns, const QString& prefix = QString()) {
            // Each item's data is its parsing name. The activated handler and DropDownPaths read
            // it back from there.
            Box->addItem(ns.Icon(), prefix + DisplayText(ns, ecbtFullPath), ns.GetNameForParsing());
        };
        const std::unique_ptr<TNamespace> desktop = TNamespace::Desktop();
        add(*desktop);
        for (const QString& name : {QDir::homePath(), ComputerParsingName})
            if (auto ns = TNamespace::FromParsingName(name))
                add(*ns);
        for (const QStorageInfo& info : QStorageInfo::mountedVolumes())
            if (UserVisibleMount(info))
                if (auto ns = TNamespace::FromParsingName(info.rootPath()))
                    add(*ns, QStringLiteral("  "));
        if (Tree && Tree->RootFolderNamespace()) {
            std::vector<std::unique_ptr<TNamespace>> chain;
            // Collects the pane's folder and each parent in turn, innermost first, stopping at the
            // desktop.
            for (auto ns =
                     std::make_unique<TNamespace>(Tree->RootFolderNamespace()->AbsolutePIDL());
                 ns && !ns->IsDesktop(); ns = ns->Parent())
                chain.push_back(std::make_unique<TNamespace>(ns->AbsolutePIDL()));
            // The chain is added outermost first with growing indent. With three folders, the
            // outermost gets 2 spaces, the next 4 and the pane's own folder 6.
            for (int depth = 0, n = int(chain.size()); depth < n; ++depth)
                add(*chain[std::size_t(n - 1 - depth)],
                    QString(AncestorIndent * (depth + 1), u' '));
            // The last item is the pane's own folder, so it becomes the current entry.
            if (!chain.empty())
                Box->setCurrentIndex(Box->count() - 1);
        }
        Box->setEditText(text);
        Box->blockSignals(false);
    }
};

TVirtualExplorerCombobox::TVirtualExplorerCombobox(QWidget* parent, const QString& name)
    : QWidget(parent), D(std::make_unique<TPrivate>()) {
    D->Q = this;
    setObjectName(name);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    D->Box = new TPathComboBox(this);
    D->Box->setObjectName(QStringLiteral("PathBox"));
    D->Box->setEditable(true);
    D->Box->setInsertPolicy(QComboBox::NoInsert);
    D->Box->setMaxVisibleItems(20);
    D->Box->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // Until a tree is set, the box shows the widget's name, which is also what Path returns then.
    D->Box->setEditText(name);
    D->Box->BeforePopup = [this] { D->FillDropDown(); };
    D->Box->OnEscape = [this] {
        D->HideError();
        D->ShowText();
    };
    layout->addWidget(D->Box);
    setFocusProxy(D->Box);

    // A tooltip window floats above the other widgets, so the note can overlap the pane beneath
    // the box.
    D->Error = new QLabel(this, Qt::ToolTip);
    D->Error->setObjectName(QStringLiteral("PathError"));
    D->Error->setStyleSheet(
        QStringLiteral("QLabel { background: #fdecea; color: #a61b1b; border: 1px solid #d9534f; "
                       "padding: 3px 6px; }"));
    D->Error->hide();
    D->ErrorTimer.setSingleShot(true);
    D->ErrorTimer.setInterval(ErrorMilliseconds);
    connect(&D->ErrorTimer, &QTimer::timeout, this, [this] { D->HideError(); });

    connect(D->Box->lineEdit(), &QLineEdit::returnPressed, this,
            [this] { BrowseToTyped(D->Box->currentText()); });
    // textEdited fires only for user typing, not for setEditText. A shown error therefore survives
    // the box refreshing itself and clears as soon as the user types.
    connect(D->Box->lineEdit(), &QLineEdit::textEdited, this, [this] { D->HideError(); });
    connect(D->Box, qOverload<int>(&QComboBox::activated), this, [this](int index) {
        // The picked entry's parsing name, stored as item data by FillDropDown.
        const QString path = D->Box->itemData(index).toString();
        if (D->Active && D->Tree && !path.isEmpty() && !D->Tree->BrowseTo(path))
            D->ShowText();
        else
            D->ShowText();
    });
}

TVirtualExplorerCombobox::~TVirtualExplorerCombobox() {
    // Drops the pane's RootChanged connection while D is still whole.
    disconnect(D->TreeConnection);
}

bool TVirtualExplorerCombobox::Active() const {
    return D->Active;
}
void TVirtualExplorerCombobox::SetActive(bool value) {
    D->Active = value;
    // Switching either way clears any pending error and shows the text that matches the new state.
    D->HideError();
    D->ShowText();
}
TVirtualExplorerListviewEx* TVirtualExplorerCombobox::VirtualExplorerTree() const {
    return D->Tree;
}
void TVirtualExplorerCombobox::SetVirtualExplorerTree(TVirtualExplorerListviewEx* tree) {
    // Only the current pane's RootChanged updates the box. The previous connection goes first.
    disconnect(D->TreeConnection);
    D->Tree = tree;
    if (tree)
        D->TreeConnection = connect(tree, &TVirtualExplorerListviewEx::RootChanged, this, [this] {
            D->HideError();
            D->ShowText();
        });
    D->ShowText();
}
QString TVirtualExplorerCombobox::Path() const {
    // Without an active pane that has a folder, the box shows its object name.
    if (!D->Active || !D->Tree || !D->Tree->RootFolderNamespace())
        return objectName();
    return DisplayText(*D->Tree->RootFolderNamespace(), TextType);
}
QString TVirtualExplorerCombobox::GetPath() const {
    // Unlike Path, this ignores Active and always returns the parsing name, or empty without a
    // folder.
    if (!D->Tree || !D->Tree->RootFolderNamespace())
        return QString();
    return D->Tree->RootFolderNamespace()->GetNameForParsing();
}
int TVirtualExplorerCombobox::FontSize() const {
    return font().pointSize();
}
void TVirtualExplorerCombobox::SetFontSize(int points) {
    // Zero and negative sizes are ignored.
    if (points <= 0)
        return;
    QFont f = font();
    f.setPointSize(points);
    setFont(f);
}

QString TVirtualExplorerCombobox::Text() const {
    return D->Box->currentText();
}
QString TVirtualExplorerCombobox::ErrorText() const {
    // Reports the text while the note is shown or still timed. A stale text left in the hidden
    // label reads as empty.
    return D->Error->isVisible() || D->ErrorTimer.isActive() ? D->Error->text() : QString();
}

QStringList TVirtualExplorerCombobox::DropDownPaths() const {
    // Rebuilds the drop-down first, so the paths match what a popup would show now.
    D->FillDropDown();
    QStringList paths;
    for (int i = 0; i < D->Box->count(); ++i) paths << D->Box->itemData(i).toString();
    return paths;
}

bool TVirtualExplorerCombobox::BrowseToTyped(const QString& typed) {
    if (!D->Active || !D->Tree)
        return false;
    QString text = typed.trimmed();
    // Blank input restores the pane's folder and browses nowhere.
    if (text.isEmpty()) {
        D->ShowText();
        return false;
    }
    // "~" becomes the home folder and "~/x" becomes home plus "/x". A name such as "~user" is left
    // as typed.
    if (text == QLatin1String("~"))
        text = QDir::homePath();
    else if (text.startsWith(QLatin1String("~/")))
        text = QDir::homePath() + text.mid(1);
    // "." and ".." are resolved by name, as a user reads the path, before it is looked up.
    if (text.startsWith(u'/'))
        text = QDir::cleanPath(text);
    std::unique_ptr<TNamespace> ns = TNamespace::FromParsingName(text);
    // For example, "sub" typed while the pane shows "/home/u" becomes "/home/u/sub", and "../b"
    // becomes "/home/b".
    if (!ns && !text.startsWith(u'/')) {
        // A relative path starts at the folder shown.
        const QString base = GetPath();
        if (base.startsWith(u'/')) {
            text = QDir::cleanPath(base + u'/' + text);
            ns = TNamespace::FromParsingName(text);
        }
    }
    // Any archive check still running for earlier input is ignored from here on.
    ++D->ArchiveCheck;  // whatever was typed before is superseded
    if (ns && ns->Folder()) {
        // BrowseTo can still be refused by the pane's handler. In that case the box shows the
        // current folder again, with no error note.
        if (D->Tree->BrowseTo(ns->GetNameForParsing())) {
            D->HideError();
            D->ShowText();
            return true;
        }
        D->ShowText();
        return false;
    }
    if (ns && ns->FileSystem()) {
        // An archive, or a folder inside one (lexically; the stat of the archive part decides).
        if (const auto archive = ResolveArchivePath(ns->FileSystemPath())) {
            D->HideError();
            D->BrowseIntoArchive(*archive, typed.trimmed());
            return true;
        }
    }
    struct stat st;
    // The stat uses the resolved path, but the message quotes what the user typed.
    const bool exists = ::stat(QFile::encodeName(text).constData(), &st) == 0;
    D->ShowError(exists ? QStringLiteral("“%1” is not a folder.").arg(typed.trimmed())
                        : QStringLiteral("“%1” does not exist.").arg(typed.trimmed()));
    return false;
}
