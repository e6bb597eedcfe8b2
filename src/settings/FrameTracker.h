#pragma once
// A window manager frames the window only after it has been shown, and a maximized window's
// frame is not its normal one. The tracker keeps the frame of the normal state as last seen. When
// the placement was applied before the frame was known, the window's client took the whole outer
// size and its client, not its frame, went to the stored corner; as soon as the frame is known
// and the window is in its normal state, the placement is corrected once. Without that every run
// would grow the window by its frame and shift it. A size that the layout command has changed
// since is kept.
#include <QMargins>
#include <QObject>
#include <QRect>
#include <QTimer>
#include <optional>

class TMain;

class TFrameTracker : public QObject {
public:
    explicit TFrameTracker(TMain* window);
    // The window's tracker, made on first request.
    static TFrameTracker* Of(TMain* window);
    // The outer rectangle just applied, in screen coordinates. A window to be shown maximized
    // is maximized once its normal placement is right, so that restoring it gives that placement.
    void Applied(const QRect& outer, bool maximize);
    bool WillMaximize() const { return MaximizePending; }
    // A layout command other than 2x3 derives the client size from the panels; the correction
    // then keeps that size and fixes the place only.
    bool KeepSize = false;
    // The normal outer rectangle in screen coordinates.
    QRect NormalOuter() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QMargins Margins() const;
    void Update();
    void PollFrame();
    void MaximizeIfPending();

    TMain* Window;
    std::optional<QMargins> Seen;
    std::optional<QRect> Pending;
    bool MaximizePending = false;
    QTimer Poll;
    int Waited = 0;
};
