/*
 * Builds one pane's status strip: item counts or listing progress, the selection's count and size,
 * the free space or an archive's packed size. A note can take the place of the counts, and a
 * message replaces the whole left side. Model and selection signals keep the selection figures
 * current, one row at a time or by RecountSelection, then call Schedule. Schedule gathers a burst
 * of changes into one UpdateNow. Free and packed sizes are read on a worker, at most once per
 * FiguresIntervalMs. ReadRunning and ReadWanted queue one more read while a read runs.
 */
#include "PaneStatus.h"

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QStyle>
#include <algorithm>
#include <vector>

#include "shell/items/ByteSize.h"
#include "shell/items/Namespace.h"
#include "shell/model/FolderModel.h"
#include "shell/pane/ExplorerListview.h"
#include "shell/pane/PaneViews.h"

namespace {
// The free space is read at most this often per pane: a burst of changes on disk (a copy into
// the folder) must not become a burst of statvfs calls on a slow mount.
constexpr int FiguresIntervalMs = 1000;
// Up to this many rows changing selection at once are added up one by one; more are counted
// from the whole selection, from whichever side (selected or not) is smaller.
constexpr qint64 IncrementalSelectionRows = 20000;
// Room around the strip's text, in pixels.
constexpr int StripPadding = 2;
constexpr int StripSideMargin = 6;
const QString Separator = QStringLiteral("  ·  ");

// A one-line text that ends in "…" when the strip is too narrow for it, rather than being cut.
class TElidedLabel : public QLabel {
public:
    using QLabel::QLabel;

protected:
    // The text is drawn here, elided to the contents width, instead of letting QLabel cut it.
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        const QRect area = contentsRect();
        const QString shown = fontMetrics().elidedText(text(), Qt::ElideRight, area.width());
        style()->drawItemText(&painter, area, int(alignment()), palette(), isEnabled(), shown,
                              foregroundRole());
    }
};

QString Plural(qint64 n, const char* one, const char* many) {
    // 1 gives "1 item"; 1234 gives "1,234 items" in a locale that groups with commas.
    return PaneStatusText::Number(n) + u' ' + QLatin1String(n == 1 ? one : many);
}

struct TSelectionFigures {
    qint64 Items = 0;
    qint64 Files = 0;
    qint64 Bytes = 0;
};

// sign is +1 to add and -1 to take away. A folder counts only as an item; a file adds its size
// only when it was read and is above zero.
void AddNode(TSelectionFigures& figures, const TVirtualNode* node, int sign) {
    if (!node)
        return;
    figures.Items += sign;
    if (node->IsFolder())
        return;
    figures.Files += sign;
    if (!(node->Flags & TVirtualNode::nfStatFailed) && node->Size > 0)
        figures.Bytes += sign * node->Size;
}

void AddRows(TSelectionFigures& figures, const TFolderModel* model, int top, int bottom, int sign) {
    // Inclusive. A top past bottom adds nothing, which RecountSelection relies on for empty gaps.
    for (int row = top; row <= bottom; ++row) AddNode(figures, model->Node(row), sign);
}

// Rows a selection covers, as sorted disjoint intervals (a row counts once, whatever columns).
std::vector<std::pair<int, int>> RowIntervals(const QItemSelection& selection,
                                              const QAbstractItemModel* model) {
    std::vector<std::pair<int, int>> rows;
    // Only ranges that start at column 0 count, so a row selected across columns is taken once.
    // Ranges from another model are skipped.
    for (const QItemSelectionRange& range : selection)
        if (range.isValid() && range.model() == model && range.left() == 0)
            rows.emplace_back(range.top(), range.bottom());
    std::sort(rows.begin(), rows.end());
    std::vector<std::pair<int, int>> merged;
    // Overlapping or touching intervals merge: (2,4), (5,7), (6,9) become (2,9).
    for (const auto& r : rows) {
        if (!merged.empty() && r.first <= merged.back().second + 1)
            merged.back().second = std::max(merged.back().second, r.second);
        else
            merged.push_back(r);
    }
    return merged;
}

// Heights are summed without merging, so overlaps count twice. The result only picks between
// adding row by row and recounting.
qint64 RowCount(const QItemSelection& selection) {
    qint64 n = 0;
    for (const QItemSelectionRange& range : selection)
        if (range.isValid() && range.left() == 0)
            n += range.height();
    return n;
}
}  // namespace

