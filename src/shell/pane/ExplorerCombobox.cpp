#include "ExplorerCombobox.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFont>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QStorageInfo>
#include <QTimer>
#include <QWheelEvent>
#include <algorithm>
#include <set>

#include "shell/items/Namespace.h"
#include "shell/listing/FolderProbe.h"
#include "shell/model/ImageLists.h"
#include "shell/pane/DesktopBookmarks.h"
#include "shell/pane/ExplorerListview.h"
#include "shell/remote/RemoteMounts.h"
#include "toolkit/base/BackgroundWork.h"
#include "toolkit/base/FileNameCodec.h"

namespace {
// A refused path's note stays this long unless the user types on.
constexpr int ErrorMilliseconds = 5000;
// Indentation of an ancestor per level in the drop-down, in spaces.
constexpr int AncestorIndent = 2;
// Folder names read for completion from one folder at most: enough for any folder a user types
// into, and a bound on the memory a huge one can take.
constexpr std::size_t MaxCompletionNames = 100000;

struct TFolderName {
    QString Display;  // decoded by the codec: every byte of the name is kept
};

// The sub-folders of a folder (links to folders included), sorted by their shown names. Runs on
// a worker: the folder may sit on a slow mount.
std::vector<TFolderName> ReadFolderNames(const QByteArray& folder) {
    std::vector<TFolderName> names;
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return names;
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return names;
    }
    while (dirent* e = ::readdir(dir)) {
        const char* name = e->d_name;
        if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0)))
            continue;
        bool isFolder = e->d_type == DT_DIR;
        if (e->d_type == DT_LNK || e->d_type == DT_UNKNOWN) {
            struct stat st;
            isFolder = ::fstatat(::dirfd(dir), name, &st, 0) == 0 && S_ISDIR(st.st_mode);
        }
        if (!isFolder)
            continue;
        names.push_back({DecodeFileName(QByteArray(name))});
        if (names.size() >= MaxCompletionNames)
            break;
    }
    ::closedir(dir);
    std::sort(names.begin(), names.end(),
              [](const TFolderName& a, const TFolderName& b) { return a.Display < b.Display; });
    return names;
}

// Mounts a user sees as volumes: the root, removable media and manual mounts; not the
// system's pseudo and boot file systems.
bool UserVisibleMount(const QStorageInfo& info) {
    const QString root = info.rootPath();
    if (root == QLatin1String("/"))
        return true;
    if (!info.device().startsWith("/dev/"))
        return false;
    return root.startsWith(QLatin1String("/media/")) ||
           root.startsWith(QLatin1String("/run/media/")) ||
           root.startsWith(QLatin1String("/mnt/")) || root == QLatin1String("/mnt");
}

QString DisplayText(const TNamespace& ns, TExplorerComboboxText type) {
    // The desktop is the namespace's virtual root: it goes by its name like Computer and Trash.
    // A folder inside an archive shows the archive's path and its inner path.
    if (type != ecbtNameOnly)
        if (const std::optional<TRemoteUri> place = RemoteOfPIDL(ns.AbsolutePIDL()))
            return place->Typable();
    if (ns.IsDesktop() || (!ns.FileSystem() && !ns.InArchive()) || type == ecbtNameOnly)
        return ns.GetNameInFolder();
    return ns.GetNameForParsing();
}

// Ctrl+L, F6 and Alt+D: the whole path, selected to be typed over, wherever the focus is.
bool IsPathBoxKey(const QKeyEvent* key) {
    const Qt::KeyboardModifiers mods = key->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier |
                                                           Qt::AltModifier | Qt::MetaModifier);
    return (mods == Qt::ControlModifier && key->key() == Qt::Key_L) ||
           (mods == Qt::NoModifier && key->key() == Qt::Key_F6) ||
           (mods == Qt::AltModifier && key->key() == Qt::Key_D);
}

class TPathComboBox : public QComboBox {
public:
    using QComboBox::QComboBox;
    std::function<void()> BeforePopup;
    std::function<void()> OnEscape;
    // Set from the hiding of the shown drop-down until the event that hid it is through: an
    // item chosen there is activated within that time. The combo box also activates the item
    // whose text equals the edited text when the editing finishes (Enter, leaving the box, the
    // drop-down opening): that is no choice of the user's.
    bool Choosing = false;
    void showPopup() override {
        if (BeforePopup)
            BeforePopup();
        QComboBox::showPopup();
    }
    void hidePopup() override {
        const bool shown = view() && view()->isVisible();
        QComboBox::hidePopup();
        if (!shown)
            return;
        Choosing = true;
        QTimer::singleShot(0, this, [this] { Choosing = false; });
    }

protected:
    // The wheel does not step through the drop-down's places: the box would show a place the
    // pane is not in.
    void wheelEvent(QWheelEvent* event) override { event->ignore(); }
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
    bool Active = false;
    QPointer<TVirtualExplorerListviewEx> Tree;
    QMetaObject::Connection TreeConnection;
    QMetaObject::Connection PlaceConnection;
    TPathComboBox* Box = nullptr;
    QLabel* Error = nullptr;
    QTimer ErrorTimer;

