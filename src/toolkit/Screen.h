#pragma once
// The screen's work area: the primary screen's available geometry, unless a test has set one.
#include <QRect>
#include <optional>

class TScreen {
public:
    static QRect WorkAreaRect();
    static int WorkAreaWidth() { return WorkAreaRect().width(); }
    static int WorkAreaHeight() { return WorkAreaRect().height(); }
    static void SetWorkAreaForTesting(std::optional<QRect> area);
};
