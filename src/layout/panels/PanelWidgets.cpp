/*
 * Widgets that mirror the layout model. A TPanel owns a TLayoutElement and copies its bounds and
 * visibility onto the widget each time the element reports a change. A TSplitter is a thin panel
 * that resizes the element named Resized by dragging. While the button is held, a patterned line
 * follows the mouse within ClampedDelta's range. Only on release is the new width or height
 * written to the model, which re-arranges the siblings.
 */
#include "PanelWidgets.h"

#include <QMouseEvent>
#include <QPainter>
#include <algorithm>

TPanel::TPanel(QWidget* parent, const QString& name, TAlign align, int width, int height)
    : QWidget(parent), Model(name.toStdString(), align, width, height) {
    setObjectName(name);
    Model.OnBoundsChanged = [this](TLayoutElement*) { FollowModel(); };
    FollowModel();
}

// Visibility is set only when it differs, so the widget is not hidden or shown again for nothing.
void TPanel::FollowModel() {
    // A size of zero or less shows nothing.
    setGeometry(Model.Left(), Model.Top(), std::max(0, Model.Width()), std::max(0, Model.Height()));
    if (Model.Visible() != !isHidden())
        setVisible(Model.Visible());
}

namespace {
// The line ignores the mouse, so moves and the release keep going to the splitter beneath it.
class TPatternLine : public QWidget {
public:
    explicit TPatternLine(QWidget* parent) : QWidget(parent) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), QBrush(palette().color(QPalette::WindowText), Qt::Dense4Pattern));
    }
};
}  // namespace

TSplitter::TSplitter(QWidget* parent, const QString& name, TAlign align, int thickness)
    : TPanel(parent, name, align, thickness, thickness) {
    setCursor(align == TAlign::alLeft ? Qt::SplitHCursor : Qt::SplitVCursor);
}

void TSplitter::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), palette().color(QPalette::Window));
}

// The room is the size of the client-aligned sibling, and the last such sibling wins. With
// StartSize 300, room 500 and MinSize 30, the size can run from 30 to 770, so a delta of −400 is
// cut to −270.
int TSplitter::ClampedDelta(int delta) const {
    if (!Resized || !Element().Parent())
        return 0;
    // The client-aligned element of the same container gives up (or takes) the space.
    int room = 0;
    for (TLayoutElement* e : Element().Parent()->Children())
        if (e->Visible() && e->Align() == TAlign::alClient)
            room = Vertical() ? e->Width() : e->Height();
    const int maxSize = StartSize + room - MinSize;
    int size = StartSize + delta;
    size = std::min(size, maxSize);
    size = std::max(size, MinSize);
    return size - StartSize;
}

// With Vertical() true the drag changes the width along x; otherwise it changes the height along
// y.
void TSplitter::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !Resized)
        return;
    Dragging = true;
    Start = event->globalPosition().toPoint();
    StartSize = Vertical() ? Resized->Width() : Resized->Height();
    Line = new TPatternLine(window());
    MoveLine(0);
    Line->show();
    Line->raise();
}

void TSplitter::MoveLine(int delta) {
    if (!Line)
        return;
    // The line is a child of the window, so the splitter's corner is mapped into window
    // coordinates before the delta is added.
    QPoint origin = mapTo(window(), QPoint(0, 0));
    if (Vertical())
        origin.rx() += delta;
    else
        origin.ry() += delta;
    Line->setGeometry(QRect(origin, size()));
}

void TSplitter::mouseMoveEvent(QMouseEvent* event) {
    if (!Dragging)
        return;
    const QPoint d = event->globalPosition().toPoint() - Start;
    MoveLine(ClampedDelta(Vertical() ? d.x() : d.y()));
}

void TSplitter::mouseReleaseEvent(QMouseEvent* event) {
    if (!Dragging)
        return;
    Dragging = false;
    delete Line;
    Line = nullptr;
    // The release position goes through the same clamp as the moves, so the size written matches
    // the last position of the line.
    const QPoint d = event->globalPosition().toPoint() - Start;
    const int delta = ClampedDelta(Vertical() ? d.x() : d.y());
    if (delta == 0)
        return;
    if (Vertical())
        Resized->SetWidth(StartSize + delta);
    else
        Resized->SetHeight(StartSize + delta);
}
