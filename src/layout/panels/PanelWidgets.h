#pragma once
// Panels and splitters whose geometry comes from the layout model: the widget follows its
// element; writes go to the element, which re-arranges at once.
#include <QWidget>

#include "layout/model/LayoutModel.h"

class TPanel : public QWidget {
    Q_OBJECT
public:
    TPanel(QWidget* parent, const QString& name, TAlign align, int width, int height);

    TLayoutElement& Element() { return Model; }
    const TLayoutElement& Element() const { return Model; }
    bool Visible() const { return Model.Visible(); }
    void SetVisible(bool v) { Model.SetVisible(v); }
    TAlign Align() const { return Model.Align(); }
    void SetAlign(TAlign a) { Model.SetAlign(a); }
    int Left() const { return Model.Left(); }
    int Top() const { return Model.Top(); }
    int Width() const { return Model.Width(); }
    int Height() const { return Model.Height(); }
    void SetLeft(int v) { Model.SetLeft(v); }
    void SetTop(int v) { Model.SetTop(v); }
    void SetWidth(int v) { Model.SetWidth(v); }
    void SetHeight(int v) { Model.SetHeight(v); }
    int Tag() const { return Model.Tag; }
    void SetTag(int v) { Model.Tag = v; }

    // Places the widget where the element is.
    void FollowModel();

private:
    TLayoutElement Model;
};

// A splitter bar. Dragging it shows a pattern line that follows the mouse; on release the panel
// before it gets its new size. A panel and the client-aligned panel beside it never get smaller
// than MinSize; there is no snapping.
class TSplitter : public TPanel {
    Q_OBJECT
public:
    TSplitter(QWidget* parent, const QString& name, TAlign align, int thickness);

    // The element whose size the splitter sets.
    TLayoutElement* Resized = nullptr;
    int MinSize = 30;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    bool Vertical() const { return Align() == TAlign::alLeft; }
    int ClampedDelta(int delta) const;
    void MoveLine(int delta);
    QWidget* Line = nullptr;
    QPoint Start;
    int StartSize = 0;
    bool Dragging = false;
};
