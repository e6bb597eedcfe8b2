#pragma once
// Where the main window may stand on the screens: plain arithmetic on outer rectangles in screen
// pixels, apart from any window so that it is tested alone. Edges and sizes are 64-bit, so that
// stored or summed values near the limits of a 32-bit integer cannot overflow on the way.
#include <cstdint>
#include <vector>

struct TWindowRect {
    std::int64_t Left = 0, Top = 0, Width = 0, Height = 0;
    bool operator==(const TWindowRect&) const = default;
};

// The outer rectangle made to lie within the work area it overlaps most (the first one when it
// overlaps none): no larger than that area, and moved back where it sticks out. With no work
// area it is answered unchanged.
TWindowRect FitIntoWorkArea(const TWindowRect& outer, const std::vector<TWindowRect>& workAreas);

// The placement that the stored edges give. They are relative to the first work area's corner
// (the primary screen's). An inverted or empty rectangle, or one more than twice the first work
// area's size in either direction, is no placement that a window had: the window goes where a
// first run puts it (firstRun). A rectangle that lies entirely outside every work area keeps its
// size, no larger than the first work area, and moves into that area. Any other stands as stored.
TWindowRect PlaceStoredWindow(std::int64_t left, std::int64_t top, std::int64_t right,
                              std::int64_t bottom, const TWindowRect& firstRun,
                              const std::vector<TWindowRect>& workAreas);
