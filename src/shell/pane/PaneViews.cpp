#include "PaneViews.h"

#include <QContextMenuEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QResizeEvent>
#include <QScrollBar>
#include <QStackedLayout>
#include <QStyle>
#include <QStyleOptionHeader>
#include <algorithm>

#include "shell/pane/PaneDelegate.h"

namespace {
// Icon sizes a Linux desktop user knows from other file managers: 48 for large icons, 16 for
// the small-icon and list styles, 128 for thumbnails (the freedesktop "normal" thumbnail size).
constexpr int LargeIconSize = 48;
constexpr int SmallIconSize = 16;
constexpr int ThumbnailSize = 128;
// Characters of an average name that a cell shows before it elides.
constexpr int IconCellChars = 14;
constexpr int ListCellChars = 26;
// Space between icon and text and around cells.
constexpr int CellPadding = 6;
// A details row: the taller of icon and text, and this much room around it.
constexpr int RowPadding = 4;
// Items the list views lay out per turn of the event loop (a few milliseconds' work).
constexpr int ListLayoutBatch = 50000;
// A selection change over more items than this repaints the whole view: a wrapping list would
// otherwise measure every changed item (half a second for "select all" of a million).
constexpr qint64 RepaintAllSelectionRows = 2000;
// A refused action's note stays this long unless the user acts first.
constexpr int NoticeMilliseconds = 6000;
// The active pane's accent line, drawn over the top edge of its views.
constexpr int AccentLineHeight = 3;
}  // namespace

QRegion TPaneListView::visualRegionForSelection(const QItemSelection& selection) const {
    qint64 rows = 0;
    for (const QItemSelectionRange& range : selection) rows += range.height();
    if (rows > RepaintAllSelectionRows)
        return QRegion(viewport()->rect());
    return QListView::visualRegionForSelection(selection);
}

namespace {
// A caption cut short by a narrow column ends in "…" rather than being clipped mid-letter.
class TPaneHeaderView : public QHeaderView {
public:
    using QHeaderView::QHeaderView;

protected:
    void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override {
        if (!rect.isValid())
            return;
        QStyleOptionHeader option;
        initStyleOption(&option);
        initStyleOptionForIndex(&option, logicalIndex);
        option.rect = rect;
        const int margin = style()->pixelMetric(QStyle::PM_HeaderMargin, &option, this);
        int room = rect.width() - 2 * margin;
        if (option.sortIndicator != QStyleOptionHeader::None)
            room -= style()->pixelMetric(QStyle::PM_HeaderMarkSize, &option, this) + margin;
        option.text = option.fontMetrics.elidedText(option.text, Qt::ElideRight, std::max(0, room));
        style()->drawControl(QStyle::CE_Header, &option, painter, this);
    }
};
}  // namespace

TPaneDetailsView::TPaneDetailsView(QWidget* parent) : QTableView(parent) {
    setHorizontalHeader(new TPaneHeaderView(Qt::Horizontal, this));
    setShowGrid(false);
    setWordWrap(false);
    setCornerButtonEnabled(false);
    setTabKeyNavigation(false);
    verticalHeader()->hide();
    // Equal rows: the header keeps no size per row and finds a row by division.
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    UpdateRowHeight();
}

void TPaneDetailsView::setSelectionModel(QItemSelectionModel* selectionModel) {
    QTableView::setSelectionModel(selectionModel);
    // The header draws no selection, yet Qt asks it, for every section it paints, whether the
    // columns beside it are selected whole: with all of a million rows selected each answer is
    // a pass over every row (some 150 ms for the first paint after Ctrl+A). A selection of its
    // own, always empty, answers at once.
    QHeaderView* header = horizontalHeader();
    QItemSelectionModel* old = header->selectionModel();
    header->setSelectionModel(new QItemSelectionModel(model(), header));
    if (old && old != selectionModel && old->parent() == header)
        old->deleteLater();
}

void TPaneDetailsView::UpdateRowHeight() {
    const QFontMetrics fm(font());
    verticalHeader()->setMinimumSectionSize(1);
    verticalHeader()->setDefaultSectionSize(std::max(SmallIconSize, fm.height()) + RowPadding);
}