    // Completion: the folder names of the folder being typed into, read on a worker.
    QByteArray NamesFolder;
    std::vector<TFolderName> Names;
    bool NamesReady = false;
    TWorkSlot NamesRead;  // the folder names read for completion
    int EditedLength = 0;
    // The text was edited since the box last showed the pane's place: a move landing meanwhile
    // does not write over it while the box has the focus.
    bool Edited = false;

    // The widget is the box, a part of it or its drop-down.
    bool Holds(const QWidget* widget) const {
        if (!widget)
            return false;
        if (widget == Box || Box->isAncestorOf(widget))
            return true;
        const QWidget* popup = Box->view() ? Box->view()->window() : nullptr;
        return popup && popup != Q->window() && (widget == popup || popup->isAncestorOf(widget));
    }
    // The keyboard focus is in the box (also while the window is inactive).
    bool Focused() const { return Holds(Q->window()->focusWidget()); }

    // The typed text as a file-system path in raw bytes ("~" the home folder, a relative path
    // from the folder shown); empty when it names no file-system path. Names decoded by the
    // codec go back to every byte they had.
    QByteArray RawPath(const QString& typed) const {
        // A place on another machine is no path here: it is not completed from the disk.
        if (LooksLikeRemoteUri(typed.toUtf8()))
            return QByteArray();
        QString text = typed;
        if (text == QLatin1String("~"))
            text = QDir::homePath();
        else if (text.startsWith(QLatin1String("~/")))
            text = QDir::homePath() + text.mid(1);
        if (!text.startsWith(u'/')) {
            const QString base = Q->GetPath();
            if (!base.startsWith(u'/'))
                return QByteArray();
            text = text.isEmpty() ? base : base + u'/' + text;
        }
        return EncodeFileName(text);
    }
    void ReadNames(const QByteArray& folder) {
        NamesFolder = folder;
        Names.clear();
        NamesReady = false;
        NamesRead.Start(
            Q, [folder](const TWorkJob&) { return ReadFolderNames(folder); },
            [this](std::vector<TFolderName> names) {
                Names = std::move(names);
                NamesReady = true;
                Complete();
            });
    }
    // Offers the first folder name that begins with what was typed after the last "/", as
    // selected text after the cursor (Tab or Right takes it).
    void Complete() {
        QLineEdit* edit = Box->lineEdit();
        const QString text = edit->text();
        if (!Active || !Tree || edit->hasSelectedText() || edit->cursorPosition() != text.size() ||
            !(Box->hasFocus() || edit->hasFocus()))
            return;
        const qsizetype slash = text.lastIndexOf(u'/');
        const QString parent = text.left(slash + 1);
        const QString prefix = text.mid(slash + 1);
        const QByteArray folder = RawPath(parent);
        if (folder.isEmpty())
            return;
        if (folder != NamesFolder) {
            ReadNames(folder);
            return;
        }
        if (!NamesReady || prefix.isEmpty())
            return;
        const bool hidden = prefix.startsWith(u'.');
        // A name typed in full is what Enter goes to: "foo" never turns into "foobar".
        for (const TFolderName& name : Names)
            if (name.Display == prefix)
                return;
        // Only a name that goes on from what was typed, letter for letter: the offer is the rest
        // of it, selected after the typed text, which stays as typed (the next key replaces the
        // offer, Backspace takes it away).
        const TFolderName* found = nullptr;
        for (const TFolderName& name : Names)
            if ((hidden || !name.Display.startsWith(u'.')) && name.Display.startsWith(prefix) &&
                name.Display.size() > prefix.size()) {
                found = &name;
                break;
            }
        if (!found)
            return;
        const QString rest = found->Display.mid(prefix.size());
        edit->setText(text + rest);
        edit->setSelection(int(text.size()), int(rest.size()));
        EditedLength = int(text.size());
    }
    // Takes the offered completion; with a "/" after it, ready for the next level.
    bool AcceptCompletion(bool addSlash) {
        QLineEdit* edit = Box->lineEdit();
        if (!edit->hasSelectedText() ||
            edit->selectionStart() + edit->selectedText().size() != edit->text().size())
            return false;
        edit->deselect();
        edit->setCursorPosition(int(edit->text().size()));
        if (addSlash && !edit->text().endsWith(u'/')) {
            edit->insert(QStringLiteral("/"));
            EditedLength = int(edit->text().size());
            Complete();
        }
        return true;
    }
    // Leaving the box without Enter gives up what was typed, as Escape does.
    void Leave() {
        HideError();
        ShowText();
        // The line edit drops its selection as the focus leaves, after this: a place the pane
        // could not show stays selected.
        if (Tree && !Tree->PlaceMessage().isEmpty())
            QTimer::singleShot(0, Q, [this] {
                if (!Focused() && Tree && !Tree->PlaceMessage().isEmpty())
                    Box->lineEdit()->selectAll();
            });
    }

