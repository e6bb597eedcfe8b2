#pragma once
// The main window: six folder panes in two rows of three, the layout engine's panels and
// splitters, the shared context menu and the two timers. Its members are defined in the folder
// of the subsystem they belong to: app/ (creation, registry, startup), layout/, settings/,
// commands/, navigation/.
#include <QIcon>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QWidget>
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "layout/model/LayoutModel.h"
#include "navigation/places/Places.h"
#include "shell/items/ShellTypes.h"
#include "shell/pane/ExplorerListview.h"
#include "shell/ui/SendToMenu.h"
#include "toolkit/base/Atoms.h"

class QToolButton;
class TGlobalViewManager;
class TIniFile;
class TMenuItem;
class TNamespace;
class TPanel;
class TPopupMenu;
class TSplitter;
class TTimer;
class TVirtualExplorerCombobox;
class TVirtualShellNewItem;
class TVirtualShellNewItemList;
class TVirtualShellNewMenu;

using TSpeedButton = QToolButton;

// The pane registry: filled once when the window is created, read afterwards.
extern std::vector<TVirtualExplorerListviewEx*> PaneList;
extern std::map<TVirtualExplorerListviewEx*, TVirtualExplorerCombobox*> PaneCombos;
extern std::map<TSpeedButton*, TVirtualExplorerListviewEx*> UpButtonPanes;

class TMain;
extern TMain* Main;

// Gridfold's icon, for its windows and the taskbar.
QIcon GridfoldIcon();

// Fault injection for tests of the failure paths of creation.
struct TMainTestHooks {
    static inline void (*InConstructor)() = nullptr;
    static inline void (*InFormCreate)() = nullptr;
    static inline void (*InRefreshTimer)(int paneIndex) = nullptr;
};

class TMain : public QWidget {
    Q_OBJECT
public:
    explicit TMain(QWidget* owner = nullptr);
    ~TMain() override;

    // Components.
    TPanel *VP01, *VP02;
    TSplitter* VS01;
    TPanel *HP11, *HP12, *HP13, *HP21, *HP22, *HP23;
    TSplitter *HS11, *HS12, *HS21, *HS22;
    QWidget *BP11, *BP12, *BP13, *BP21, *BP22, *BP23;
    QWidget *PD11, *PD12, *PD13, *PD21, *PD22, *PD23;
    TSpeedButton *UP11, *UP12, *UP13, *UP21, *UP22, *UP23;
    TVirtualExplorerCombobox *CB11, *CB12, *CB13, *CB21, *CB22, *CB23;
    TVirtualExplorerListviewEx *LV11, *LV12, *LV13, *LV21, *LV22, *LV23;
    TPopupMenu* PopupMenu;
    TMenuItem *MINew, *N1, *MIPaste, *PasteShortcut1, *N2, *MIPaneStyle, *MILargeIcons,
        *MISmallIcons, *MIList, *MIDetails, *MIThumbnails, *ArrangeBy1, *MISortByName,
        *MISortByType, *MISortBySize, *MISortByDateModified, *N4, *MISortAscending,
        *MISortDescending, *N6, *MIConfiguration, *MILayout, *N1x1, *N1x2, *N1x3, *N2x2, *N2x3, *N5,
        *MIAutosize, *MITextSize, *MITextSizeSmall, *MITextSizeMedium, *MITextSizeLarge, *N3,
        *MIRefresh;
    TTimer* EditTimer;
    TTimer* RefreshTimer;

    // Fields.
    TVirtualExplorerListviewEx* PopupPane = nullptr;
    TVirtualShellNewMenu* NewMenu = nullptr;
    TVirtualShellNewItemList* NewItemList = nullptr;
    TAtom NewItemAtom = 0;
    int LayoutIndex = 4;
    TGlobalViewManager* ViewManager = nullptr;

    // The window's outer bounds and client size, as the layout and settings code sees them.
    int Left() const;
    int Top() const;
    int Width() const;
    int Height() const;
    void SetLeft(int value);
    void SetTop(int value);
    void SetWidth(int value);
    void SetHeight(int value);
    int ClientWidth() const;
    int ClientHeight() const;
    void SetClientWidth(int value);
    void SetClientHeight(int value);
    TLayoutElement& ClientElement() { return Client; }

    // app/
    void FormCreate(QObject* Sender);
    void RefreshTimerTimer(QObject* Sender);
    void FormClose(QObject* Sender);
    // Sends a window message through the window's dispatch; 274 is the system command.
    void Dispatch(unsigned message, unsigned wParam);