namespace PaneStatusText {
QString Number(qint64 value) {
    QLocale locale;
    // The grouping separator is forced on even when the locale's default leaves it out.
    locale.setNumberOptions(locale.numberOptions() & ~QLocale::OmitGroupSeparator);
    return locale.toString(value);
}
QString Items(qint64 folders, qint64 files, bool showKinds) {
    const QString items = Plural(folders + files, "item", "items");
    // Kinds are left out for an empty folder: "0 items", not "0 items: 0 folders, 0 files".
    if (!showKinds || folders + files == 0)
        return items;
    return items + QStringLiteral(": ") + Plural(folders, "folder", "folders") +
           QStringLiteral(", ") + Plural(files, "file", "files");
}
QString Listing(qint64 items) {
    if (items <= 0)
        return QStringLiteral("Listing…");
    return QStringLiteral("Listing… ") + Plural(items, "item", "items");
}
QString Selection(qint64 selected, qint64 selectedFiles, qint64 bytes) {
    if (selected <= 0)
        return QString();
    QString text = Number(selected) + QStringLiteral(" selected");
    // The size is shown only when a file is selected; a selection of folders shows the count
    // alone.
    if (selectedFiles > 0)
        text += QStringLiteral(", ") + FormatByteSize(bytes);
    return text;
}
QString Free(qint64 bytes) {
    return FormatByteSize(bytes) + QStringLiteral(" free");
}
}  // namespace PaneStatusText

