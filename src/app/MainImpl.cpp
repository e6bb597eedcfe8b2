/*
 * Builds and runs the main window: a grid of six explorer panes in two rows of three, each pane
 * with an Up button and a path box above its list view, inside panels and splitters that a layout
 * tree (Client) sizes. The constructor builds the widgets and the popup menu, and FormCreate then
 * fills the global pane registries and sizes the window before it enables RefreshTimer. That
 * timer's single tick sets up every pane, loads the settings and runs the requests queued through
 * RunWhenStarted. Focus changes are followed to know the active pane, and closing goes either
 * through Dispatch or through FormClose.
 */
#include "MainImpl.h"

#include <QApplication>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>
#include <QShortcut>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

#include "layout/panels/PanelWidgets.h"
#include "settings/text/IniFile.h"
#include "shell/listing/ChangeNotifier.h"
#include "shell/model/ImageLists.h"
#include "shell/pane/ExplorerCombobox.h"
#include "shell/pane/ViewManager.h"
#include "shell/ui/NewMenu.h"
#include "toolkit/Application.h"
#include "toolkit/Menus.h"
#include "toolkit/Screen.h"
#include "toolkit/Timer.h"

// Filled by FormCreate in row-major order (LV11, LV12, LV13, LV21, LV22, LV23); FollowingPanes
// wraps around in this order, and RunMainWindow clears it after the window is gone.
std::vector<TVirtualExplorerListviewEx*> PaneList;
// Each pane's path box; RefreshTimerTimer reads it with operator[], which would insert a null
// entry for a pane not put here by FormCreate.
std::map<TVirtualExplorerListviewEx*, TVirtualExplorerCombobox*> PaneCombos;
// Each Up button's pane, filled in FormCreate alongside PaneCombos.
std::map<TSpeedButton*, TVirtualExplorerListviewEx*> UpButtonPanes;
// Set by the constructor; the destructor clears it only while it still points at that window, and
// RunMainWindow clears it when construction throws.
TMain* Main = nullptr;

namespace {
// The window's initial size: client 913 x 671, rows 320 and 348 high, columns 300, 300 and 307.
constexpr int InitialClientWidth = 913;
constexpr int InitialClientHeight = 671;
// VP02 takes what is left of the height: 671 - 320 - 3 = 348.
constexpr int InitialRowHeight = 320;
// The third column is client-aligned and takes the rest: 913 - 300 - 3 - 300 - 3 = 307.
constexpr int InitialColumnWidth = 300;
constexpr int SplitterThickness = 3;
// Used for the bar's fixed height, the Up button's square size and the width of the panel holding
// it.
constexpr int BarHeight = 24;

// The message and command that Ctrl+Q and the window manager's close pass to Dispatch, which acts
// only on this message.
constexpr unsigned WM_SYSCOMMAND = 274;
constexpr unsigned SC_CLOSE = 0xF060;

// 13 x 16: a yellow folder with a green arrow pointing up.
QIcon UpFolderGlyph() {
    // 13 x 16 matches the icon size CreatePane sets on the Up button, so the glyph is not scaled.
    QPixmap pixmap(13, 16);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(QColor(0x80, 0x60, 0x00));
    p.setBrush(QColor(0xF5, 0xCC, 0x3A));
    // With a one-pixel pen, drawRect covers width + 1 by height + 1 pixels: the body spans x 0 to
    // 12 and y 7 to 15, exactly filling the 13 x 16 pixmap; the tab sits above it.
    p.drawRect(0, 7, 12, 8);
    p.drawRect(0, 5, 5, 2);
    QPainterPath arrow;
    // The arrow's tip is at the top, its shoulders are at y 4.5 and its shaft (x 7 to 10) runs
    // down to y 10, overlapping the folder body, which starts at y 7.
    arrow.moveTo(8.5, 0);
    arrow.lineTo(12.5, 4.5);
    arrow.lineTo(10, 4.5);
    arrow.lineTo(10, 10);
    arrow.lineTo(7, 10);
    arrow.lineTo(7, 4.5);
    arrow.lineTo(4.5, 4.5);
    arrow.closeSubpath();
    p.setPen(QColor(0x10, 0x60, 0x10));
    p.setBrush(QColor(0x30, 0xB0, 0x30));
    p.drawPath(arrow);
    return QIcon(pixmap);
}
}  // namespace

// Used for both the application and the window icon; a null 32 x 32 pixmap means the SVG could not
// be drawn, and then the theme's "gridfold" icon is tried before "system-file-manager".
QIcon GridfoldIcon() {
    // Drawn from the program's own SVG; without Qt's SVG support the theme's file manager.
    const QIcon own(QStringLiteral(":/gridfold/gridfold.svg"));
    if (!own.pixmap(QSize(32, 32)).isNull())
        return own;
    return QIcon::fromTheme(QStringLiteral("gridfold"),
                            QIcon::fromTheme(QStringLiteral("system-file-manager")));
}

