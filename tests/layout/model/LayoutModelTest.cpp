// The arrangement rules of the layout model, without a window.
#include <gtest/gtest.h>

#include <vector>

#include "layout/model/LayoutModel.h"

namespace {
struct TRow {
    TLayoutElement Row{"Row", TAlign::alNone, 1000, 200};
    TLayoutElement A{"A", TAlign::alLeft, 300, 0};
    TLayoutElement S{"S", TAlign::alLeft, 3, 0};
    TLayoutElement B{"B", TAlign::alClient, 0, 0};
    std::vector<std::string> Resized;
    TRow() {
        for (TLayoutElement* e : {&A, &S, &B}) {
            Row.AddChild(e);
            e->OnResize = [this](TLayoutElement* x) { Resized.push_back(x->Name()); };
        }
        Resized.clear();
    }
};
}  // namespace

TEST(LayoutModel, AlignedElementsStackAndClientTakesTheRest) {
    TRow r;
    EXPECT_EQ(r.A.Left(), 0);
    EXPECT_EQ(r.S.Left(), 300);
    EXPECT_EQ(r.B.Left(), 303);
    EXPECT_EQ(r.B.Width(), 697);
    EXPECT_EQ(r.A.Height(), 200);

    r.A.SetVisible(false);
    EXPECT_EQ(r.S.Left(), 0);
    EXPECT_EQ(r.B.Width(), 997);
    EXPECT_EQ(r.A.Width(), 300) << "hidden elements keep their size";
}

TEST(LayoutModel, ResizeIsRaisedInsideTheWriteAndOnlyOnChange) {
    TRow r;
    r.A.SetWidth(300);
    EXPECT_TRUE(r.Resized.empty());
    r.A.SetWidth(350);
    EXPECT_EQ(r.Resized, (std::vector<std::string>{"A", "B"}));
    r.Resized.clear();
    r.A.SetVisible(false);
    r.Resized.clear();
    r.A.SetWidth(10);
    EXPECT_EQ(r.Resized.front(), "A") << "hidden elements raise it too";
}

TEST(LayoutModel, WritingTheClientElementHasNoLastingEffect) {
    TRow r;
    r.B.SetWidth(10);
    EXPECT_EQ(r.B.Width(), 697);
    r.A.SetLeft(50);
    EXPECT_EQ(r.A.Left(), 0) << "positions follow from the sizes";
}

TEST(LayoutModel, CoupledClientPanelsWithDifferentRestsSettle) {
    // Two rows whose client-aligned panels copy each other's width, as the column coupling does
    // for hidden rows; their rests differ, so neither write can last.
    TLayoutElement row1("R1", TAlign::alNone, 500, 100), row2("R2", TAlign::alNone, 800, 100);
    TLayoutElement a("A", TAlign::alClient, 0, 0), b("B", TAlign::alClient, 0, 0);
    row1.AddChild(&a);
    row2.AddChild(&b);
    a.OnResize = [&](TLayoutElement*) { b.SetWidth(a.Width()); };
    b.OnResize = [&](TLayoutElement*) { a.SetWidth(b.Width()); };
    row2.SetWidth(900);
    EXPECT_EQ(a.Width(), 500);
}

TEST(LayoutModel, NestedWriteFromAResizeHandlerWins) {
    TRow r;
    // A handler that clamps A from inside the arrangement its own write started.
    r.A.OnResize = [&](TLayoutElement* a) {
        if (a->Width() > 500)
            a->SetWidth(500);
    };
    r.A.SetWidth(800);
    EXPECT_EQ(r.A.Width(), 500);
    EXPECT_EQ(r.B.Left(), 503);
    EXPECT_EQ(r.B.Width(), 497);
}