TPaneStatusBar::TPaneStatusBar(QWidget* parent)
    : QWidget(parent), Left(new TElidedLabel(this)), Right(new QLabel(this)) {
    setObjectName(QStringLiteral("PaneStatus"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(StripSideMargin, StripPadding, StripSideMargin, StripPadding);
    // The strip's margins and the gap between its two sides.
    layout->setSpacing(StripSideMargin * 2);
    for (QLabel* label : {Left, Right}) {
        label->setTextFormat(Qt::PlainText);
        label->setForegroundRole(QPalette::WindowText);
        // The strip is one line high whatever it says; a long text is cut, never wrapped.
        label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        label->setMinimumWidth(0);
    }
    Left->setObjectName(QStringLiteral("PaneStatusItems"));
    Left->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    Right->setObjectName(QStringLiteral("PaneStatusSpace"));
    Right->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    Right->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // The left side takes all spare width; the right keeps its preferred width.
    layout->addWidget(Left, 1);
    layout->addWidget(Right, 0);
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
}

// Unchanged texts are not set again, so a shown tooltip is not reset.
void TPaneStatusBar::SetTexts(const QString& left, const QString& right) {
    if (Left->text() != left) {
        Left->setText(left);
        // A long message is cut in a narrow pane: the whole of it on hovering.
        Left->setToolTip(left);
    }
    if (Right->text() != right)
        Right->setText(right);
}
QString TPaneStatusBar::LeftText() const {
    return Left->text();
}
QString TPaneStatusBar::RightText() const {
    return Right->text();
}

TPaneStatus::TPaneStatus(TVirtualExplorerListviewEx* pane, TPaneViews* views, TFolderModel* model,
                         TPaneStatusBar* bar)
    : QObject(pane), Pane(pane), Views(views), Model(model), Bar(bar) {
    UpdateTimer.setSingleShot(true);
    // A zero interval runs after the events in hand, so many signals in one turn give one
    // UpdateNow.
    UpdateTimer.setInterval(0);
    connect(&UpdateTimer, &QTimer::timeout, this, &TPaneStatus::UpdateNow);
    FiguresTimer.setSingleShot(true);
    connect(&FiguresTimer, &QTimer::timeout, this, &TPaneStatus::ReadFigures);

    connect(Pane, &TVirtualExplorerListviewEx::RootChanged, this, &TPaneStatus::FolderChanged);
    connect(Model, &TFolderModel::BusyChanged, this, [this](bool busy) {
        // Busy going false means the listing finished, so the free space is read again.
        if (!busy)
            RequestFigures();
        Schedule();
    });
    connect(Model, &TFolderModel::RowsAddedInBatch, this, &TPaneStatus::Schedule);
    // Changes on disk: the counts follow at once, the free space within a second.
    auto changed = [this] {
        if (!Model->Busy())
            RequestFigures();
        Schedule();
    };
    connect(Model, &QAbstractItemModel::rowsInserted, this, changed);
    connect(Model, &QAbstractItemModel::rowsRemoved, this, changed);
    connect(Model, &QAbstractItemModel::dataChanged, this,
            [this, changed](const QModelIndex& from, const QModelIndex& to) {
                QItemSelectionModel* selection = Views->Selection();
                // The loop stops at the first selected row, and skips all rows when nothing is
                // selected.
                for (int row = from.row(); row <= to.row() && Selected > 0; ++row)
                    if (selection->isRowSelected(row, QModelIndex())) {
                        // A selected item changed its size: its old figure is not known here.
                        RecountSelection();
                        break;
                    }
                changed();
            });
    connect(Model, &QAbstractItemModel::modelReset, this, [this] {
        // A reset drops the selection without a word.
        Selected = SelectedFiles = SelectedFileBytes = 0;
        Schedule();
    });
    connect(Model, &QAbstractItemModel::layoutChanged, this, [this] {
        // The running totals are recounted from the selection as it now stands.
        if (Selected > 0)
            RecountSelection();
        Schedule();
    });
    connect(Views->Selection(), &QItemSelectionModel::selectionChanged, this,
            &TPaneStatus::SelectionChanged);
}

TPaneStatus::~TPaneStatus() = default;

void TPaneStatus::Schedule() {
    if (!UpdateTimer.isActive())
        UpdateTimer.start();
}

void TPaneStatus::SelectionChanged(const QItemSelection& selected,
                                   const QItemSelection& deselected) {
    QItemSelectionModel* selection = Views->Selection();
    // An empty selection zeroes the figures without reading any rows.
    if (!selection->hasSelection()) {
        Selected = SelectedFiles = SelectedFileBytes = 0;
    } else if (RowCount(selected) + RowCount(deselected) > IncrementalSelectionRows) {
        RecountSelection();
    } else {
        TSelectionFigures figures{Selected, SelectedFiles, SelectedFileBytes};
        for (const auto& [top, bottom] : RowIntervals(selected, Model))
            AddRows(figures, Model, top, bottom, +1);
        for (const auto& [top, bottom] : RowIntervals(deselected, Model))
            AddRows(figures, Model, top, bottom, -1);
        Selected = figures.Items;
        SelectedFiles = figures.Files;
        SelectedFileBytes = figures.Bytes;
    }
    Schedule();
}

void TPaneStatus::RecountSelection() {
    const std::vector<std::pair<int, int>> rows =
        RowIntervals(Views->Selection()->selection(), Model);
    const int total = Model->rowCount();
    qint64 covered = 0;
    for (const auto& [top, bottom] : rows) covered += bottom - top + 1;
    TSelectionFigures figures;
    // Reads whichever side is smaller. With 100 rows and 0 to 89 selected, 90 × 2 > 100, so it
    // starts from the model's totals and takes away rows 90 to 99.
    if (covered * 2 > total) {
        // Most rows are selected (select all): the model's counts less what is left out.
        const TFolderCounts& counts = Model->Counts();
        figures = {counts.Items(), counts.Files, counts.FileBytes};
        int next = 0;
        for (const auto& [top, bottom] : rows) {
            AddRows(figures, Model, next, top - 1, -1);
            next = bottom + 1;
        }
        AddRows(figures, Model, next, total - 1, -1);
    } else {
        for (const auto& [top, bottom] : rows) AddRows(figures, Model, top, bottom, +1);
    }
    Selected = figures.Items;
    SelectedFiles = figures.Files;
    SelectedFileBytes = figures.Bytes;
}

void TPaneStatus::FolderChanged() {
    // Stopping the read, and setting -1 for unknown, keeps the old folder's figures from showing
    // in the new one.
    FiguresRead.Stop();
    ReadRunning = false;
    FreeBytes = PackedBytes = -1;
    FiguresTimer.stop();
    RequestFigures();
    Schedule();
}

void TPaneStatus::RequestFigures() {
    // An inactive pane reads nothing; the folder's next change or move asks again.
    if (!Pane->Active())
        return;
    if (ReadRunning) {
        ReadWanted = true;
        return;
    }
    // A read is already due, and it will see this change.
    if (FiguresTimer.isActive())
        return;
    const qint64 since = LastRead.isValid() ? LastRead.elapsed() : FiguresIntervalMs;
    // The delay is what is left of the interval since the last read: read 300 ms ago, it waits 700
    // ms; never read, it reads at once.
    FiguresTimer.start(int(std::max<qint64>(0, FiguresIntervalMs - since)));
}

void TPaneStatus::ReadFigures() {
    const TNamespace* folder = Model->FolderNamespace();
    QByteArray path;
    bool packed = false;
    // An archive shows the archive file's own size. A folder on disk that is neither the desktop
    // nor the trash shows its volume's free space.
    if (Model->InArchive()) {
        path = Model->ArchiveFile();
        packed = true;
    } else if (folder && folder->FileSystem() && !folder->IsDesktop() && !Model->IsTrash()) {
        path = folder->FileSystemPath();
    }
    // Nothing to read leaves ReadRunning false, so later requests are not held back.
    if (path.isEmpty())
        return;
    ReadRunning = true;
    ReadWanted = false;
    LastRead.start();
    FiguresRead.Start(
        this,
        [path, packed](const TWorkJob&) {
            qint64 bytes = -1;
            if (packed) {
                struct stat st;
                if (::stat(path.constData(), &st) == 0 && S_ISREG(st.st_mode))
                    bytes = qint64(st.st_size);
            } else {
                struct statvfs vfs;
                if (::statvfs(path.constData(), &vfs) == 0)
                    bytes = qint64(vfs.f_bavail) * qint64(vfs.f_frsize);
            }
            return bytes;
        },
        [this, packed](qint64 bytes) {
            ReadRunning = false;
            (packed ? PackedBytes : FreeBytes) = bytes;
            Schedule();
            // A change that came during the read gets one more read, paced by RequestFigures.
            if (ReadWanted) {
                ReadWanted = false;
                RequestFigures();
            }
        });
}

void TPaneStatus::SetMessage(const QString& text) {
    // Messages and notes show at once, not on the next turn.
    if (text == Message)
        return;
    Message = text;
    UpdateNow();
}

void TPaneStatus::UpdateNow() {
    UpdateTimer.stop();
    Items.clear();
    SelectionPart.clear();
    Space.clear();
    // A message fills the left side alone and clears the right.
    if (!Message.isEmpty()) {
        Bar->SetTexts(Message, QString());
        return;
    }
    // An inactive pane, or one showing an error, shows only a note.
    if (Pane->Active() && Model->ErrorText().isEmpty()) {
        const TFolderCounts& counts = Model->Counts();
        const TNamespace* folder = Model->FolderNamespace();
        // The computer and the desktop have no volume of their own: no free space and no
        // folder/file split.
        const bool virtualFolder = Model->IsComputer() || (folder && folder->IsDesktop());
        if (FreeBytes >= 0 && !virtualFolder && !Model->IsTrash() && !Model->InArchive())
            Space = PaneStatusText::Free(FreeBytes);
        if (Model->Busy()) {
            Items = PaneStatusText::Listing(counts.Items());
        } else if (Model->IsTrash()) {
            Items = PaneStatusText::Items(counts.Folders, counts.Files, false) +
                    QStringLiteral(", ") + FormatByteSize(counts.FileBytes);
        } else if (Model->InArchive()) {
            Items = PaneStatusText::Items(counts.Folders, counts.Files, false);
            if (PackedBytes >= 0)
                Items +=
                    QStringLiteral(", ") + FormatByteSize(PackedBytes) + QStringLiteral(" packed");
        } else {
            Items = PaneStatusText::Items(counts.Folders, counts.Files, !virtualFolder);
        }
        SelectionPart = PaneStatusText::Selection(Selected, SelectedFiles, SelectedFileBytes);
    }
    // A note takes the place of the counts, but the selection still follows it, e.g. "Not
    // responding  ·  3 selected".
    QString left = Note.isEmpty() ? Items : Note;
    if (!SelectionPart.isEmpty())
        left += (left.isEmpty() ? QString() : Separator) + SelectionPart;
    Bar->SetTexts(left, Space);
}

void TPaneStatus::SetNote(const QString& note) {
    if (Note == note)
        return;
    Note = note;
    UpdateNow();
}
