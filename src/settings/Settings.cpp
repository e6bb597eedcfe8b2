// The settings file: read once at startup, written on the system Close command.

#include <QEvent>
#include <QMargins>
#include <QPointer>
#include <QTimer>
#include <optional>

#include "app/MainImpl.h"
#include "layout/PanelWidgets.h"
#include "layout/WindowBounds.h"
#include "settings/HexText.h"
#include "settings/IniFile.h"
#include "settings/SettingsLocation.h"
#include "shell/pane/ExplorerCombobox.h"
#include "shell/pane/PaneFind.h"
#include "shell/pane/ViewManager.h"
#include "toolkit/Screen.h"
#include "toolkit/base/Conversions.h"
#include "toolkit/base/Streams.h"

namespace {
constexpr unsigned SC_MINIMIZE = 0xF020;
constexpr unsigned SC_MAXIMIZE = 0xF030;
constexpr unsigned SC_CLOSE = 0xF060;
constexpr unsigned SC_RESTORE = 0xF120;

// A window manager frames a new window within moments of its mapping; with none, no frame ever
// comes, and a window to be maximized is maximized after this wait all the same.
constexpr int FrameWaitMs = 1000;
// Often enough that the correction is not seen as a jump after the window appears.
constexpr int FramePollMs = 20;

const QString MainSection = QStringLiteral("Main");
// Beside the settings file: the file as it was when a load failed, kept by the next save.
const QString DamagedCopySuffix = QStringLiteral(".bad");
const QString ViewName = QStringLiteral("State");

QMargins FrameMargins(const QWidget* w) {
    return TScreen::FrameMargins(w);
}

bool IsNormalState(const QWidget* w) {
    return !(w->windowState() & (Qt::WindowMaximized | Qt::WindowMinimized | Qt::WindowFullScreen));
}

// A window manager frames the window only after it has been shown, and a maximized window's
// frame is not its normal one. The tracker keeps the frame of the normal state as last seen. When
// the placement was applied before the frame was known, the window's client took the whole outer
// size and its client, not its frame, went to the stored corner; as soon as the frame is known
// and the window is in its normal state, the placement is corrected once. Without that every run
// would grow the window by its frame and shift it. A size that the layout command has changed
// since is kept.
class TFrameTracker : public QObject {
public:
    explicit TFrameTracker(TMain* window) : QObject(window), Window(window) {
        setObjectName(QStringLiteral("FrameTracker"));
        window->installEventFilter(this);
        Update();
    }
    static TFrameTracker* Of(TMain* window) {
        auto* t = window->findChild<TFrameTracker*>(QStringLiteral("FrameTracker"),
                                                    Qt::FindDirectChildrenOnly);
        return t ? t : new TFrameTracker(window);
    }
    // The outer rectangle just applied, in screen coordinates. A window to be shown maximized
    // is maximized once its normal placement is right, so that restoring it gives that placement.
    void Applied(const QRect& outer, bool maximize) {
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
    bool WillMaximize() const { return MaximizePending; }
    // A layout command other than 2x3 derives the client size from the panels; the correction
    // then keeps that size and fixes the place only.
    bool KeepSize = false;
    // The normal outer rectangle in screen coordinates.
    QRect NormalOuter() const {
        const QRect normal =
            Window->normalGeometry().isValid() ? Window->normalGeometry() : Window->geometry();
        if (Pending) {
            if (normal.size() == Pending->size())
                return *Pending;
            return QRect(Pending->topLeft(), normal.marginsAdded(Margins()).size());
        }
        return normal.marginsAdded(Margins());
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == Window &&
            (event->type() == QEvent::Move || event->type() == QEvent::Resize ||
             event->type() == QEvent::WindowStateChange))
            Update();
        return false;
    }

private:
    QMargins Margins() const {
        return IsNormalState(Window) || !Seen ? FrameMargins(Window) : *Seen;
    }
    void Update() {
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
    void PollFrame() {
        Update();
        Waited += FramePollMs;
        if (!Pending) {
            Poll.stop();
        } else if (Waited >= FrameWaitMs) {
            // No frame: there is nothing to correct, and the window's own bounds are its outer
            // ones.
            Poll.stop();
            Pending.reset();
            MaximizeIfPending();
        }
    }
    void MaximizeIfPending() {
        if (!MaximizePending)
            return;
        MaximizePending = false;
        Window->showMaximized();
    }

    TMain* Window;
    std::optional<QMargins> Seen;
    std::optional<QRect> Pending;
    bool MaximizePending = false;
    QTimer Poll;
    int Waited = 0;
};

// The outer rectangle, in screen coordinates, that the stored edges (relative to the work area)
// place the window at; the window's own bounds where they make no placement.
QRect StoredPlacement(const TMain* w, int left, int top, int right, int bottom) {
    std::vector<TWindowRect> areas;
    for (const QRect& r : TScreen::WorkAreaRects())
        areas.push_back({r.left(), r.top(), r.width(), r.height()});
    const TWindowRect placed = PlaceStoredWindow(
        left, top, right, bottom, {w->Left(), w->Top(), w->Width(), w->Height()}, areas);
    return QRect(int(placed.Left), int(placed.Top), int(placed.Width), int(placed.Height));
}

// The window's normal (restored) outer rectangle, in coordinates relative to the work area.
QRect NormalPlacement(TMain* w) {
    return TFrameTracker::Of(w)->NormalOuter().translated(-TScreen::WorkAreaRect().topLeft());
}

QString ReadNumberText(TIniFile& settings, const QString& section, const QString& key, int def) {
    return settings.ReadString(section, key, IntToStr(def));
}
}  // namespace

QString TMain::SettingsFileName() {
    return SettingsFilePathFor(ExecutablePath());
}

void TMain::LoadSettings() {
    try {
        LoadSettingsFrom(SettingsFileName());
    } catch (...) {
        SettingsLoadFailed = true;
        throw;
    }
}

void TMain::LoadSettingsFrom(const QString& fileName) {
    TIniFile settings(fileName);
    const bool maximized = settings.ReadString(MainSection, QStringLiteral("IsMax"),
                                               QStringLiteral("No")) == QLatin1String("Yes");

    // The defaults are the window's own bounds, so a first run leaves it where it is.
    const QPoint origin = TScreen::WorkAreaRect().topLeft();
    const int left = StrToInt(
        ReadNumberText(settings, MainSection, QStringLiteral("Left"), Left() - origin.x()));
    const int top =
        StrToInt(ReadNumberText(settings, MainSection, QStringLiteral("Top"), Top() - origin.y()));
    const int right = StrToInt(ReadNumberText(settings, MainSection, QStringLiteral("Right"),
                                              Left() - origin.x() + Width()));
    const int bottom = StrToInt(ReadNumberText(settings, MainSection, QStringLiteral("Bottom"),
                                               Top() - origin.y() + Height()));
    if (isMaximized() || isMinimized())
        showNormal();
    const QRect placement = StoredPlacement(this, left, top, right, bottom);
    SetWidth(placement.width());
    SetHeight(placement.height());
    move(placement.topLeft());
    TFrameTracker::Of(this)->Applied(placement, maximized);

    // A layout number outside the five runs no command and leaves the layout in force, so that
    // the menu's marks and the next save stay valid.
    const int layout =
        StrToInt(settings.ReadString(MainSection, QStringLiteral("Layout"), QStringLiteral("4")));
    switch (layout) {
        case 0:
            LayoutIndex = layout;
            N1x1Click(nullptr);
            break;
        case 1:
            LayoutIndex = layout;
            N1x2Click(nullptr);
            break;
        case 2:
            LayoutIndex = layout;
            N1x3Click(nullptr);
            break;
        case 3:
            LayoutIndex = layout;
            N2x2Click(nullptr);
            break;
        case 4:
            LayoutIndex = layout;
            N2x3Click(nullptr);
            break;
        default:
            break;
    }
    TFrameTracker::Of(this)->KeepSize = layout >= 0 && layout <= 3;

    VP01->SetTag(StrToInt(
        ReadNumberText(settings, MainSection, QStringLiteral("R1Height"), VP01->Height())));
    VP01->SetHeight(VP01->Tag());
    VP02->SetTag(StrToInt(
        ReadNumberText(settings, MainSection, QStringLiteral("R2Height"), VP02->Height())));
    VP02->SetHeight(VP02->Tag());

    const int textSize =
        StrToInt(settings.ReadString(MainSection, QStringLiteral("TextSize"), QStringLiteral("9")));
    for (std::size_t i = 0; i < PaneList.size(); ++i) {
        PaneList[i]->SetFontSize(textSize);
        PaneCombos[PaneList[i]]->SetFontSize(textSize);
    }

    LoadPaneSettings(settings, QStringLiteral("LV11"), LV11, HP11);
    LoadPaneSettings(settings, QStringLiteral("LV12"), LV12, HP12);
    LoadPaneSettings(settings, QStringLiteral("LV13"), LV13, HP13);
    LoadPaneSettings(settings, QStringLiteral("LV21"), LV21, HP21);
    LoadPaneSettings(settings, QStringLiteral("LV22"), LV22, HP22);
    LoadPaneSettings(settings, QStringLiteral("LV23"), LV23, HP23);
}

void TMain::LoadPaneSettings(TIniFile& settings, const QString& section,
                             TVirtualExplorerListviewEx* pane, TPanel* host) {
    host->SetTag(
        StrToInt(ReadNumberText(settings, section, QStringLiteral("Width"), host->Width())));
    host->SetWidth(host->Tag());

    // The low 8 bits name the style; a number that names none shows the list and is kept.
    const int style =
        StrToInt(settings.ReadString(section, QStringLiteral("ViewStyle"), QStringLiteral("2"))) &
        0xFF;
    pane->SetViewStyle(TViewStyleEx(style));

    const QString state =
        TrimControl(settings.ReadString(section, QStringLiteral("ViewState"), QString()));
    if (!state.isEmpty()) {
        TViewManager manager;
        TStringStream stream(HexToBytes(state));
        manager.LoadFromStream(stream, ViewStreamVersion, false);
        manager.ShowView(ViewName, pane);
    }

    SortPaneByCaption(
        pane, settings.ReadString(section, QStringLiteral("SortColumn"), QStringLiteral("Name")));
}

void TMain::SaveSettings() {
    // What the failed load could not read is still what the user saved: it is kept beside the
    // file before anything is written over it. When no copy can be made the save is refused, so
    // the file stays as it was.
    if (SettingsLoadFailed) {
        TIniFile::KeepCopy(SettingsFileName(), SettingsFileName() + DamagedCopySuffix);
        SettingsLoadFailed = false;
    }
    TIniFile settings(SettingsFileName());
    const QRect normal = NormalPlacement(this);
    settings.WriteString(MainSection, QStringLiteral("Left"), IntToStr(normal.left()));
    settings.WriteString(MainSection, QStringLiteral("Top"), IntToStr(normal.top()));
    settings.WriteString(MainSection, QStringLiteral("Right"),
                         IntToStr(normal.left() + normal.width()));
    settings.WriteString(MainSection, QStringLiteral("Bottom"),
                         IntToStr(normal.top() + normal.height()));
    settings.WriteString(
        MainSection, QStringLiteral("IsMax"),
        (isMaximized() && !isMinimized()) || TFrameTracker::Of(this)->WillMaximize()
            ? QStringLiteral("Yes")
            : QStringLiteral("No"));
    settings.WriteString(MainSection, QStringLiteral("R1Height"),
                         IntToStr(VP01->Visible() ? VP01->Height() : VP01->Tag()));
    settings.WriteString(MainSection, QStringLiteral("R2Height"),
                         IntToStr(VP02->Visible() ? VP02->Height() : VP02->Tag()));
    settings.WriteString(MainSection, QStringLiteral("Layout"), IntToStr(LayoutIndex));
    settings.WriteString(MainSection, QStringLiteral("TextSize"), IntToStr(LV11->FontSize()));

    SavePaneSettings(settings, QStringLiteral("LV11"), LV11, HP11);
    SavePaneSettings(settings, QStringLiteral("LV12"), LV12, HP12);
    SavePaneSettings(settings, QStringLiteral("LV13"), LV13, HP13);
    SavePaneSettings(settings, QStringLiteral("LV21"), LV21, HP21);
    SavePaneSettings(settings, QStringLiteral("LV22"), LV22, HP22);
    SavePaneSettings(settings, QStringLiteral("LV23"), LV23, HP23);
    SaveHiddenItemChoices(settings);
    SaveSortDirections(settings);
    SaveRemotePlaces(settings);
    settings.UpdateFile();
}

void TMain::SavePaneSettings(TIniFile& settings, const QString& section,
                             TVirtualExplorerListviewEx* pane, TPanel* host) {
    settings.WriteString(section, QStringLiteral("Width"),
                         IntToStr(host->Visible() ? host->Width() : host->Tag()));
    settings.WriteString(section, QStringLiteral("ViewStyle"), IntToStr(pane->ViewStyle()));

    // A sort waiting for a move to land is the one to keep; a header without a sort column has
    // no caption to keep.
    const TVTHeader& header = pane->Header();
    const int column = header.SortColumn();
    // A pane that shows search results keeps the sort it had in the folder searched.
    const std::optional<QString> own = pane->Find()->OwnSortCaption();
    settings.WriteString(section, QStringLiteral("SortColumn"),
                         own ? *own
                             : pane->SortCaptionWhenSettled().value_or(
                                   column >= 0 && column < header.Columns().Count()
                                       ? header.Columns().GetItem(column)->Text()
                                       : QString()));

    TViewManager manager;
    TStringStream stream;
    manager.Snapshot(ViewName, pane);
    manager.SaveToStream(stream, ViewStreamVersion, false);
    settings.WriteString(section, QStringLiteral("ViewState"), AsciiToHex(stream.DataString()));
}

void TMain::FormSysCommand(unsigned wParam) {
    // The whole word is compared: the low four bits are not masked off. A refused save keeps the
    // window open once, so the user can mend the cause; the next close request closes it without
    // saving, or a file that can never be written would leave no way out. A window that does not
    // keep the settings (another process does) leaves the file alone.
    if (wParam == SC_CLOSE && !SaveRefused && KeepsSettings) {
        try {
            SaveSettings();
        } catch (...) {
            SaveRefused = true;
            throw;
        }
    }
    // The standard handling of the command.
    switch (wParam) {
        case SC_CLOSE:
            if (InWindowManagerClose) {
                // The close event in progress is the close request.
                FormClose(this);
                CloseGranted = true;
            } else {
                close();
            }
            break;
        case SC_MINIMIZE:
            showMinimized();
            break;
        case SC_MAXIMIZE:
            showMaximized();
            break;
        case SC_RESTORE:
            showNormal();
            break;
        default:
            break;
    }
}
