// The widths of the details columns as plain numbers: what each fitted column wants, the pane's
// width, what the name keeps and what the columns the user sized take. A fitted column takes at
// most 40% of the pane; a narrow pane makes the columns compact (dates as the day alone), then
// brings the widest down to the least ceiling that fits, never below the header's least.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>

#include "shell/pane/PaneColumns.h"

namespace {

std::string Text(const std::map<int, int>& widths) {
    std::string out;
    for (const auto& [c, w] : widths)
        out += (out.empty() ? "" : " ") + std::to_string(c) + ":" + std::to_string(w);
    return out;
}

std::string Text(const QList<int>& columns) {
    std::string out;
    for (const int c : columns) out += (out.empty() ? "" : " ") + std::to_string(c);
    return out;
}

struct TFitCase {
    const char* What;
    TColumnFitting Fitting;
    const char* Widths;
    const char* DayOnly;
};

// Columns 1 (size) and 2 (a date) unless a case says otherwise; the header's least is 20.
TColumnFitting Fitting(int pane, int nameLeast, int fixed, std::map<int, int> wanted,
                       std::map<int, int> compact, QList<int> dates = {2}) {
    TColumnFitting f;
    f.PaneWidth = pane;
    f.MinSectionWidth = 20;
    f.NameLeast = nameLeast;
    f.Fixed = fixed;
    f.Wanted = std::move(wanted);
    f.WantedCompact = std::move(compact);
    f.Dates = std::move(dates);
    return f;
}

TEST(ColumnFitting, WidthsForPanesWideAndNarrow) {
    const TFitCase cases[] = {
        {"a wide pane gives every column what it wants",
         Fitting(1000, 150, 0, {{1, 100}, {2, 120}}, {{1, 80}, {2, 90}}), "1:100 2:120", ""},
        {"no column takes more than 40% of the pane",
         Fitting(1000, 150, 0, {{1, 600}, {2, 120}}, {{1, 500}, {2, 90}}), "1:400 2:120", ""},
        {"the share is rounded down", Fitting(999, 100, 0, {{1, 500}}, {{1, 450}}, {}), "1:399",
         ""},
        {"columns that just fill the room stay whole",
         Fitting(400, 150, 0, {{1, 100}, {2, 150}}, {{1, 60}, {2, 90}}), "1:100 2:150", ""},
        {"one pixel short: compact texts, the date as the day alone",
         Fitting(400, 150, 0, {{1, 100}, {2, 151}}, {{1, 60}, {2, 90}}), "1:60 2:90", "2"},
        {"the columns the user sized take their room first",
         Fitting(1000, 150, 600, {{1, 200}, {2, 100}}, {{1, 150}, {2, 100}}), "1:150 2:100", "2"},
        {"a compact text is never narrower than the header's least",
         Fitting(300, 150, 0, {{1, 100}, {2, 100}}, {{1, 5}, {2, 40}}), "1:20 2:40", "2"},
        {"a compact text keeps the 40% share",
         Fitting(300, 150, 0, {{1, 200}, {2, 100}}, {{1, 200}, {2, 10}}), "1:120 2:20", "2"},
        {"still too wide: the widest give way to the least ceiling that fits",
         Fitting(300, 150, 0, {{1, 100}, {2, 100}, {3, 30}}, {{1, 90}, {2, 80}, {3, 20}}),
         "1:65 2:65 3:20", "2"},
        {"a column with no compact text is brought down by the ceiling alone",
         Fitting(300, 150, 0, {{1, 120}, {2, 100}}, {{2, 60}}), "1:90 2:60", "2"},
        {"no room left: every column at the header's least",
         Fitting(200, 150, 100, {{1, 100}, {2, 100}}, {{1, 80}, {2, 80}}), "1:20 2:20", "2"},
        {"in a very narrow pane the share is at least the header's least",
         Fitting(40, 10, 0, {{1, 100}}, {{1, 50}}, {}), "1:20", ""},
        {"a date column the user sized is not fitted and not made compact",
         Fitting(300, 150, 100, {{1, 100}}, {{1, 40}}), "1:40", ""},
        {"nothing to fit", Fitting(300, 150, 0, {}, {}), "", ""},
    };
    for (const TFitCase& c : cases) {
        SCOPED_TRACE(c.What);
        const TColumnWidths widths = FitColumnWidths(c.Fitting);
        EXPECT_EQ(Text(widths.Widths), c.Widths);
        EXPECT_EQ(Text(widths.DayOnly), c.DayOnly);
    }
}

// Whatever the wants, the fitted columns and the name's least fit the pane unless every fitted
// column is already at the header's least; no width is below that least or above the share.
TEST(ColumnFitting, WithinThePaneOrAtTheLeast) {
    for (int pane = 40; pane <= 1200; pane += 37)
        for (int columns = 1; columns <= 5; ++columns) {
            TColumnFitting f = Fitting(pane, 120, pane / 5, {}, {}, {2, 4});
            for (int c = 1; c <= columns; ++c) {
                f.Wanted[c] = 30 + 47 * c;
                f.WantedCompact[c] = 15 + 23 * c;
            }
            SCOPED_TRACE(testing::Message() << "pane " << pane << ", " << columns << " columns");
            const TColumnWidths out = FitColumnWidths(f);
            ASSERT_EQ(out.Widths.size(), f.Wanted.size());
            const int share = std::max(int(pane * 0.4), f.MinSectionWidth);
            int total = 0;
            bool allLeast = true;
            for (const auto& [c, w] : out.Widths) {
                EXPECT_GE(w, f.MinSectionWidth) << "column " << c;
                EXPECT_LE(w, std::max(share, f.MinSectionWidth)) << "column " << c;
                EXPECT_LE(w, f.Wanted[c]) << "column " << c;
                total += w;
                allLeast = allLeast && w == f.MinSectionWidth;
            }
            if (!allLeast) {
                EXPECT_LE(total, pane - f.Fixed - f.NameLeast);
            }
        }
}

}  // namespace