    // The pane's place, or, while the pane says a place asked for cannot be shown, that place,
    // selected to be typed over.
    void ShowText() {
        Edited = false;
        if (Tree && !Tree->PlaceMessage().isEmpty()) {
            Box->setEditText(Tree->PlaceAsked());
            Box->lineEdit()->selectAll();
            return;
        }
        Box->setEditText(Q->Path());
        Box->lineEdit()->setCursorPosition(0);
    }
    // The pane's place changed: shown, unless the user is editing the text in the box.
    void FollowPane() {
        if (Edited && Focused())
            return;
        HideError();
        ShowText();
    }
    // Where a move asked in the box lands, the pane's view takes the focus, unless the focus
    // left the box meanwhile; where it fails, the box keeps the focus with its text selected
    // to be typed over, and says why.
    void MoveAnswered(bool moved, const QString& error) {
        if (moved) {
            HideError();
            ShowText();
            if (Focused() && Tree && Tree->isVisible())
                Tree->setFocus(Qt::OtherFocusReason);
            return;
        }
        ShowError(error);
        if (Focused())
            Box->lineEdit()->selectAll();
    }
    void HideError() {
        ErrorTimer.stop();
        Error->hide();
    }
    void ShowError(const QString& text) {
        Error->setText(text);
        Error->adjustSize();
        Error->move(Q->mapToGlobal(QPoint(0, Q->height())));
        Error->show();
        Error->raise();
        ErrorTimer.start();
    }
    void FillDropDown() {
        Box->blockSignals(true);
        const QString text = Box->currentText();
        Box->clear();
        // Each place once: the root is a volume and an ancestor, home a place and an ancestor.
        std::set<QString> listed;
        auto add = [this, &listed](const TNamespace& ns, const QString& prefix = QString(),
                                   const QString& label = QString()) {
            const QString parsing = ns.GetNameForParsing();
            if (!listed.insert(parsing).second)
                return;
            Box->addItem(IconOf(ns),
                         prefix + (label.isEmpty() ? DisplayText(ns, ecbtFullPath) : label),
                         parsing);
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
        // Mounted places on other machines, then the desktop's bookmarks, local and remote.
        for (const TRemoteMountEntry& mount : TRemoteMounts::Current())
            if (auto ns = TNamespace::FromParsingName(QString::fromLatin1(mount.Location)))
                add(*ns, QStringLiteral("  "), mount.Name);
        for (const TDesktopBookmark& bookmark : DesktopBookmarks())
            if (auto ns = TNamespace::FromParsingName(bookmark.ParsingName))
                add(*ns, QStringLiteral("  "), bookmark.Label);
        if (Tree && Tree->RootFolderNamespace()) {
            std::vector<std::unique_ptr<TNamespace>> chain;
            for (auto ns =
                     std::make_unique<TNamespace>(Tree->RootFolderNamespace()->AbsolutePIDL());
                 ns && !ns->IsDesktop(); ns = ns->Parent())
                chain.push_back(std::make_unique<TNamespace>(ns->AbsolutePIDL()));
            for (int depth = 0, n = int(chain.size()); depth < n; ++depth)
                add(*chain[std::size_t(n - 1 - depth)],
                    QString(AncestorIndent * (depth + 1), u' '));
            if (!chain.empty())
                Box->setCurrentIndex(Box->findData(chain.front()->GetNameForParsing()));
        }
        if (Q->RecentFolders) {
            for (const QString& path : Q->RecentFolders())
                if (auto ns = TNamespace::FromParsingName(path))
                    add(*ns);
        } else if (Tree) {
            // The pane's history, the folders left most recently first, then those ahead; by
            // identifier, so a name that is not valid UTF-8 or a folder in an archive is the
            // very folder.
            const TPaneHistory& history = Tree->History();
            for (const auto* list : {&history.BackList(), &history.ForwardList()})
                for (const TItemIdList& folder : *list) add(TNamespace(folder));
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
    // The box completes folder names itself; the combo box's own completer would write the
    // drop-down's places over what is being typed.
    D->Box->setCompleter(nullptr);
    D->Box->setInsertPolicy(QComboBox::NoInsert);
    D->Box->setMaxVisibleItems(20);
    D->Box->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    D->Box->setEditText(name);
    D->Box->BeforePopup = [this] { D->FillDropDown(); };
    D->Box->OnEscape = [this] {
        // Escape also takes back the pane's word on a place it could not show.
        if (D->Tree)
            D->Tree->DismissPlaceMessage();
        D->Leave();
        if (D->Tree && D->Tree->isVisible())
            D->Tree->setFocus(Qt::ShortcutFocusReason);
    };
    layout->addWidget(D->Box);
    setFocusProxy(D->Box);
    D->Box->installEventFilter(this);
    D->Box->lineEdit()->installEventFilter(this);
    connect(D->Box->lineEdit(), &QLineEdit::textEdited, this, [this](const QString& text) {
        // Only typing on completes: a deletion must be able to take the offered name away.
        const bool grew = text.size() > D->EditedLength;
        D->EditedLength = int(text.size());
        D->Edited = true;
        if (grew)
            D->Complete();
    });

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
    connect(D->Box->lineEdit(), &QLineEdit::textEdited, this, [this] { D->HideError(); });
    connect(D->Box, qOverload<int>(&QComboBox::activated), this, [this](int index) {
        // Only a place chosen in the drop-down: the text stays as it is otherwise.
        if (!D->Box->Choosing)
            return;
        const QString path = D->Box->itemData(index).toString();
        D->ShowText();
        if (!D->Active || !D->Tree || path.isEmpty())
            return;
        const std::unique_ptr<TNamespace> ns = TNamespace::FromParsingName(path);
        if (!ns)
            return;
        QPointer<TVirtualExplorerCombobox> self = this;
        D->Tree->BrowseTo(ns->AbsolutePIDL(), [self](const TFolderProbe& probe) {
            if (self && self->D->Active && probe.Answer == TFolderProbe::fpFolder)
                self->D->MoveAnswered(true, QString());
        });
    });
}

TVirtualExplorerCombobox::~TVirtualExplorerCombobox() {
    disconnect(D->TreeConnection);
    disconnect(D->PlaceConnection);
}

bool TVirtualExplorerCombobox::Active() const {
    return D->Active;
}
void TVirtualExplorerCombobox::SetActive(bool value) {
    D->Active = value;
    D->HideError();
    D->ShowText();
}
TVirtualExplorerListviewEx* TVirtualExplorerCombobox::VirtualExplorerTree() const {
    return D->Tree;
}
void TVirtualExplorerCombobox::SetVirtualExplorerTree(TVirtualExplorerListviewEx* tree) {
    disconnect(D->TreeConnection);
    disconnect(D->PlaceConnection);
    D->Tree = tree;
    if (tree) {
        D->TreeConnection = connect(tree, &TVirtualExplorerListviewEx::RootChanged, this,
                                    [this] { D->FollowPane(); });
        D->PlaceConnection = connect(tree, &TVirtualExplorerListviewEx::PlaceMessageChanged, this,
                                     [this] { D->FollowPane(); });
    }
    D->ShowText();
}
QString TVirtualExplorerCombobox::Path() const {
    if (!D->Active || !D->Tree || !D->Tree->RootFolderNamespace())
        return objectName();
    return DisplayText(*D->Tree->RootFolderNamespace(), TextType);
}
QString TVirtualExplorerCombobox::GetPath() const {
    if (!D->Tree || !D->Tree->RootFolderNamespace())
        return QString();
    return D->Tree->RootFolderNamespace()->GetNameForParsing();
}
int TVirtualExplorerCombobox::FontSize() const {
    return font().pointSize();
}
void TVirtualExplorerCombobox::SetFontSize(int points) {
    if (points <= 0)
        return;
    QFont f = font();
    f.setPointSize(points);
    setFont(f);
}

void TVirtualExplorerCombobox::FocusPathText() {
    D->HideError();
    D->ShowText();
    D->Box->setFocus(Qt::ShortcutFocusReason);
    D->Box->lineEdit()->selectAll();
}

QString TVirtualExplorerCombobox::Text() const {
    return D->Box->currentText();
}
QString TVirtualExplorerCombobox::ErrorText() const {
    return D->Error->isVisible() || D->ErrorTimer.isActive() ? D->Error->text() : QString();
}

bool TVirtualExplorerCombobox::CompletionReady() const {
    return D->NamesReady;
}

bool TVirtualExplorerCombobox::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Tab && key->modifiers() == Qt::NoModifier &&
            D->AcceptCompletion(true))
            return true;
        if (IsPathBoxKey(key)) {
            D->Box->lineEdit()->selectAll();
            return true;
        }
    } else if (event->type() == QEvent::WindowActivate && watched == D->Box->lineEdit() &&
               D->Tree && !D->Tree->PlaceMessage().isEmpty() && !D->Focused()) {
        // The line edit drops the selection of a box without the focus whenever the window is
        // activated: a place the pane could not show stays selected.
        D->Box->lineEdit()->update();
        return true;
    } else if (event->type() == QEvent::FocusOut) {
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
        const QWidget* now = QApplication::focusWidget();
        // The drop-down or a menu opening, or another window taking the keys, is no leaving.
        if (reason != Qt::PopupFocusReason && reason != Qt::ActiveWindowFocusReason &&
            !D->Holds(now))
            D->Leave();
    }
    return QWidget::eventFilter(watched, event);
}

