/*
 * Builds a one-row bar of two text fields, a checkbox and a Stop button, and sends every key press
 * in those four widgets through the bar's own event filter. The filter keeps Tab and Backtab
 * cycling among the four, turns Escape into EscapePressed, and turns Return or Enter into
 * StartRequested. Stop's click goes straight to StopRequested. Stop starts disabled and only
 * SetRunning enables it, so the Tab loop passes over it until a search runs.
 */
#include "FindBar.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

TFindBar::TFindBar(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("FindBar"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->setSpacing(4);
    auto* nameLabel = new QLabel(QStringLiteral("Name"), this);
    Name = new QLineEdit(this);
    Name->setObjectName(QStringLiteral("FindName"));
    Name->setClearButtonEnabled(true);
    nameLabel->setBuddy(Name);
    auto* containingLabel = new QLabel(QStringLiteral("Containing"), this);
    Containing = new QLineEdit(this);
    Containing->setObjectName(QStringLiteral("FindContaining"));
    Containing->setClearButtonEnabled(true);
    containingLabel->setBuddy(Containing);
    Stay = new QCheckBox(QStringLiteral("Stay on this file system"), this);
    Stay->setObjectName(QStringLiteral("FindStay"));
    Stop = new QPushButton(QStringLiteral("Stop"), this);
    Stop->setObjectName(QStringLiteral("FindStop"));
    Stop->setEnabled(false);
    // Narrow panes are common: the fields share what the captions leave.
    Name->setMinimumWidth(60);
    Containing->setMinimumWidth(40);
    // The name field gets stretch 3 and the contents field stretch 2, so the space left beyond
    // their minimum widths is shared between them in a 3:2 ratio.
    Stop->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    layout->addWidget(nameLabel);
    layout->addWidget(Name, 3);
    layout->addWidget(containingLabel);
    layout->addWidget(Containing, 2);
    layout->addWidget(Stay);
    layout->addWidget(Stop);
    // The filter goes on each child because key presses reach the focused child, not the bar, and
    // must be seen before the child acts on them.
    for (QWidget* w : {static_cast<QWidget*>(Name), static_cast<QWidget*>(Containing),
                       static_cast<QWidget*>(Stay), static_cast<QWidget*>(Stop)})
        w->installEventFilter(this);
    connect(Stop, &QPushButton::clicked, this, &TFindBar::StopRequested);
}

QString TFindBar::NameText() const {
    return Name->text();
}
QString TFindBar::ContainingText() const {
    return Containing->text();
}
bool TFindBar::StayOnFileSystem() const {
    return Stay->isChecked();
}

void TFindBar::FocusName() {
    // Selecting the whole text lets the next typed pattern replace the old one.
    Name->setFocus(Qt::ShortcutFocusReason);
    Name->selectAll();
}

void TFindBar::SetRunning(bool running) {
    Stop->setEnabled(running);
}

bool TFindBar::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress)
        return QWidget::eventFilter(watched, event);
    const auto* key = static_cast<QKeyEvent*>(event);
    // Shortcut combinations pass through untouched, so window and application shortcuts still fire
    // while a field has focus.
    if (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
        return false;
    // Tab and Backtab go round the bar's own fields (the window keeps Tab for itself).
    if (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) {
        const QList<QWidget*> order{Name, Containing, Stay, Stop};
        const int step = key->key() == Qt::Key_Tab ? 1 : -1;
        // The watched object is always one of the four, since only they carry this filter, so at
        // starts from a valid index.
        int at = int(order.indexOf(static_cast<QWidget*>(watched)));
        for (int i = 0; i < order.size(); ++i) {
            // Adding the size before the modulo keeps Backtab from going negative: Backtab from
            // Name (0) gives (0 - 1 + 4) % 4 = 3, Stop; if Stop is disabled, the next pass gives
            // 2, Stay. After four tries with nothing enabled, the focus stays where it was.
            at = (at + step + int(order.size())) % int(order.size());
            if (order[at]->isEnabled()) {
                order[at]->setFocus(key->key() == Qt::Key_Tab ? Qt::TabFocusReason
                                                              : Qt::BacktabFocusReason);
                break;
            }
        }
        // Tab is consumed even when no widget could take the focus, so it never reaches the
        // window.
        return true;
    }
    if (key->key() == Qt::Key_Escape) {
        Q_EMIT EscapePressed();
        return true;
    }
    // On the Stop button, Return and Enter fall through to the button instead of starting a
    // search.
    if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && watched != Stop) {
        Q_EMIT StartRequested();
        return true;
    }
    // Ordinary typing goes on to the widget.
    return false;
}