void TPaneDetailsView::changeEvent(QEvent* event) {
    QTableView::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        UpdateRowHeight();
}

QModelIndex TPaneDetailsView::moveCursor(CursorAction cursorAction,
                                         Qt::KeyboardModifiers modifiers) {
    const QModelIndex current = currentIndex();
    const int rows = model() ? model()->rowCount(rootIndex()) : 0;
    auto atRow = [&](int row) {
        return rows == 0 ? QModelIndex()
                         : model()->index(std::clamp(row, 0, rows - 1), 0, rootIndex());
    };
    switch (cursorAction) {
        case MoveHome:
            return atRow(0);
        case MoveEnd:
            return atRow(rows - 1);
        case MoveLeft:
        case MoveRight: {
            // Sideways the view scrolls, as a list with columns does; the current item stays.
            QScrollBar* bar = horizontalScrollBar();
            bar->setValue(bar->value() + (cursorAction == MoveLeft ? -1 : 1) * bar->singleStep());
            return current;
        }
        case MoveNext:
        case MovePrevious:
            return current;
        default: {
            const QModelIndex next = QTableView::moveCursor(cursorAction, modifiers);
            return next.isValid() ? next.siblingAtColumn(0) : next;
        }
    }
}

TPaneViews::TPaneViews(QWidget* parent) : QWidget(parent) {
    Stack = new QStackedLayout(this);
    Stack->setContentsMargins(0, 0, 0, 0);
    List = new TPaneListView(this);
    List->setObjectName(QStringLiteral("IconView"));
    Details = new TPaneDetailsView(this);
    Details->setObjectName(QStringLiteral("DetailsView"));
    ListDelegate = new TPaneDelegate(List);
    DetailsDelegate = new TPaneDelegate(Details);
    List->setItemDelegate(ListDelegate);
    Details->setItemDelegate(DetailsDelegate);
    for (QAbstractItemView* view :
         {static_cast<QAbstractItemView*>(List), static_cast<QAbstractItemView*>(Details)}) {
        view->setSelectionMode(QAbstractItemView::ExtendedSelection);
        view->setSelectionBehavior(QAbstractItemView::SelectRows);
        // Rename opens only through F2 and EditNode; a click never starts it by surprise.
        view->setEditTriggers(QAbstractItemView::NoEditTriggers);
        view->setContextMenuPolicy(Qt::CustomContextMenu);
        view->setTextElideMode(Qt::ElideMiddle);
        view->installEventFilter(this);
        view->viewport()->installEventFilter(this);
        connect(view, &QWidget::customContextMenuRequested, this,
                [this, view](const QPoint& pos) { OnContextMenu(view, pos); });
        Stack->addWidget(view);
    }
    connect(List, &TPaneListView::Search, this, &TPaneViews::SearchTyped);
    connect(Details, &TPaneDetailsView::Search, this, &TPaneViews::SearchTyped);

    List->setUniformItemSizes(true);
    // A layout pass over a million items takes the GUI thread some 60 ms: laid out a slice per
    // turn of the event loop, the pane keeps painting and taking input meanwhile.
    List->setLayoutMode(QListView::Batched);
    List->setBatchSize(ListLayoutBatch);
    List->setSelectionRectVisible(true);

    Details->setSortingEnabled(false);
    QHeaderView* header = Details->header();
    header->setSectionsMovable(true);
    header->setSectionsClickable(true);
    header->setSortIndicatorShown(true);
    header->setStretchLastSection(false);
    header->setHighlightSections(false);
    // The header has no menu of its own, and its right-click must not reach the pane's menu.
    header->setContextMenuPolicy(Qt::PreventContextMenu);
    connect(header, &QHeaderView::sectionClicked, this, &TPaneViews::HeaderClicked);
    connect(header, &QHeaderView::sectionHandleDoubleClicked, Details,
            [this](int logical) { Details->resizeColumnToContents(logical); });
    connect(header, &QHeaderView::sectionResized, this,
            [this](int logical, int, int size) { Q_EMIT HeaderResized(logical, size); });

    MessageLabel = new QLabel(this);
    MessageLabel->setObjectName(QStringLiteral("PaneMessage"));
    MessageLabel->setAlignment(Qt::AlignCenter);
    MessageLabel->setWordWrap(true);
    // Messages name paths and file names, which are text, never markup.
    MessageLabel->setTextFormat(Qt::PlainText);
    MessageLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
    MessageLabel->setForegroundRole(QPalette::PlaceholderText);
    MessageLabel->hide();

    NoticeLabel = new QLabel(this);
    NoticeLabel->setObjectName(QStringLiteral("PaneNotice"));
    NoticeLabel->setWordWrap(true);
    NoticeLabel->setStyleSheet(
        QStringLiteral("QLabel { background: #fdecea; color: #a61b1b; border: 1px solid #d9534f;"
                       " border-radius: 3px; padding: 3px 6px; }"));
    NoticeLabel->hide();
    NoticeTimer.setSingleShot(true);
    NoticeTimer.setInterval(NoticeMilliseconds);
    connect(&NoticeTimer, &QTimer::timeout, this, &TPaneViews::HideNotice);

    AccentLine = new QWidget(this);
    AccentLine->setObjectName(QStringLiteral("PaneAccent"));
    AccentLine->setAttribute(Qt::WA_TransparentForMouseEvents);
    AccentLine->setAutoFillBackground(true);
    AccentLine->setBackgroundRole(QPalette::Highlight);
    AccentLine->setGeometry(0, 0, width(), AccentLineHeight);
    AccentLine->raise();

    SetStyle(vsxReport);
}