// Construction order: the layout tree and widgets, then the helper objects, then the focus
// connection, and FormCreate last.
TMain::TMain(QWidget* owner)
    : QWidget(owner), Client("Main", TAlign::alNone, InitialClientWidth, InitialClientHeight) {
    // Set before any component is built; the destructor clears it only if no other window has
    // replaced it.
    Main = this;
    setObjectName(QStringLiteral("Main"));
    setWindowTitle(QStringLiteral("Gridfold"));
    setWindowIcon(GridfoldIcon());
    resize(InitialClientWidth, InitialClientHeight);
    CreateComponents();
    InstallPaneTargets();

    PopupPane = nullptr;
    NewMenu = nullptr;
    NewItemList = new TVirtualShellNewItemList();
    LayoutIndex = 4;
    ViewManager = new TGlobalViewManager();
    NewItemAtom = 0;
    if (TMainTestHooks::InConstructor)
        TMainTestHooks::InConstructor();
    // LV11 is also the pane CreatePane gave the active cue, so the first FocusMoved emits
    // ActivePaneChanged only when the active pane really differs.
    ReportedActivePane = LV11;
    // Every focus move in the application reaches FocusMoved, which records the last pane used and
    // reports a change of the active pane.
    connect(qApp, &QApplication::focusChanged, this,
            [this](QWidget*, QWidget* now) { FocusMoved(now); });

    // The creation event runs after the constructor body; its failure is shown and creation
    // goes on.
    Application().Guard([this] { FormCreate(this); });
}

TMain::~TMain() {
    // The children going down move the focus; this window no longer follows it.
    disconnect(qApp, &QApplication::focusChanged, this, nullptr);
    // The menu, the new-item list and the view manager are owned here rather than by the widget
    // tree, so they are deleted by hand and their pointers nulled.
    delete NewMenu;
    NewMenu = nullptr;
    delete NewItemList;
    NewItemList = nullptr;
    delete ViewManager;
    ViewManager = nullptr;
    // The components go with the widget tree; the panes first, while the window still stands.
    delete PopupMenu;
    PopupMenu = nullptr;
    // Another window may have taken Main since; it is left alone then.
    if (Main == this)
        Main = nullptr;
}

// VP01 on top, the splitter VS01 below it and VP02 as the client panel below that make up the
// window's two rows in the Client layout.
void TMain::CreateComponents() {
    VP01 = new TPanel(this, QStringLiteral("VP01"), TAlign::alTop, InitialClientWidth,
                      InitialRowHeight);
    VS01 = new TSplitter(this, QStringLiteral("VS01"), TAlign::alTop, SplitterThickness);
    VP02 = new TPanel(this, QStringLiteral("VP02"), TAlign::alClient, InitialClientWidth,
                      InitialClientHeight - InitialRowHeight - SplitterThickness);
    Client.AddChild(&VP01->Element());
    Client.AddChild(&VS01->Element());
    Client.AddChild(&VP02->Element());
    // Dragging VS01 changes VP01's height; the client-aligned VP02 takes whatever height remains.
    VS01->Resized = &VP01->Element();

    // Builds one row: two 300-wide left-aligned hosts, each followed by a splitter, then a
    // client-aligned third host; for r = 2 the names are HP21, HS21, HP22, HS22 and HP23.
    auto row = [this](TPanel* rowPanel, int r, TPanel*& h1, TSplitter*& s1, TPanel*& h2,
                      TSplitter*& s2, TPanel*& h3) {
        const QString d = QString::number(r);
        h1 = new TPanel(rowPanel, QStringLiteral("HP") + d + u'1', TAlign::alLeft,
                        InitialColumnWidth, rowPanel->Height());
        s1 = new TSplitter(rowPanel, QStringLiteral("HS") + d + u'1', TAlign::alLeft,
                           SplitterThickness);
        h2 = new TPanel(rowPanel, QStringLiteral("HP") + d + u'2', TAlign::alLeft,
                        InitialColumnWidth, rowPanel->Height());
        s2 = new TSplitter(rowPanel, QStringLiteral("HS") + d + u'2', TAlign::alLeft,
                           SplitterThickness);
        h3 = new TPanel(rowPanel, QStringLiteral("HP") + d + u'3', TAlign::alClient,
                        InitialColumnWidth, rowPanel->Height());
        // The splitters go in through TPanel* so that all five fit in one list; they are added in
        // the order they stand across the row.
        for (TPanel* e : {h1, static_cast<TPanel*>(s1), h2, static_cast<TPanel*>(s2), h3})
            rowPanel->Element().AddChild(&e->Element());
        // Each splitter resizes the host to its left; the third host, being client-aligned, takes
        // the rest.
        s1->Resized = &h1->Element();
        s2->Resized = &h2->Element();
        for (TPanel* host : {h1, h2, h3})
            host->Element().OnResize = [this, host](TLayoutElement*) {
                Application().Guard([this, host] { HPanelResize(host); });
            };
    };
    row(VP01, 1, HP11, HS11, HP12, HS12, HP13);
    row(VP02, 2, HP21, HS21, HP22, HS22, HP23);

    CreateMenu();
    // Row-major order; each call stores its widgets in the members named by row and column.
    CreatePane(1, 1, HP11);
    CreatePane(1, 2, HP12);
    CreatePane(1, 3, HP13);
    CreatePane(2, 1, HP21);
    CreatePane(2, 2, HP22);
    CreatePane(2, 3, HP23);
    // CB12 starts out pointing at the first pane; startup binds every box to its own pane.
    CB12->SetVirtualExplorerTree(LV11);
    FocusFirstPaneView();

    // EditTimer runs EditTimerTimer; RefreshTimer stays off until FormCreate enables it, and its
    // first tick disables it again, so startup runs once.
    EditTimer = new TTimer(this, QStringLiteral("EditTimer"), 200);
    EditTimer->OnTimer = [this](QObject* s) { EditTimerTimer(s); };
    RefreshTimer = new TTimer(this, QStringLiteral("RefreshTimer"), 1);
    RefreshTimer->OnTimer = [this](QObject* s) {
        // What was handed in for the start comes after the settings load, whether the load
        // finished or stopped at a bad value.
        try {
            RefreshTimerTimer(s);
        } catch (...) {
            FinishStartup();
            throw;
        }
        FinishStartup();
    };

    // Ctrl+Q closes the window the way the window manager's close does, so the settings are saved.
    auto* quit = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q), this);
    quit->setObjectName(QStringLiteral("QuitShortcut"));
    quit->setContext(Qt::WindowShortcut);
    connect(quit, &QShortcut::activated, this,
            [this] { Application().Guard([this] { Dispatch(WM_SYSCOMMAND, SC_CLOSE); }); });
}

