#include "settings/FrameTracker.h"

#include <QEvent>
#include <QPointer>

#include "app/MainImpl.h"
#include "toolkit/Screen.h"

namespace {
// A window manager frames a new window within moments of its mapping; with none, no frame ever
// comes, and a window to be maximized is maximized after this wait all the same.
constexpr int FrameWaitMs = 1000;
// Often enough that the correction is not seen as a jump after the window appears.
constexpr int FramePollMs = 20;

QMargins FrameMargins(const QWidget* w) {
    return TScreen::FrameMargins(w);
}

bool IsNormalState(const QWidget* w) {
    return !(w->windowState() & (Qt::WindowMaximized | Qt::WindowMinimized | Qt::WindowFullScreen));
}
}  // namespace

TFrameTracker::TFrameTracker(TMain* window) : QObject(window), Window(window) {
    setObjectName(QStringLiteral("FrameTracker"));
    window->installEventFilter(this);
    Update();
}

TFrameTracker* TFrameTracker::Of(TMain* window) {
    auto* t = window->findChild<TFrameTracker*>(QStringLiteral("FrameTracker"),
                                                Qt::FindDirectChildrenOnly);
    return t ? t : new TFrameTracker(window);
}

void TFrameTracker::Applied(const QRect& outer, bool maximize) {
    Pending.reset();
    MaximizePending = false;
    if (!FrameMargins(Window).isNull()) {
        // After the load, whose layout command works on the normal window.
        MaximizePending = maximize;
        if (maximize)
            QMetaObject::invokeMethod(
                this, [this] { MaximizeIfPending(); }, Qt::QueuedConnection);
        return;
    }
    Pending = outer;
    MaximizePending = maximize;
    // The frame may come without any event of the widget's own: look for it for a while.
    Waited = 0;
    Poll.setInterval(FramePollMs);
    QObject::connect(&Poll, &QTimer::timeout, this, &TFrameTracker::PollFrame,
                     Qt::UniqueConnection);
    Poll.start();
}

QRect TFrameTracker::NormalOuter() const {
    const QRect normal =
        Window->normalGeometry().isValid() ? Window->normalGeometry() : Window->geometry();
    if (Pending) {
        if (normal.size() == Pending->size())
            return *Pending;
        return QRect(Pending->topLeft(), normal.marginsAdded(Margins()).size());
    }
    return normal.marginsAdded(Margins());
}

bool TFrameTracker::eventFilter(QObject* watched, QEvent* event) {
    if (watched == Window && (event->type() == QEvent::Move || event->type() == QEvent::Resize ||
                              event->type() == QEvent::WindowStateChange))
        Update();
    return false;
}

QMargins TFrameTracker::Margins() const {
    return IsNormalState(Window) || !Seen ? FrameMargins(Window) : *Seen;
}

void TFrameTracker::Update() {
    if (!IsNormalState(Window))
        return;
    const QMargins margins = FrameMargins(Window);
    if (margins.isNull())
        return;
    Seen = margins;
    if (!Pending)
        return;
    const QRect outer = *Pending;
    Pending.reset();
    // After the event in hand, so that a window manager's own restore comes first.
    QPointer<TMain> window(Window);
    QMetaObject::invokeMethod(
        this,
        [window, outer, keepSize = KeepSize] {
            if (!window || !IsNormalState(window))
                return;
            const QRect fitted = window->FitToWorkArea(
                QRect(outer.topLeft(),
                      keepSize ? QSize(window->Width(), window->Height()) : outer.size()));
            window->SetWidth(fitted.width());
            window->SetHeight(fitted.height());
            window->move(fitted.topLeft());
            window->EvenOutFirstRun();
        },
        Qt::QueuedConnection);
    QMetaObject::invokeMethod(
        this, [this] { MaximizeIfPending(); }, Qt::QueuedConnection);
}

void TFrameTracker::PollFrame() {
    Update();
    Waited += FramePollMs;
    if (!Pending) {
        Poll.stop();
    } else if (Waited >= FrameWaitMs) {
        // No frame: there is nothing to correct, and the window's own bounds are its outer ones.
        Poll.stop();
        Pending.reset();
        MaximizeIfPending();
    }
}

void TFrameTracker::MaximizeIfPending() {
    if (!MaximizePending)
        return;
    MaximizePending = false;
    Window->showMaximized();
}
