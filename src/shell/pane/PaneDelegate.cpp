#include "PaneDelegate.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QIcon>
#include <QLineEdit>
#include <QPainter>
#include <QTimer>

namespace {
// The emblem covers the lower left quarter of the icon, as file managers draw it, within bounds:
// below 8 pixels it is an unreadable smudge, above 32 it hides a thumbnail.
constexpr int EmblemDivisor = 2;
constexpr int MinEmblemSize = 8;
constexpr int MaxEmblemSize = 32;
// Cut items fade to this opacity: still readable, plainly not like the others.
constexpr qreal CutItemOpacity = 0.45;
// Hidden items fade less than cut ones: a shown hidden item is readable, a cut one on its way.
constexpr qreal HiddenItemOpacity = 0.6;
// The drop target's fill: the highlight colour, light enough to keep the name readable.
constexpr int DropTargetFillAlpha = 70;
// How far a muted selection's fill goes from the base colour towards the text colour.
constexpr double MutedSelectionShade = 0.2;
}  // namespace

TPaneDelegate::TPaneDelegate(QObject* parent) : QStyledItemDelegate(parent) {}

int RenameSelectionLength(const QString& name, bool folder) {
    if (folder)
        return int(name.size());
    const qsizetype dot = name.lastIndexOf(u'.');
    if (dot <= 0)
        return int(name.size());
    // "archive.tar.gz" keeps its double extension out of the selection.
    if (name.endsWith(QLatin1String(".tar.gz")) || name.endsWith(QLatin1String(".tar.xz")) ||
        name.endsWith(QLatin1String(".tar.bz2")) || name.endsWith(QLatin1String(".tar.zst"))) {
        const qsizetype tar = name.lastIndexOf(QLatin1String(".tar."));
        if (tar > 0)
            return int(tar);
    }
    return int(dot);
}

void TPaneDelegate::initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const {
    QStyledItemDelegate::initStyleOption(option, index);
    if (IconAbove) {
        option->decorationPosition = QStyleOptionViewItem::Top;
        option->displayAlignment = Qt::AlignHCenter | Qt::AlignTop;
        option->features |= QStyleOptionViewItem::WrapText;
        option->showDecorationSelected = false;
    }
    if (IconBeside) {
        option->decorationPosition = QStyleOptionViewItem::Left;
        option->displayAlignment = Qt::AlignLeft | Qt::AlignVCenter;
        option->features &= ~QStyleOptionViewItem::WrapText;
    }
    if (!DayOnlyColumns.isEmpty() && DayOnlyColumns.contains(index.column()))
        option->text = option->text.section(u' ', 0, 0);
    if (Muted && (option->state & QStyle::State_Selected)) {
        // A grey between the base and the text: plainly selected, plainly not where keys go.
        const QColor base = option->palette.color(QPalette::Base);
        const QColor text = option->palette.color(QPalette::Text);
        const QColor muted =
            QColor::fromRgbF(base.redF() + (text.redF() - base.redF()) * MutedSelectionShade,
                             base.greenF() + (text.greenF() - base.greenF()) * MutedSelectionShade,
                             base.blueF() + (text.blueF() - base.blueF()) * MutedSelectionShade);
        for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
            option->palette.setColor(group, QPalette::Highlight, muted);
            option->palette.setColor(group, QPalette::HighlightedText, text);
        }
    }
    if (Thumbnails && ThumbnailProvider) {
        const QPixmap thumb = ThumbnailProvider(index, option->decorationSize);
        if (!thumb.isNull())
            option->icon = QIcon(thumb);
    }
}

QSize TPaneDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    if (CellSize.isValid())
        return CellSize;
    return QStyledItemDelegate::sizeHint(option, index);
}

void TPaneDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const {
    const bool cut = IsDimmed && IsDimmed(index);
    const bool hidden = IsHiddenItem && IsHiddenItem(index);
    const bool dimmed = cut || hidden;
    if (dimmed) {
        painter->save();
        painter->setOpacity((cut ? CutItemOpacity : 1.0) * (hidden ? HiddenItemOpacity : 1.0));
    }
    QStyledItemDelegate::paint(painter, option, index);
    if (DropTarget.isValid() && index.row() == DropTarget.row() &&
        index.parent() == DropTarget.parent()) {
        QColor fill = option.palette.color(QPalette::Highlight);
        painter->save();
        painter->setPen(QPen(fill, 2));
        fill.setAlpha(DropTargetFillAlpha);
        painter->setBrush(fill);
        painter->drawRect(option.rect.adjusted(1, 1, -1, -1));
        painter->restore();
    }
    PaintLinkEmblem(painter, option, index);
    if (dimmed)
        painter->restore();
}

void TPaneDelegate::PaintLinkEmblem(QPainter* painter, const QStyleOptionViewItem& option,
                                    const QModelIndex& index) const {
    if (index.column() != 0 || !IsLink || !IsLink(index))
        return;
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    const QWidget* widget = option.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    const QRect iconRect = style->subElementRect(QStyle::SE_ItemViewItemDecoration, &opt, widget);
    if (!iconRect.isValid())
        return;
    const int size = std::clamp(std::min(iconRect.width(), iconRect.height()) / EmblemDivisor,
                                MinEmblemSize, MaxEmblemSize);
    static const QIcon emblem = QIcon::fromTheme(QStringLiteral("emblem-symbolic-link"));
    if (emblem.isNull()) {
        // No theme emblem: a small arrow badge keeps links recognisable.
        const QRect r(iconRect.left(), iconRect.bottom() - size + 1, size, size);
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(QPen(Qt::black, 1));
        painter->setBrush(Qt::white);
        painter->drawRect(r.adjusted(0, 0, -1, -1));
        painter->drawLine(r.left() + 2, r.bottom() - 2, r.right() - 2, r.top() + 2);
        painter->restore();
        return;
    }
    const QRect r(iconRect.left(), iconRect.bottom() - size + 1, size, size);
    emblem.paint(painter, r);
}

QWidget* TPaneDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&,
                                     const QModelIndex& index) const {
    auto* editor = new QLineEdit(parent);
    editor->setObjectName(QStringLiteral("RenameEditor"));
    editor->setProperty("folder", IsFolder && IsFolder(index));
    editor->setFrame(true);
    return editor;
}

void TPaneDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const {
    auto* line = qobject_cast<QLineEdit*>(editor);
    if (!line)
        return;
    const QString name = index.data(Qt::EditRole).toString().isEmpty()
                             ? index.data(Qt::DisplayRole).toString()
                             : index.data(Qt::EditRole).toString();
    // Only the first fill selects: later model updates must not undo what the user typed.
    if (line->property("filled").toBool())
        return;
    line->setProperty("filled", true);
    line->setText(name);
    const int length = RenameSelectionLength(name, line->property("folder").toBool());
    // The view selects the whole text once the editor is open; the name part wins after that.
    QTimer::singleShot(0, line, [line, length] { line->setSelection(0, length); });
}

void TPaneDelegate::setModelData(QWidget* editor, QAbstractItemModel*,
                                 const QModelIndex& index) const {
    auto* line = qobject_cast<QLineEdit*>(editor);
    if (!line || !OnRename)
        return;
    OnRename(index, line->text());
}

void TPaneDelegate::updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                                         const QModelIndex& index) const {
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    const QWidget* widget = option.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    QRect text = style->subElementRect(QStyle::SE_ItemViewItemText, &opt, widget);
    const int height = editor->sizeHint().height();
    if (opt.decorationPosition == QStyleOptionViewItem::Top) {
        // Icon styles: the editor sits under the icon, as wide as the item's cell.
        text = QRect(option.rect.left(), text.top(), option.rect.width(), height);
    } else {
        text.setHeight(std::max(text.height(), height));
        text.moveTop(option.rect.center().y() - text.height() / 2);
        text.setWidth(
            std::max(text.width(), option.rect.width() - (text.left() - option.rect.left())));
    }
    editor->setGeometry(text);
}