// Builds one pane: a bar of fixed height holding the Up button's panel and the path box, and the
// view below it with stretch 1 taking the rest; for row 2, column 3 the names are BP23, PD23,
// UP23, CB23 and LV23.
void TMain::CreatePane(int row, int column, TPanel* host) {
    const QString digits = QStringLiteral("%1%2").arg(row).arg(column);
    auto* bar = new QWidget(host);
    bar->setObjectName(QStringLiteral("BP") + digits);
    bar->setFixedHeight(BarHeight);
    auto* upPanel = new QWidget(bar);
    upPanel->setObjectName(QStringLiteral("PD") + digits);
    upPanel->setFixedWidth(BarHeight);
    auto* up = new TSpeedButton(upPanel);
    up->setObjectName(QStringLiteral("UP") + digits);
    up->setAutoRaise(true);
    up->setFixedSize(BarHeight, BarHeight);
    up->setIcon(UpFolderGlyph());
    up->setIconSize(QSize(13, 16));
    up->setToolTip(QStringLiteral("Up"));
    // The button takes no focus; a click gives it to the host, whose focus proxy is the pane (see
    // MakeClicksActivatePane).
    up->setFocusPolicy(Qt::NoFocus);
    connect(up, &QToolButton::clicked, this,
            [this, up] { Application().Guard([this, up] { PrevFolderClick(up); }); });
    auto* combo = new TVirtualExplorerCombobox(bar, QStringLiteral("CB") + digits);
    auto* barLayout = new QHBoxLayout(bar);
    barLayout->setContentsMargins(0, 0, 0, 0);
    barLayout->setSpacing(0);
    barLayout->addWidget(upPanel);
    barLayout->addWidget(combo);

    auto* pane = new TVirtualExplorerListviewEx(host, QStringLiteral("LV") + digits);
    MakeClicksActivatePane(host, pane);
    // Box and view are bound to each other, so each can reach the other.
    combo->SetVirtualExplorerTree(pane);
    pane->SetExplorerComboBox(combo);
    // The active pane shows it: the others draw their selection muted.
    pane->SetActiveCue(row == 1 && column == 1);
    // Every pane hears each change of the active pane and recomputes its own cue, so exactly the
    // active one shows it.
    connect(this, &TMain::ActivePaneChanged, pane,
            [this, pane] { pane->SetActiveCue(pane == ActivePane()); });
    // A sort by caption that waited for a move is matched against the folder it settled on.
    connect(pane, &TVirtualExplorerListviewEx::MoveSettled, this, [this, pane] {
        Application().Guard([this, pane] {
            // The direction is taken on every settle, before the caption is checked, so a waiting
            // direction is used up even when no caption waits.
            const std::optional<TSortDirection> direction = pane->TakeSortDirectionWhenSettled();
            if (const std::optional<QString> caption = pane->TakeSortCaptionWhenSettled())
                SortPaneByCaption(pane, *caption, direction);
        });
    });
    // Step requests from a pane's view are carried out by StepTextSize for that same pane,
    // guarded.
    connect(pane, &TVirtualExplorerListviewEx::TextSizeStepRequested, this, [this, pane](int step) {
        Application().Guard([=, this] { StepTextSize(pane, step); });
    });
    // Only LV11 gets the incremental-search handler.
    if (row == 1 && column == 1)
        pane->OnIncrementalSearch = [this](TBaseVirtualTree* s, PVirtualNode n, const QString& t,
                                           int& r) { ListviewIncrementalSearch(s, n, t, r); };

    auto* hostLayout = new QVBoxLayout(host);
    hostLayout->setContentsMargins(0, 0, 0, 0);
    hostLayout->setSpacing(0);
    hostLayout->addWidget(bar);
    hostLayout->addWidget(pane, 1);

    // Tables of member addresses indexed by row - 1 and column - 1, so row must be 1 or 2 and
    // column 1 to 3.
    TVirtualExplorerListviewEx** panes[2][3] = {{&LV11, &LV12, &LV13}, {&LV21, &LV22, &LV23}};
    TVirtualExplorerCombobox** combos[2][3] = {{&CB11, &CB12, &CB13}, {&CB21, &CB22, &CB23}};
    TSpeedButton** ups[2][3] = {{&UP11, &UP12, &UP13}, {&UP21, &UP22, &UP23}};
    QWidget** bars[2][3] = {{&BP11, &BP12, &BP13}, {&BP21, &BP22, &BP23}};
    QWidget** pds[2][3] = {{&PD11, &PD12, &PD13}, {&PD21, &PD22, &PD23}};
    *panes[row - 1][column - 1] = pane;
    *combos[row - 1][column - 1] = combo;
    *ups[row - 1][column - 1] = up;
    *bars[row - 1][column - 1] = bar;
    *pds[row - 1][column - 1] = upPanel;
}