    // layout/
    void N1x1Click(QObject* Sender);
    void N1x2Click(QObject* Sender);
    void N1x3Click(QObject* Sender);
    void N2x2Click(QObject* Sender);
    void N2x3Click(QObject* Sender);
    void MIAutosizeClick(QObject* Sender);
    void AutosizePanes();
    void StorePaneSizes();
    void HPanelResize(QObject* Sender);
    // A window manager frames the window only after it is shown, so the panes that creation
    // evened out over the client area it asked for lose the frame from their right column and
    // bottom row. Once the window has its real client area, this evens them out again over it,
    // unless something has sized them since creation; it acts at most once.
    void EvenOutFirstRun();
    // The outer rectangle moved and shrunk, where needed, to lie within the work area of the
    // screen that it is on.
    QRect FitToWorkArea(const QRect& outer) const;

    // settings/
    void LoadSettings();
    void LoadSettingsFrom(const QString& fileName);
    void SaveSettings();
    void LoadPaneSettings(TIniFile& settings, const QString& section,
                          TVirtualExplorerListviewEx* pane, TPanel* host);
    void SavePaneSettings(TIniFile& settings, const QString& section,
                          TVirtualExplorerListviewEx* pane, TPanel* host);
    void FormSysCommand(unsigned wParam);
    static QString SettingsFileName();
    // Each pane's hidden-item choice, kept in a section of its own after the panes' sections;
    // read from the settings the load parsed (none: every pane keeps showing hidden items).
    void LoadHiddenItemChoices(const TIniFile* settings);
    void SaveHiddenItemChoices(TIniFile& settings);
    // Each pane's sort direction, likewise.
    void LoadSortDirections(const TIniFile* settings);
    void SaveSortDirections(TIniFile& settings);
    // Panes on places on other machines, kept by URI in a section of their own after those.
    void LoadRemotePlaces(const TIniFile* settings);
    void SaveRemotePlaces(TIniFile& settings);

    // commands/
    void PopupMenuPopup(QObject* Sender);
    void MILargeIconsClick(QObject* Sender);
    void MISmallIconsClick(QObject* Sender);
    void MIListClick(QObject* Sender);
    void MIDetailsClick(QObject* Sender);
    void MIThumbnailsClick(QObject* Sender);
    void MISortByNameClick(QObject* Sender);
    void MISortByTypeClick(QObject* Sender);
    void MISortBySizeClick(QObject* Sender);
    void MISortByDateModifiedClick(QObject* Sender);
    void MISortAscendingClick(QObject* Sender);
    void MISortDescendingClick(QObject* Sender);
    void MIPasteClick(QObject* Sender);
    void PasteShortcut1Click(QObject* Sender);
    void MIRefreshClick(QObject* Sender);
    void MITextSizeSmallClick(QObject* Sender);
    void MITextSizeMediumClick(QObject* Sender);
    void MITextSizeLargeClick(QObject* Sender);
    // With a direction, the column and the direction are set before the one sort.
    void SortPaneByCaption(TCustomVirtualExplorerTree* pane, const QString& caption,
                           std::optional<TSortDirection> direction = std::nullopt);
    void ResortPane(TCustomVirtualExplorerTree* pane);
    void SetTextSize(int size);
    // Ctrl++ / Ctrl+- / Ctrl+0 in a pane: the Text Size entry after or before the one the menu
    // marks for that pane, chosen as in the menu; step 0 chooses Small.
    void StepTextSize(TVirtualExplorerListviewEx* pane, int step);
    void RebuildNewMenu();
    void NewMenuCreateNewFile(QObject* Sender, TVirtualShellNewItem* NewMenuItem, QString& Path,
                              QString& FileName, bool& Allow);
    void NewMenuAfterFileCreate(QObject* Sender, TVirtualShellNewItem* NewMenuItem,
                                const QString& FileName);
    void EditTimerTimer(QObject* Sender);
    void AttachPaneMenus();
    void DetachPaneMenus();

    // navigation/
    void PrevFolderClick(QObject* Sender);
    void ListviewRootChanging(TCustomVirtualExplorerTree* Sender, TRootFolder NewValue,
                              const TNamespace* CurrentNamespace, const TNamespace* Namespace,
                              bool& Allow);
    void ListviewIncrementalSearch(TBaseVirtualTree* Sender, PVirtualNode Node,
                                   const QString& SearchText, int& Result);