TPaneViews::~TPaneViews() = default;

void TPaneViews::SetModel(QAbstractItemModel* model) {
    ModelRef = model;
    QItemSelectionModel* oldList = List->selectionModel();
    QItemSelectionModel* oldTree = Details->selectionModel();
    List->setModel(model);
    Details->setModel(model);
    QItemSelectionModel* madeList = List->selectionModel();
    QItemSelectionModel* madeTree = Details->selectionModel();
    SelectionModel = new QItemSelectionModel(model, this);
    List->setSelectionModel(SelectionModel);
    Details->setSelectionModel(SelectionModel);
    for (QItemSelectionModel* old : {oldList, oldTree, madeList, madeTree})
        if (old && old != SelectionModel)
            old->deleteLater();
}

QAbstractItemView* TPaneViews::Current() const {
    return CurrentStyle == vsxReport ? static_cast<QAbstractItemView*>(Details)
                                     : static_cast<QAbstractItemView*>(List);
}

void TPaneViews::SetStyle(TViewStyleEx style) {
    QAbstractItemView* before = Current();
    const bool hadFocus = before->hasFocus() || isAncestorOf(focusWidget());
    CurrentStyle = style;
    ListDelegate->Thumbnails = style == vsxThumbs;
    if (style != vsxReport)
        ApplyListStyle();
    Stack->setCurrentWidget(Current());
    // The stack raises the view it shows: the accent line goes back on top of it.
    if (AccentLine)
        AccentLine->raise();
    if (SelectionModel && SelectionModel->currentIndex().isValid()) {
        LayoutNow();
        Current()->scrollTo(SelectionModel->currentIndex());
    }
    if (hadFocus)
        Current()->setFocus();
}