void TMain::FocusFirstPaneView() {
    // The window is not shown yet: this makes the first pane's view the control that takes the
    // keyboard when the window is first activated (its view-style changes carry it along).
    LV11->setFocus(Qt::OtherFocusReason);
}

void TMain::MakeClicksActivatePane(TPanel* host, TVirtualExplorerListviewEx* pane) {
    // A press on a part of the pane that takes no focus of its own (the Up button, the status
    // line, the bar) gives it to the host, which hands it to the pane's view: the pane becomes
    // the active one before the click acts. The path box and the views take it themselves.
    host->setFocusPolicy(Qt::ClickFocus);
    host->setFocusProxy(pane);
}

// Creates an item and appends it under parent; returning the item lets radio and on wrap the call.
TMenuItem* TMain::AddMenuItem(TMenuItem* parent, const QString& name, const QString& caption) {
    auto* item = new TMenuItem(this, name, caption);
    parent->Add(item);
    return item;
}

void TMain::CreateMenu() {
    PopupMenu = new TPopupMenu(this, QStringLiteral("PopupMenu"));
    PopupMenu->OnPopup = [this](QObject* s) { PopupMenuPopup(s); };
    TMenuItem* root = PopupMenu->Items();
    // Radio items of one group in a submenu check each other off; the two sort directions use
    // group 1, so they check independently of the sort fields in group 0.
    auto radio = [](TMenuItem* item, int group = 0) {
        item->AutoCheck = true;
        item->RadioItem = true;
        item->GroupIndex = group;
        return item;
    };
    // Binds a TMain member handler through a member pointer, so each item calls its own click
    // method on this window.
    auto on = [this](TMenuItem* item, void (TMain::*handler)(QObject*)) {
        item->OnClick = [this, handler](QObject* s) { (this->*handler)(s); };
        return item;
    };
    MINew = AddMenuItem(root, QStringLiteral("MINew"), QStringLiteral("New"));
    N1 = AddMenuItem(root, QStringLiteral("N1"), QStringLiteral("-"));
    MIPaste = on(AddMenuItem(root, QStringLiteral("MIPaste"), QStringLiteral("Paste")),
                 &TMain::MIPasteClick);
    PasteShortcut1 =
        on(AddMenuItem(root, QStringLiteral("PasteShortcut1"), QStringLiteral("Paste Shortcut")),
           &TMain::PasteShortcut1Click);
    N2 = AddMenuItem(root, QStringLiteral("N2"), QStringLiteral("-"));
    MIPaneStyle = AddMenuItem(root, QStringLiteral("MIPaneStyle"), QStringLiteral("Pane Style"));
    MILargeIcons = on(radio(AddMenuItem(MIPaneStyle, QStringLiteral("MILargeIcons"),
                                        QStringLiteral("Large Icons"))),
                      &TMain::MILargeIconsClick);
    MISmallIcons = on(radio(AddMenuItem(MIPaneStyle, QStringLiteral("MISmallIcons"),
                                        QStringLiteral("Small Icons"))),
                      &TMain::MISmallIconsClick);
    MIList = on(radio(AddMenuItem(MIPaneStyle, QStringLiteral("MIList"), QStringLiteral("List"))),
                &TMain::MIListClick);
    MIDetails =
        on(radio(AddMenuItem(MIPaneStyle, QStringLiteral("MIDetails"), QStringLiteral("Details"))),
           &TMain::MIDetailsClick);
    MIThumbnails = on(radio(AddMenuItem(MIPaneStyle, QStringLiteral("MIThumbnails"),
                                        QStringLiteral("Thumbnails"))),
                      &TMain::MIThumbnailsClick);
    ArrangeBy1 = AddMenuItem(root, QStringLiteral("ArrangeBy1"), QStringLiteral("Arrange By"));
    MISortByName =
        on(radio(AddMenuItem(ArrangeBy1, QStringLiteral("MISortByName"), QStringLiteral("Name"))),
           &TMain::MISortByNameClick);
    MISortByType =
        on(radio(AddMenuItem(ArrangeBy1, QStringLiteral("MISortByType"), QStringLiteral("Type"))),
           &TMain::MISortByTypeClick);
    MISortBySize =
        on(radio(AddMenuItem(ArrangeBy1, QStringLiteral("MISortBySize"), QStringLiteral("Size"))),
           &TMain::MISortBySizeClick);
    MISortByDateModified = on(radio(AddMenuItem(ArrangeBy1, QStringLiteral("MISortByDateModified"),
                                                QStringLiteral("Date Modified"))),
                              &TMain::MISortByDateModifiedClick);
    N4 = AddMenuItem(ArrangeBy1, QStringLiteral("N4"), QStringLiteral("-"));
    MISortAscending = on(radio(AddMenuItem(ArrangeBy1, QStringLiteral("MISortAscending"),
                                           QStringLiteral("Ascending")),
                               1),
                         &TMain::MISortAscendingClick);
    MISortDescending = on(radio(AddMenuItem(ArrangeBy1, QStringLiteral("MISortDescending"),
                                            QStringLiteral("Descending")),
                                1),
                          &TMain::MISortDescendingClick);
    N6 = AddMenuItem(root, QStringLiteral("N6"), QStringLiteral("-"));
    MIConfiguration =
        AddMenuItem(root, QStringLiteral("MIConfiguration"), QStringLiteral("Configuration"));
    MILayout = AddMenuItem(MIConfiguration, QStringLiteral("MILayout"), QStringLiteral("Layout"));
    MILayout->RadioItem = true;
    N1x1 = on(radio(AddMenuItem(MILayout, QStringLiteral("N1x1"), QStringLiteral("1x1"))),
              &TMain::N1x1Click);
    N1x2 = on(radio(AddMenuItem(MILayout, QStringLiteral("N1x2"), QStringLiteral("1x2"))),
              &TMain::N1x2Click);
    N1x3 = on(radio(AddMenuItem(MILayout, QStringLiteral("N1x3"), QStringLiteral("1x3"))),
              &TMain::N1x3Click);
    N2x2 = on(radio(AddMenuItem(MILayout, QStringLiteral("N2x2"), QStringLiteral("2x2"))),
              &TMain::N2x2Click);
    N2x3 = on(radio(AddMenuItem(MILayout, QStringLiteral("N2x3"), QStringLiteral("2x3"))),
              &TMain::N2x3Click);
    N5 = AddMenuItem(MILayout, QStringLiteral("N5"), QStringLiteral("-"));
    MIAutosize = on(AddMenuItem(MILayout, QStringLiteral("MIAutosize"), QStringLiteral("Autosize")),
                    &TMain::MIAutosizeClick);
    MITextSize =
        AddMenuItem(MIConfiguration, QStringLiteral("MITextSize"), QStringLiteral("Text Size"));
    MITextSizeSmall = on(
        radio(AddMenuItem(MITextSize, QStringLiteral("MITextSizeSmall"), QStringLiteral("Small"))),
        &TMain::MITextSizeSmallClick);
    MITextSizeMedium = on(radio(AddMenuItem(MITextSize, QStringLiteral("MITextSizeMedium"),
                                            QStringLiteral("Medium"))),
                          &TMain::MITextSizeMediumClick);
    MITextSizeLarge = on(
        radio(AddMenuItem(MITextSize, QStringLiteral("MITextSizeLarge"), QStringLiteral("Large"))),
        &TMain::MITextSizeLargeClick);
    N3 = AddMenuItem(root, QStringLiteral("N3"), QStringLiteral("-"));
    MIRefresh = on(AddMenuItem(root, QStringLiteral("MIRefresh"), QStringLiteral("Refresh")),
                   &TMain::MIRefreshClick);

    // The keys a pane's view handles for the same commands, shown as hints only.
    MIPaste->ShortCut = QKeySequence(Qt::ControlModifier | Qt::Key_V);
    // Qt::Key_1 + i gives Ctrl+1 to Ctrl+5 in menu order: i = 3 makes Ctrl+4 the hint for Details.
    TMenuItem* const styles[] = {MILargeIcons, MISmallIcons, MIList, MIDetails, MIThumbnails};
    for (int i = 0; i < 5; ++i)
        styles[i]->ShortCut = QKeySequence(Qt::ControlModifier | Qt::Key(Qt::Key_1 + i));
    MITextSizeSmall->ShortCut = QKeySequence(Qt::ControlModifier | Qt::Key_0);
    MIRefresh->ShortCut = QKeySequence(Qt::Key_F5);
}

