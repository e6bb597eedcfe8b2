#pragma once
// The window's grid as a model of aligned elements, in plain C++. Every write of a visibility,
// alignment, size or position re-arranges the parent at once; an element whose size changes
// raises OnResize at once, inside the write that caused it (hidden elements too). A toolkit
// follows the model through OnBoundsChanged.
#include <functional>
#include <string>
#include <vector>

enum class TAlign { alNone, alTop, alLeft, alClient };

class TLayoutElement {
public:
    TLayoutElement(std::string name, TAlign align, int width, int height);

    const std::string& Name() const { return ElementName; }
    TLayoutElement* Parent() const { return ParentElement; }
    const std::vector<TLayoutElement*>& Children() const { return ChildElements; }
    // Children are arranged in the order they were added, within each alignment.
    void AddChild(TLayoutElement* child);

    bool Visible() const { return IsVisible; }
    void SetVisible(bool value);
    TAlign Align() const { return Alignment; }
    void SetAlign(TAlign value);
    int Left() const { return X; }
    int Top() const { return Y; }
    int Width() const { return W; }
    int Height() const { return H; }
    void SetLeft(int value);
    void SetTop(int value);
    void SetWidth(int value);
    void SetHeight(int value);
    // Sets both dimensions as one change (a window resize).
    void SetSize(int width, int height);

    // The remembered size; a plain value, writing it arranges nothing.
    int Tag = 0;

    std::function<void(TLayoutElement*)> OnResize;
    // The element's bounds or visibility changed (for a toolkit binding).
    std::function<void(TLayoutElement*)> OnBoundsChanged;

    // Re-arranges the children by the alignment rules.
    void Arrange();

private:
    void SetBounds(int x, int y, int w, int h);
    void Changed(bool resized);
    void ArrangeParent();

    std::string ElementName;
    TLayoutElement* ParentElement = nullptr;
    std::vector<TLayoutElement*> ChildElements;
    bool IsVisible = true;
    TAlign Alignment;
    int X = 0, Y = 0, W, H;
    bool Arranging = false;
};