    // Places handed in from outside. Each shows in `first` and the shown panes that follow it,
    // one place per pane: a folder opens, a file opens its folder with the file selected, a place
    // that cannot be opened shows why in its pane. Answers the places that found no pane.
    QList<TPlace> ShowPlaces(const QList<TPlace>& places, TVirtualExplorerListviewEx* first);
    // Items shown in their folders: one pane per folder, in first appearance order, with the
    // folder's items selected.
    QList<TPlace> ShowItemsInPanes(const QList<TPlace>& items, TVirtualExplorerListviewEx* first);
    // The Properties window of the items on disk.
    void ShowItemProperties(const QList<TPlace>& items);
    // Runs the request once the startup activation has run (at once when it has), whether the
    // settings load finished or stopped at a bad value.
    void RunWhenStarted(std::function<void()> request);
    bool Started() const { return StartupFinished; }
    // Brings the window to the front, restored if it was minimized.
    void RaiseWindow();
    // The window saves the settings file on Close. A second process for the same file reads
    // it but leaves the saving to the first, so neither overwrites the other's settings.
    bool KeepsSettings = true;

    // Opens the context menu at a screen point, as a right-click on a pane's empty space does.
    void PopupAt(const QPoint& screenPoint);

    // The active pane: the one with the keyboard focus; when none has it, the one last used
    // while it is still shown; else LV11.
    TVirtualExplorerListviewEx* ActivePane() const;
    // The shown panes in registry order, starting at `from` and wrapping round; `from` first.
    std::vector<TVirtualExplorerListviewEx*> FollowingPanes(TVirtualExplorerListviewEx* from) const;
    // The pane whose view or path box last took the focus.
    TVirtualExplorerListviewEx* LastUsedPane = nullptr;
    // Where a shown pane stands in the layout: "Top Middle", "Right", ….
    QString PanePosition(const TVirtualExplorerListviewEx* pane) const;
    // The other shown panes, for Copy To and Move To.
    QList<TPaneTarget> PaneTargets(const QWidget* from) const;
    // The pane whose view had the focus before from's, when it is shown; else null.
    QWidget* PreviousViewPane(const QWidget* from) const;

Q_SIGNALS:
    // The active pane is another one now.
    void ActivePaneChanged();

public:
protected:
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void CreateComponents();
    void CreatePane(int row, int column, TPanel* host);
    void CreateMenu();
    // After the settings load: the panes' hidden-item choices, and empty histories.
    void FinishSettingsLoad();
    // The settings file as the start's load read it, until the load is finished: the program's
    // own sections are read from it, so the file is read and parsed once per start.
    std::unique_ptr<TIniFile> LoadedSettings;
    TMenuItem* AddMenuItem(TMenuItem* parent, const QString& name, const QString& caption);
    // The keyboard starts in the first pane's view.
    void FocusFirstPaneView();
    // A click anywhere in a pane makes it the active pane and gives its view the focus.
    void MakeClicksActivatePane(TPanel* host, TVirtualExplorerListviewEx* pane);
    void ApplyLayout(int index);
    void SetClientSizeWithinWorkArea(std::int64_t width, std::int64_t height, QPoint outerAt);
    void NoteFirstRunSizes();
    std::array<int, 8> PanelTags() const;
    void FocusMoved(QWidget* now);
    void NoteViewFocus(QWidget* now);
    void InstallPaneTargets();
    // The panes whose views had the focus, the latest first (for the run).
    std::vector<TVirtualExplorerListviewEx*> ViewFocusOrder;
    TVirtualExplorerListviewEx* PaneOfWidget(const QWidget* widget) const;
    bool PaneShown(const TVirtualExplorerListviewEx* pane) const;

    TLayoutElement Client;
    // The last created item's text as reported, in its own letter case.
    QString NewItemSpelling;
    // The remembered sizes that creation gave the panels, while a frame may still change the
    // client area they were evened out over.
    std::optional<std::array<int, 8>> FirstRunTags;
    bool InWindowManagerClose = false;
    bool CloseGranted = false;
    TVirtualExplorerListviewEx* ReportedActivePane = nullptr;
    // The load stopped at a value it could not read: the file still holds what the user saved,
    // and the first save keeps a copy of it before writing over it.
    bool SettingsLoadFailed = false;
    // A save was refused: the window stayed open so the cause can be mended, and the next close
    // request closes without trying again.
    bool SaveRefused = false;
    void FinishStartup();
    void ShowPlaceInPane(const TPlace& place, TVirtualExplorerListviewEx* pane);
    bool StartupFinished = false;
    std::vector<std::function<void()>> WhenStarted;
};
