// Where the window may stand: the placement that stored edges give and the fit into a work
// area, without a window.
#include <gtest/gtest.h>

#include <climits>
#include <ostream>
#include <vector>

#include "layout/model/WindowBounds.h"

// Gives googletest a readable form for TWindowRect, so a failed comparison prints "(left, top)
// width x height" instead of raw bytes.
void PrintTo(const TWindowRect& r, std::ostream* os) {
    *os << "(" << r.Left << ", " << r.Top << ") " << r.Width << " x " << r.Height;
}

namespace {
// A 1280 x 994 work area below a 30-pixel panel, and a second screen to its right.
const TWindowRect Primary{0, 30, 1280, 994};
// The second screen starts at the top edge with no panel, so a stored top on it is not shifted
// down.
const TWindowRect Second{1280, 0, 1920, 1080};
// Where a first run puts the window: nine tenths of the work area, centred.
const TWindowRect FirstRun{64, 49, 1152, 894};

// Stored edges are relative to the primary work area's corner: "as stored" 100, 80, 900, 700 gives
// left 100, top 80 + 30 = 110, width 800 and height 620. Empty or inverted spans, and spans more
// than twice the work area, fall back to FirstRun; exactly twice still stands.
TEST(WindowBounds, StoredEdgesPlaceTheWindow) {
    struct TCase {
        const char* Name;
        std::int64_t Left, Top, Right, Bottom;
        TWindowRect Expected;
    };
    // A window wholly off every screen is moved just inside the primary area. For "far away" the
    // 800 x 600 window goes to 1280 - 800 = 480 and 30 + 994 - 600 = 424. One larger than the area
    // is cut to the whole area.
    const TCase cases[] = {
        // Relative to the work area's corner, which lies 30 pixels down.
        {"as stored", 100, 80, 900, 700, {100, 110, 800, 620}},
        {"partly off the screen stays", -200, -10, 600, 500, {-200, 20, 800, 510}},
        {"on the second screen stays", 1500, 100, 2500, 900, {1500, 130, 1000, 800}},
        {"spanning both screens stays", 900, 0, 2400, 900, {900, 30, 1500, 900}},
        {"inverted width", 100, 80, 50, 700, FirstRun},
        {"inverted height", 100, 700, 900, 80, FirstRun},
        {"empty width", 100, 80, 100, 700, FirstRun},
        {"empty height", 100, 80, 900, 80, FirstRun},
        {"edges at the limits of 32 bits", INT_MIN, INT_MIN, INT_MAX, INT_MAX, FirstRun},
        {"right at the upper limit", 0, 0, INT_MAX, 700, FirstRun},
        {"more than twice the work area wide", 0, 0, 2 * 1280 + 1, 700, FirstRun},
        {"more than twice the work area high", 0, 0, 800, 2 * 994 + 1, FirstRun},
        {"twice the work area still stands", -1280, -994, 1280, 994, {-1280, -964, 2560, 1988}},
        {"beyond the right edge moves in", 5000, 100, 5800, 700, {480, 130, 800, 600}},
        {"above the screens moves in", 100, -3000, 900, -2400, {100, 30, 800, 600}},
        {"far away at the limits moves in",
         INT_MAX - 900,
         INT_MAX - 700,
         INT_MAX - 100,
         INT_MAX - 100,
         {480, 424, 800, 600}},
        {"off the screens and larger than the work area is cut to it",
         -5000,
         -4000,
         -3500,
         -2500,
         {0, 30, 1280, 994}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // The screens are passed in order, primary first.
        EXPECT_EQ(PlaceStoredWindow(c.Left, c.Top, c.Right, c.Bottom, FirstRun, {Primary, Second}),
                  c.Expected);
    }
}

// The work area chosen is the one the window overlaps most, and the first one when it overlaps
// none. A window wider or taller than that area is cut to it; otherwise it is moved back inside.
TEST(WindowBounds, TheWindowIsFittedIntoTheWorkAreaItIsOn) {
    const std::vector<TWindowRect> one{Primary}, two{Primary, Second};
    struct TCase {
        const char* Name;
        // A reference to one of the two lists above, which outlive the loop.
        const std::vector<TWindowRect>& Areas;
        TWindowRect Outer, Expected;
    };
    // At the right and bottom 1000 + 600 passes 1280, so left becomes 680; 900 + 400 passes 1024,
    // so top becomes 624. "Mostly on the first" overlaps 980 pixels there, so it moves to 1280 -
    // 1200 = 80.
    const TCase cases[] = {
        {"inside stays", one, {64, 49, 1152, 894}, {64, 49, 1152, 894}},
        {"wider than the work area", one, {80, 50, 3040, 900}, {0, 50, 1280, 900}},
        {"taller than the work area", one, {80, 50, 900, 1433}, {80, 30, 900, 994}},
        {"sticking out at the right and bottom moves back",
         one,
         {1000, 900, 600, 400},
         {680, 624, 600, 400}},
        {"sticking out at the left and top moves back", one, {-50, 0, 600, 400}, {0, 30, 600, 400}},
        {"mostly on the second screen fits there",
         two,
         {1200, 100, 3000, 900},
         {1280, 100, 1920, 900}},
        {"mostly on the first screen fits there", two, {300, 100, 1200, 900}, {80, 100, 1200, 900}},
        {"on no screen goes to the first", two, {-4000, -4000, 600, 400}, {0, 30, 600, 400}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(FitIntoWorkArea(c.Outer, c.Areas), c.Expected);
    }
    // With an empty list of work areas, the rectangle comes back as it was given.
    EXPECT_EQ(FitIntoWorkArea({10, 20, 30, 40}, {}), (TWindowRect{10, 20, 30, 40}))
        << "no work area known: nothing to fit into";
}
}  // namespace
