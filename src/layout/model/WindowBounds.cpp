/*
 * Places the window's outer rectangle on the work areas with 64-bit arithmetic. Overlap measures
 * the area two rectangles share. Within shrinks a rectangle to fit an area and shifts it back
 * inside. FitIntoWorkArea picks the area that overlaps most before calling Within.
 * PlaceStoredWindow turns stored edges, relative to the first area, into a rectangle and decides
 * whether it stands, moves in, or gives way to firstRun.
 */
#include "WindowBounds.h"

#include <algorithm>

namespace {
// Rectangles that only touch or lie apart share nothing, and the result is 0.
std::int64_t Overlap(const TWindowRect& a, const TWindowRect& b) {
    const std::int64_t w = std::min(a.Left + a.Width, b.Left + b.Width) - std::max(a.Left, b.Left);
    const std::int64_t h = std::min(a.Top + a.Height, b.Top + b.Height) - std::max(a.Top, b.Top);
    return w > 0 && h > 0 ? w * h : 0;
}

// Shrinks the rectangle to the area and moves it, where it sticks out, back into the area.
TWindowRect Within(const TWindowRect& r, const TWindowRect& area) {
    // With area 0,0,1920×1040 and r at 1800,100 sized 400×300, the size stays and the left is
    // clamped to 1920−400=1520.
    TWindowRect out = r;
    out.Width = std::min(r.Width, std::max<std::int64_t>(0, area.Width));
    out.Height = std::min(r.Height, std::max<std::int64_t>(0, area.Height));
    out.Left = std::clamp(
        r.Left, area.Left,
        std::max(area.Left, area.Left + area.Width - std::max<std::int64_t>(0, out.Width)));
    out.Top = std::clamp(
        r.Top, area.Top,
        std::max(area.Top, area.Top + area.Height - std::max<std::int64_t>(0, out.Height)));
    return out;
}
}  // namespace

TWindowRect FitIntoWorkArea(const TWindowRect& outer, const std::vector<TWindowRect>& workAreas) {
    if (workAreas.empty())
        return outer;
    // Only a strictly larger overlap replaces the choice, so ties keep the earlier area. With no
    // overlap at all the first area is used.
    const TWindowRect* best = &workAreas.front();
    std::int64_t most = 0;
    for (const TWindowRect& area : workAreas) {
        const std::int64_t overlap = Overlap(outer, area);
        if (overlap > most) {
            most = overlap;
            best = &area;
        }
    }
    return Within(outer, *best);
}

TWindowRect PlaceStoredWindow(std::int64_t left, std::int64_t top, std::int64_t right,
                              std::int64_t bottom, const TWindowRect& firstRun,
                              const std::vector<TWindowRect>& workAreas) {
    if (workAreas.empty())
        return firstRun;
    const TWindowRect& primary = workAreas.front();
    const TWindowRect stored{left + primary.Left, top + primary.Top, right - left, bottom - top};
    if (stored.Width <= 0 || stored.Height <= 0 || stored.Width > 2 * primary.Width ||
        stored.Height > 2 * primary.Height)
        return firstRun;
    // A rectangle overlapping any area by at least one pixel stands as stored, even when most of
    // it lies off-screen.
    for (const TWindowRect& area : workAreas)
        if (Overlap(stored, area) > 0)
            return stored;
    return Within(stored, primary);
}