// Runs once, from the constructor, after the widgets exist; enabling RefreshTimer at its end
// starts the rest of the startup.
void TMain::FormCreate(QObject*) {
    // This row-major order is the order FollowingPanes, RefreshTimerTimer and PaneOfWidget go
    // through.
    PaneList.push_back(LV11);
    PaneList.push_back(LV12);
    PaneList.push_back(LV13);
    PaneList.push_back(LV21);
    PaneList.push_back(LV22);
    PaneList.push_back(LV23);
    PaneCombos[LV11] = CB11;
    PaneCombos[LV12] = CB12;
    PaneCombos[LV13] = CB13;
    PaneCombos[LV21] = CB21;
    PaneCombos[LV22] = CB22;
    PaneCombos[LV23] = CB23;
    UpButtonPanes[UP11] = LV11;
    UpButtonPanes[UP12] = LV12;
    UpButtonPanes[UP13] = LV13;
    UpButtonPanes[UP21] = LV21;
    UpButtonPanes[UP22] = LV22;
    UpButtonPanes[UP23] = LV23;

    PopupMenu->Images = SmallSysImages();
    if (TMainTestHooks::InFormCreate)
        TMainTestHooks::InFormCreate();

    // Truncated toward zero; centred in a rectangle of the work area's size at the screen's
    // origin (the work area's own origin is not added).
    SetWidth(int(0.9 * double(TScreen::WorkAreaWidth())));
    SetHeight(int(0.9 * double(TScreen::WorkAreaHeight())));
    // For a 1920 x 1040 work area: width 1728 and height 936, so left is (1920 - 1728) / 2 = 96
    // and top is (1040 - 936) / 2 = 52.
    SetLeft((TScreen::WorkAreaWidth() - Width()) / 2);
    SetTop((TScreen::WorkAreaHeight() - Height()) / 2);

    AutosizePanes();
    StorePaneSizes();
    NoteFirstRunSizes();
    VirtualShellNotifyRefreshRate = 250;
    RefreshTimer->SetEnabled(true);
}

