// The settings file: read once at startup, written on the system Close command.

#include "app/MainImpl.h"
#include "layout/model/WindowBounds.h"
#include "layout/panels/PanelWidgets.h"
#include "settings/FrameTracker.h"
#include "settings/text/HexText.h"
#include "settings/text/IniFile.h"
#include "settings/text/SettingsLocation.h"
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

const QString MainSection = QStringLiteral("Main");
// Beside the settings file: the file as it was when a load failed, kept by the next save.
const QString DamagedCopySuffix = QStringLiteral(".bad");
const QString ViewName = QStringLiteral("State");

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
    // Read and parsed once: the program's own sections are read from the same text after the
    // load (FinishSettingsLoad).
    LoadedSettings = std::make_unique<TIniFile>(fileName);
    TIniFile& settings = *LoadedSettings;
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
