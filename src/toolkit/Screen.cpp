/*
 * Answers the work area and the window frame margins from Qt's screen and window geometry. Each
 * has a process-wide override that the testing setters install and that, once set, is answered
 * instead of what Qt reports. The overrides live in function-local statics, so they exist on first
 * use and are shared by every caller.
 */
#include "Screen.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

namespace {
std::optional<QRect>& Override() {
    static std::optional<QRect> area;
    return area;
}

std::function<QMargins(const QWidget*)>& FrameOverride() {
    static std::function<QMargins(const QWidget*)> frame;
    return frame;
}
}  // namespace

QRect TScreen::WorkAreaRect() {
    if (Override())
        return *Override();
    if (QScreen* screen = QGuiApplication::primaryScreen())
        return screen->availableGeometry();
    // With no primary screen reported, a fixed 1024×768 area is answered.
    return QRect(0, 0, 1024, 768);
}

std::vector<QRect> TScreen::WorkAreaRects() {
    std::vector<QRect> areas{WorkAreaRect()};
    // A test's area stands for every screen, so the real secondary screens are not added after it.
    if (Override())
        return areas;
    QScreen* primary = QGuiApplication::primaryScreen();
    for (QScreen* screen : QGuiApplication::screens())
        if (screen != primary)
            areas.push_back(screen->availableGeometry());
    return areas;
}

void TScreen::SetWorkAreaForTesting(std::optional<QRect> area) {
    Override() = area;
}

QMargins TScreen::FrameMargins(const QWidget* window) {
    if (FrameOverride())
        return FrameOverride()(window);
    const QRect frame = window->frameGeometry();
    const QRect client = window->geometry();
    // Each margin is the distance between the frame's and the client's edges. E.g. a frame at
    // (0,0) of 810×630 with the client at (4,24) of 800×600 gives left 4, top 24, right 809−803 =
    // 6 and bottom 629−623 = 6.
    return QMargins(client.left() - frame.left(), client.top() - frame.top(),
                    frame.right() - client.right(), frame.bottom() - client.bottom());
}

void TScreen::SetFrameMarginsForTesting(std::function<QMargins(const QWidget*)> frame) {
    FrameOverride() = std::move(frame);
}