// The frame the window manager adds; none is known before the window is shown.
static QSize FrameExtra(const QWidget* w) {
    // The frame margins summed per axis; Width and Height add this to the client size, and
    // SetWidth and SetHeight subtract it.
    const QMargins frame = TScreen::FrameMargins(w);
    return QSize(frame.left() + frame.right(), frame.top() + frame.bottom());
}

int TMain::Left() const {
    return frameGeometry().x();
}
int TMain::Top() const {
    return frameGeometry().y();
}
int TMain::Width() const {
    return Client.Width() + FrameExtra(this).width();
}
int TMain::Height() const {
    return Client.Height() + FrameExtra(this).height();
}
void TMain::SetLeft(int value) {
    move(value, Top());
}
void TMain::SetTop(int value) {
    move(Left(), value);
}
// With a frame of 2 pixels on each side, SetWidth(1000) makes the client 996 wide.
void TMain::SetWidth(int value) {
    SetClientWidth(value - FrameExtra(this).width());
}
void TMain::SetHeight(int value) {
    SetClientHeight(value - FrameExtra(this).height());
}
int TMain::ClientWidth() const {
    return Client.Width();
}
int TMain::ClientHeight() const {
    return Client.Height();
}

// The layout tree takes the value first; the widget is then resized to at least 1 x 1, which is
// the same size resizeEvent compares against, so this resize does not feed back into Client.
void TMain::SetClientWidth(int value) {
    Client.SetWidth(value);
    resize(std::max(1, Client.Width()), std::max(1, Client.Height()));
}