void TPaneViews::ApplyListStyle() {
    const QFontMetrics fm(List->font());
    const int charWidth = fm.averageCharWidth();
    // Every style is a list-mode view: its layout is one pass over equal cells, where icon mode
    // keeps a record per item and lays a million of them out again after each batch. The
    // delegate puts the icon above or beside the name as the style wants.
    List->setViewMode(QListView::ListMode);
    ListDelegate->IconBeside = CurrentStyle == vsxSmallIcon;
    ListDelegate->IconAbove = CurrentStyle == vsxIcon || CurrentStyle == vsxThumbs;
    switch (CurrentStyle) {
        case vsxIcon:
        case vsxThumbs: {
            const int icon = CurrentStyle == vsxIcon ? LargeIconSize : ThumbnailSize;
            List->setFlow(QListView::LeftToRight);
            List->setIconSize(QSize(icon, icon));
            List->setWordWrap(true);
            const int width = std::max(icon + 2 * CellPadding, charWidth * IconCellChars);
            // Two lines of name under the icon.
            List->setGridSize(QSize(width, icon + 2 * fm.height() + 3 * CellPadding));
            ListDelegate->CellSize = List->gridSize() - QSize(CellPadding / 2, CellPadding / 2);
            break;
        }
        case vsxSmallIcon:
        case vsxList:
        case vsxReport: {
            // Small icons fill rows of equal cells (a grid, as icon mode lays it out); the list
            // fills columns top to bottom.
            List->setFlow(CurrentStyle == vsxSmallIcon ? QListView::LeftToRight
                                                       : QListView::TopToBottom);
            List->setIconSize(QSize(SmallIconSize, SmallIconSize));
            List->setWordWrap(false);
            const int height = std::max(SmallIconSize, fm.height()) + CellPadding / 2 + 2;
            List->setGridSize(
                QSize(SmallIconSize + CellPadding + charWidth * ListCellChars, height));
            ListDelegate->CellSize = List->gridSize() - QSize(CellPadding, 0);
            break;
        }
    }
    List->setWrapping(true);
    List->setMovement(QListView::Static);
    // A static list view refuses drops; the pane takes them into its folder or a folder item.
    List->viewport()->setAcceptDrops(true);
    List->setResizeMode(QListView::Adjust);
    List->setSpacing(0);
    List->doItemsLayout();
}

void TPaneViews::UpdateGeometryForFont() {
    if (CurrentStyle != vsxReport)
        ApplyListStyle();
}

void TPaneViews::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        UpdateGeometryForFont();
        PlaceMessage();
        Q_EMIT FontChanged();
    }
}

void TPaneViews::SetSortIndicator(int column, TSortDirection direction) {
    QHeaderView* header = Details->header();
    if (column < 0) {
        header->setSortIndicator(-1, Qt::AscendingOrder);
        return;
    }
    header->setSortIndicator(column,
                             direction == sdAscending ? Qt::AscendingOrder : Qt::DescendingOrder);
}

void TPaneViews::SetActiveCue(bool active) {
    CueActive = active;
    ListDelegate->Muted = !active;
    DetailsDelegate->Muted = !active;
    AccentLine->setVisible(active);
    if (active)
        AccentLine->raise();
    List->viewport()->update();
    Details->viewport()->update();
}

void TPaneViews::ShowMessage(const QString& text) {
    MessageText = text;
    // A long path has no blanks to wrap at: it may break after any slash.
    QString shown = text;
    shown.replace(u'/', QStringLiteral("/\u200B"));
    MessageLabel->setText(shown);
    MessageLabel->setVisible(!text.isEmpty());
    if (!text.isEmpty()) {
        PlaceMessage();
        MessageLabel->raise();
    }
}

QString TPaneViews::Message() const {
    return MessageLabel->isVisibleTo(this) ? MessageText : QString();
}

void TPaneViews::ShowNotice(const QString& text, const QModelIndex& near) {
    NoticeLabel->setText(text);
    const int width =
        std::min(std::max(200, this->width() * 2 / 3), std::max(80, this->width() - 8));
    NoticeLabel->setFixedWidth(width);
    NoticeLabel->adjustSize();
    QAbstractItemView* view = Current();
    QRect item = near.isValid() ? view->visualRect(near) : QRect();
    QPoint at(4, 4);
    if (item.isValid()) {
        const QPoint below = view->viewport()->mapTo(this, item.bottomLeft() + QPoint(0, 2));
        at = QPoint(std::clamp(below.x(), 0, std::max(0, this->width() - width)), below.y());
        if (at.y() + NoticeLabel->height() > height())
            at.setY(std::max(
                0, view->viewport()->mapTo(this, item.topLeft()).y() - NoticeLabel->height() - 2));
    }
    NoticeLabel->move(at);
    NoticeLabel->show();
    NoticeLabel->raise();
    NoticeTimer.start();
}

