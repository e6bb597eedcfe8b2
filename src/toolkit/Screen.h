#pragma once
// The screen's work area: the primary screen's available geometry, unless a test has set one.
// And the frame that the window manager puts around a top-level window, which a test can set
// where there is no window manager.
#include <QMargins>
#include <QRect>
#include <functional>
#include <optional>
#include <vector>

class QWidget;

class TScreen {
public:
    static QRect WorkAreaRect();
    static int WorkAreaWidth() { return WorkAreaRect().width(); }
    static int WorkAreaHeight() { return WorkAreaRect().height(); }
    // The work areas of all screens, the primary screen's first (only the test's, when it set one).
    static std::vector<QRect> WorkAreaRects();
    static void SetWorkAreaForTesting(std::optional<QRect> area);

    // The frame around the window's client area: none before a window manager has framed it,
    // and none at all without a window manager.
    static QMargins FrameMargins(const QWidget* window);
    static void SetFrameMarginsForTesting(std::function<QMargins(const QWidget*)> frame);
};