void TMain::SetClientHeight(int value) {
    Client.SetHeight(value);
    resize(std::max(1, Client.Width()), std::max(1, Client.Height()));
}

// Sizes coming from the window system go into Client, which lays out the panels again; sizes this
// window set itself through SetClientWidth or SetClientHeight already match and are passed over.
void TMain::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The window system decides the size in the end; the client-aligned panels take the rest.
    // The widget's size is the newest: an event delivered late may carry an older one, and the
    // events for the sizes in between are not delivered at all.
    const QSize s = size();
    if (s.width() == std::max(1, Client.Width()) && s.height() == std::max(1, Client.Height()))
        return;
    Application().Guard([this, s] { Client.SetSize(s.width(), s.height()); });
}

// The timer turns itself off first, so this setup runs once; every pane gets the same view style,
// options, menu, box and font size 9 before the settings load.
void TMain::RefreshTimerTimer(QObject*) {
    RefreshTimer->SetEnabled(false);
    for (std::size_t i = 0; i < PaneList.size(); ++i) {
        TVirtualExplorerListviewEx* pane = PaneList[i];
        if (TMainTestHooks::InRefreshTimer)
            TMainTestHooks::InRefreshTimer(int(i));
        pane->SetViewStyle(vsxList);
        pane->TreeOptions().VETShellOptions.Include(toContextMenus);
        pane->SetPopupMenu(PopupMenu);
        pane->SetExplorerComboBox(PaneCombos[pane]);
        pane->ThumbsOptions().Highlight = thNone;
        pane->SetFontSize(9);
        pane->TreeOptions().VETShellOptions.Exclude(toShellColumnMenu);
        pane->TreeOptions().VETMiscOptions.Exclude(toChangeNotifierThread);
        PaneCombos[pane]->SetFontSize(9);
        // Here every box is bound to its own pane, replacing CB12's start-up binding to LV11.
        PaneCombos[pane]->SetVirtualExplorerTree(pane);
        ChangeNotifier()->RegisterKernelChangeNotify(pane, AllKernelNotifiers);
        pane->OnRootChanging = [this](TCustomVirtualExplorerTree* s, TRootFolder v,
                                      const TNamespace* c, const TNamespace* n,
                                      bool& a) { ListviewRootChanging(s, v, c, n, a); };
        pane->SetActive(true);
        PaneCombos[pane]->SetActive(true);
    }
    ChangeNotifier()->RegisterKernelSpecialFolderWatch(0);
    ChangeNotifier()->RegisterKernelSpecialFolderWatch(5);
    ChangeNotifier()->RegisterKernelSpecialFolderWatch(46);
    // Then the panes' own choices, whether or not the settings load went through; and the
    // folders the panes passed through while starting are no places to go back to: the moves
    // the load asks for leave no history when they land, whenever that is.
    for (TVirtualExplorerListviewEx* pane : PaneList) pane->SetRecordsHistory(false);
    try {
        LoadSettings();
    } catch (...) {
        FinishSettingsLoad();
        throw;
    }
    FinishSettingsLoad();
}

// Runs after LoadSettings on both the normal and the failing path; the three readers run before
// LoadedSettings is reset, and afterwards each pane records history again from an empty list.
void TMain::FinishSettingsLoad() {
    LoadHiddenItemChoices(LoadedSettings.get());
    LoadSortDirections(LoadedSettings.get());
    LoadRemotePlaces(LoadedSettings.get());
    LoadedSettings.reset();
    for (TVirtualExplorerListviewEx* pane : PaneList) {
        pane->SetRecordsHistory(true);
        pane->ClearHistory();
    }
}

// Unregisters every pane from the change notifier; closeEvent runs it for closes that do not come
// from the window manager.
void TMain::FormClose(QObject*) {
    for (std::size_t i = 0; i < PaneList.size(); ++i)
        ChangeNotifier()->UnRegisterKernelChangeNotify(PaneList[i]);
}

// Only WM_SYSCOMMAND is handled, by handing its command to FormSysCommand; any other message does
// nothing.
void TMain::Dispatch(unsigned message, unsigned wParam) {
    if (message == WM_SYSCOMMAND) {
        FormSysCommand(wParam);
        return;
    }
}