void TPaneViews::HideNotice() {
    NoticeTimer.stop();
    NoticeLabel->hide();
}

QString TPaneViews::Notice() const {
    return NoticeLabel->isVisibleTo(this) ? NoticeLabel->text() : QString();
}

void TPaneViews::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    AccentLine->setGeometry(0, 0, width(), AccentLineHeight);
    PlaceMessage();
}

void TPaneViews::PlaceMessage() {
    QAbstractItemView* view = Current();
    QRect area = view->viewport()->geometry();
    area.moveTopLeft(view->mapTo(this, area.topLeft()));
    const int margin = 8;
    MessageLabel->setGeometry(area.adjusted(margin, margin, -margin, -margin));
}

void TPaneViews::OnContextMenu(QAbstractItemView* view, const QPoint& viewportPos) {
    const QModelIndex index = view->indexAt(viewportPos);
    const QPoint global = view->viewport()->mapToGlobal(viewportPos);
    if (index.isValid()) {
        if (!SelectionModel->isSelected(index))
            SelectionModel->setCurrentIndex(
                index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        else
            SelectionModel->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
        Q_EMIT ItemContextRequested(global);
    } else {
        Q_EMIT EmptyContextRequested(global);
    }
}

bool TPaneViews::eventFilter(QObject* watched, QEvent* event) {
    if (watched == Details->viewport() && event->type() == QEvent::Resize) {
        auto* resize = static_cast<QResizeEvent*>(event);
        if (resize->size().width() != resize->oldSize().width())
            Q_EMIT DetailsWidthChanged();
    }
    QAbstractItemView* view = Current();
    if (watched == view && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        const Qt::KeyboardModifiers mods =
            key->modifiers() &
            (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
        HideNotice();
        switch (key->key()) {
            case Qt::Key_Return:
            case Qt::Key_Enter:
                if (Editing())
                    return false;
                if (mods == Qt::NoModifier && SelectionModel) {
                    const QModelIndex current = SelectionModel->currentIndex();
                    if (current.isValid())
                        Q_EMIT ExecuteRequested(current);
                }
                return true;
            case Qt::Key_Backspace:
                if (mods == Qt::NoModifier) {
                    Q_EMIT UpRequested();
                    return true;
                }
                break;
            case Qt::Key_Up:
                if (mods == Qt::AltModifier) {
                    Q_EMIT UpRequested();
                    return true;
                }
                break;
            case Qt::Key_F2:
                if (mods == Qt::NoModifier) {
                    Q_EMIT RenameRequested();
                    return true;
                }
                break;
            case Qt::Key_F5:
                if (mods == Qt::NoModifier) {
                    Q_EMIT RefreshRequested();
                    return true;
                }
                break;
            default:
                break;
        }
        return false;
    }
    if (watched == view->viewport()) {
        if (event->type() == QEvent::MouseButtonPress)
            HideNotice();
        if (event->type() == QEvent::MouseButtonDblClick) {
            auto* mouse = static_cast<QMouseEvent*>(event);
            if (mouse->button() != Qt::LeftButton)
                return false;
            const QModelIndex index = view->indexAt(mouse->position().toPoint());
            if (index.isValid()) {
                Q_EMIT ExecuteRequested(index);
                return true;
            }
        }
    }
    return false;
}

void TPaneViews::ScrollTo(const QModelIndex& index, QAbstractItemView::ScrollHint hint) {
    LayoutNow();
    Current()->scrollTo(index, hint);
}

QModelIndex TPaneViews::TopIndex() {
    LayoutNow();
    QAbstractItemView* view = Current();
    QModelIndex index = view->indexAt(QPoint(2, 2));
    if (!index.isValid() && Style() != vsxReport) {
        const QSize grid = ListView()->gridSize();
        index = view->indexAt(QPoint(grid.width() / 2, grid.height() / 2));
    }
    return index.isValid() ? index.siblingAtColumn(0) : QModelIndex();
}
