/*
 * A tree of aligned rectangles that re-lays itself out on every change. AddChild links a child to
 * its parent. Each setter changes the element's own bounds through SetBounds and then re-arranges
 * the parent. Arrange places the visible children in three passes, top-aligned first, then
 * left-aligned, then client-aligned, each taking space off a shrinking rectangle. SetBounds
 * reports every change through OnBoundsChanged, and on a size change it arranges the element's own
 * children before raising OnResize. The Arranging flag drops any nested arrange of the same
 * element.
 */
#include "LayoutModel.h"

#include <algorithm>

TLayoutElement::TLayoutElement(std::string name, TAlign align, int width, int height)
    : ElementName(std::move(name)), Alignment(align), W(width), H(height) {}

// The parent is arranged at once, so the new child gets its place inside this call.
void TLayoutElement::AddChild(TLayoutElement* child) {
    child->ParentElement = this;
    ChildElements.push_back(child);
    Arrange();
}

// Visibility does not pass through SetBounds, so the binding is told here directly. Re-arranging
// the parent then lets the siblings take or give back the space.
void TLayoutElement::SetVisible(bool value) {
    if (value == IsVisible)
        return;
    IsVisible = value;
    if (OnBoundsChanged)
        OnBoundsChanged(this);
    ArrangeParent();
}

void TLayoutElement::SetAlign(TAlign value) {
    if (value == Alignment)
        return;
    Alignment = value;
    ArrangeParent();
}

// In an arranged parent these writes can be overridden straight away. A left-aligned child keeps
// its width, but Arrange sets its left to the running edge, so SetLeft on it has no lasting
// effect.
void TLayoutElement::SetLeft(int value) {
    if (value == X)
        return;
    SetBounds(value, Y, W, H);
    ArrangeParent();
}

void TLayoutElement::SetTop(int value) {
    if (value == Y)
        return;
    SetBounds(X, value, W, H);
    ArrangeParent();
}

void TLayoutElement::SetWidth(int value) {
    if (value == W)
        return;
    SetBounds(X, Y, value, H);
    ArrangeParent();
}

void TLayoutElement::SetHeight(int value) {
    if (value == H)
        return;
    SetBounds(X, Y, W, value);
    ArrangeParent();
}

void TLayoutElement::SetSize(int width, int height) {
    if (width == W && height == H)
        return;
    SetBounds(X, Y, width, height);
    ArrangeParent();
}

void TLayoutElement::ArrangeParent() {
    if (ParentElement)
        ParentElement->Arrange();
}

void TLayoutElement::SetBounds(int x, int y, int w, int h) {
    if (x == X && y == Y && w == W && h == H)
        return;
    // Only a change of width or height re-arranges the children and raises OnResize; a move alone
    // just notifies.
    const bool resized = w != W || h != H;
    X = x;
    Y = y;
    W = w;
    H = h;
    Changed(resized);
}

void TLayoutElement::Changed(bool resized) {
    if (OnBoundsChanged)
        OnBoundsChanged(this);
    if (!resized)
        return;
    // As a toolkit does: the element lays out its own children before its resize event fires.
    Arrange();
    if (OnResize)
        OnResize(this);
}

void TLayoutElement::Arrange() {
    // As a toolkit's alignment does: a request to re-arrange an element that is arranging already
    // (from a resize handler inside this pass) is dropped. Without that, two coupled client-aligned
    // panels whose rests differ would hand a width back and forth for ever.
    if (Arranging)
        return;
    Arranging = true;
    // Each pass takes its space off the remaining rectangle. Given W=1000, a left child 300 wide
    // lies at 0, and a client child then gets 700 at left 300. A top child gets the full remaining
    // width and keeps its own height.
    int left = 0, top = 0, right = W, bottom = H;
    for (TAlign align : {TAlign::alTop, TAlign::alLeft, TAlign::alClient}) {
        for (TLayoutElement* child : ChildElements) {
            if (!child->IsVisible || child->Alignment != align)
                continue;
            switch (align) {
                case TAlign::alTop:
                    child->SetBounds(left, top, right - left, child->H);
                    top += child->H;
                    break;
                case TAlign::alLeft:
                    child->SetBounds(left, top, child->W, bottom - top);
                    left += child->W;
                    break;
                // Every visible client-aligned child receives the same remaining rectangle. Its
                // width and height never go below zero.
                case TAlign::alClient:
                    child->SetBounds(left, top, std::max(0, right - left),
                                     std::max(0, bottom - top));
                    break;
                case TAlign::alNone:
                    break;
            }
        }
    }
    Arranging = false;
}