void TMain::closeEvent(QCloseEvent* event) {
    // Ignored first, so the window stays open unless one of the paths below accepts the event.
    event->ignore();
    if (event->spontaneous()) {
        // The window manager's close request is the system Close command: it saves the
        // settings, then closes (or the window stays open if saving failed).
        InWindowManagerClose = true;
        // Cleared before the dispatch and read after it, so only what this dispatch sets decides
        // whether the window closes.
        CloseGranted = false;
        Application().Guard([this] { Dispatch(WM_SYSCOMMAND, SC_CLOSE); });
        InWindowManagerClose = false;
        if (CloseGranted)
            event->accept();
        return;
    }
    // Closes that do not come from the window manager (close() in code) close only if FormClose
    // completes without throwing.
    if (Application().Guard([this] { FormClose(this); }))
        event->accept();
}

void TMain::PopupAt(const QPoint& screenPoint) {
    PopupMenu->Popup(screenPoint.x(), screenPoint.y());
}

// The box sits in the bar beside the view, not inside it, so it is checked on its own; a null or
// unrelated widget gives null, and panes are tried in PaneList order.
TVirtualExplorerListviewEx* TMain::PaneOfWidget(const QWidget* widget) const {
    if (!widget)
        return nullptr;
    for (TVirtualExplorerListviewEx* pane : PaneList) {
        if (pane == widget || pane->isAncestorOf(widget))
            return pane;
        const auto combo = PaneCombos.find(pane);
        if (combo != PaneCombos.end() && combo->second &&
            (combo->second == widget || combo->second->isAncestorOf(widget)))
            return pane;
    }
    return nullptr;
}

// Walks up from the pane's parent to this window; any hidden TPanel on the way hides the pane.
bool TMain::PaneShown(const TVirtualExplorerListviewEx* pane) const {
    // A pane is shown when its host panel and that panel's row are: the layout hides panels,
    // never panes.
    for (QWidget* w = pane->parentWidget(); w && w != this; w = w->parentWidget())
        if (const auto* panel = qobject_cast<const TPanel*>(w); panel && !panel->Visible())
            return false;
    return true;
}

// The focused pane comes first, then the last pane used if it is still shown, then LV11: with the
// focus outside every pane and LastUsedPane LV22 in a hidden second row, the answer is LV11.
TVirtualExplorerListviewEx* TMain::ActivePane() const {
    if (TVirtualExplorerListviewEx* focused = PaneOfWidget(QApplication::focusWidget()))
        return focused;
    if (LastUsedPane && PaneShown(LastUsedPane))
        return LastUsedPane;
    return LV11;
}

// from comes first even when hidden, then the shown panes after it in PaneList order, wrapping
// around: from LV13 with all shown, LV13, LV21, LV22, LV23, LV11, LV12; an unknown pane gives an
// empty list.
std::vector<TVirtualExplorerListviewEx*> TMain::FollowingPanes(
    TVirtualExplorerListviewEx* from) const {
    std::vector<TVirtualExplorerListviewEx*> panes;
    const auto start = std::find(PaneList.begin(), PaneList.end(), from);
    if (start == PaneList.end())
        return panes;
    panes.push_back(from);
    const std::size_t first = std::size_t(start - PaneList.begin());
    for (std::size_t i = 1; i < PaneList.size(); ++i) {
        TVirtualExplorerListviewEx* pane = PaneList[(first + i) % PaneList.size()];
        if (PaneShown(pane))
            panes.push_back(pane);
    }
    return panes;
}

// LastUsedPane changes only when the focus lands inside a pane, so moving to a menu keeps it; the
// signal goes out only when ActivePane's answer differs from the last one reported.
void TMain::FocusMoved(QWidget* now) {
    if (TVirtualExplorerListviewEx* pane = PaneOfWidget(now))
        LastUsedPane = pane;
    NoteViewFocus(now);
    TVirtualExplorerListviewEx* active = ActivePane();
    if (active == ReportedActivePane)
        return;
    ReportedActivePane = active;
    Q_EMIT ActivePaneChanged();
}

// Before startup finishes, requests wait in WhenStarted; afterwards they run at once, unguarded
// here.
void TMain::RunWhenStarted(std::function<void()> request) {
    if (StartupFinished) {
        request();
        return;
    }
    WhenStarted.push_back(std::move(request));
}

// The flag is set before the queue runs, so a request that asks for another gets it run at once;
// the swap empties WhenStarted, and each request is guarded so that one failure does not stop the
// rest.
void TMain::FinishStartup() {
    StartupFinished = true;
    std::vector<std::function<void()>> requests;
    requests.swap(WhenStarted);
    for (auto& request : requests) Application().Guard([&request] { request(); });
}

// A minimized window is restored first, then shown, raised and given the activation.
void TMain::RaiseWindow() {
    if (isMinimized())
        showNormal();
    show();
    raise();
    activateWindow();
}