QStringList TVirtualExplorerCombobox::DropDownPaths() const {
    D->FillDropDown();
    QStringList paths;
    for (int i = 0; i < D->Box->count(); ++i) paths << D->Box->itemData(i).toString();
    return paths;
}

bool TVirtualExplorerCombobox::BrowseToTyped(const QString& typed) {
    if (!D->Active || !D->Tree)
        return false;
    QString text = typed.trimmed();
    if (text.isEmpty()) {
        D->ShowText();
        return false;
    }
    if (text == QLatin1String("~"))
        text = QDir::homePath();
    else if (text.startsWith(QLatin1String("~/")))
        text = QDir::homePath() + text.mid(1);
    // "." and ".." are resolved by name, as a user reads the path, before it is looked up.
    if (text.startsWith(u'/'))
        text = QDir::cleanPath(text);
    std::unique_ptr<TNamespace> ns = TNamespace::FromParsingName(text);
    if (!ns && !text.startsWith(u'/')) {
        // A relative path starts at the folder shown.
        const QString base = GetPath();
        if (base.startsWith(u'/')) {
            text = QDir::cleanPath(base + u'/' + text);
            ns = TNamespace::FromParsingName(text);
        }
    }
    const QString shown = FileNameForDisplay(typed.trimmed());
    if (!ns) {
        D->MoveAnswered(false, QStringLiteral("“%1” does not exist.").arg(shown));
        return false;
    }
    // The pane looks at the path on a worker (it may lie on a slow mount) and moves when the
    // answer comes; a path typed or a move made meanwhile supersedes this one. An archive, or a
    // folder inside one, is read first: the box says why the pane cannot go there.
    D->HideError();
    QPointer<TVirtualExplorerCombobox> self = this;
    D->Tree->BrowseTo(
        ns->AbsolutePIDL(),
        [self, shown](const TFolderProbe& probe) {
            if (!self || !self->D->Active)
                return;
            switch (probe.Answer) {
                case TFolderProbe::fpFolder:
                    self->D->MoveAnswered(true, QString());
                    return;
                case TFolderProbe::fpMissing:
                    self->D->MoveAnswered(false, QStringLiteral("“%1” does not exist.").arg(shown));
                    return;
                case TFolderProbe::fpNotFolder:
                    self->D->MoveAnswered(false,
                                          QStringLiteral("“%1” is not a folder.").arg(shown));
                    return;
                case TFolderProbe::fpArchiveError:
                    self->D->MoveAnswered(
                        false, QStringLiteral("“%1”: %2").arg(shown, probe.ArchiveError));
                    return;
                case TFolderProbe::fpRemoteError:
                case TFolderProbe::fpNotMounted:
                    self->D->MoveAnswered(false,
                                          QStringLiteral("“%1”: %2").arg(shown, probe.RemoteError));
                    return;
                case TFolderProbe::fpCancelled:
                    // The user cancelled the login: the box shows the folder the pane stays on.
                    self->D->HideError();
                    self->D->ShowText();
                    return;
            }
        },
        true);
    return true;
}
