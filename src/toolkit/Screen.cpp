#include "Screen.h"

#include <QGuiApplication>
#include <QScreen>

namespace {
std::optional<QRect>& Override() {
    static std::optional<QRect> area;
    return area;
}
}  // namespace

QRect TScreen::WorkAreaRect() {
    if (Override()) return *Override();
    if (QScreen* screen = QGuiApplication::primaryScreen()) return screen->availableGeometry();
    return QRect(0, 0, 1024, 768);
}

void TScreen::SetWorkAreaForTesting(std::optional<QRect> area) { Override() = area; }
