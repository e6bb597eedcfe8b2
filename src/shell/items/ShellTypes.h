/*
 * Declares the enumerations and option sets of the shell views and the default option object of a
 * pane. Every enumeration has an 8-bit underlying type, so each enumerator's value is its position
 * in the list, and every option enumeration has a TSet alias for holding a set of its members.
 * TVirtualExplorerTreeOptions gives each set its starting members; a pane changes them by editing
 * the sets directly.
 */
#pragma once
// Enumerations and option sets of the shell layer's views, in the declaration orders the stored
// values (view style, root folder kind, notifier event set) depend on.
#include <cstdint>

#include "toolkit/base/Set.h"

// vsxIcon is 0 and vsxThumbs is 4; reordering would change what a stored number means.
enum TViewStyleEx : std::uint8_t { vsxIcon, vsxSmallIcon, vsxList, vsxReport, vsxThumbs };
enum TFileSort : std::uint8_t { fsFileType, fsFileExtension };
enum TSortDirection : std::uint8_t { sdAscending, sdDescending };
enum TFileSizeFormat : std::uint8_t { fsfExplorer, fsfActual, fsfDiskUsage };
enum TColumnDetails : std::uint8_t { cdUser, cdVETColumns, cdShellColumns };
enum TThumbnailHighlight : std::uint8_t { thNone, thSingle, thMultiple };
enum TIncrementalSearch : std::uint8_t { isAll, isNone, isInitializedOnly, isVisibleOnly };

// Values run from rfAdminTools = 0 to rfCustomPIDL = 43.
enum TRootFolder : std::uint8_t {
    rfAdminTools,
    rfAltStartup,
    rfAppData,
    rfBitBucket,
    rfCommonAdminTools,
    rfCommonAltStartup,
    rfCommonAppData,
    rfCommonDesktopDirectory,
    rfCommonDocuments,
    rfCommonFavorties,
    rfCommonPrograms,
    rfCommonStartMenu,
    rfCommonStartup,
    rfCommonTemplates,
    rfControlPanel,
    rfCookies,
    rfDesktop,
    rfDesktopDirectory,
    rfDrives,
    rfFavorites,
    rfFonts,
    rfHistory,
    rfInternet,
    rfInternetCache,
    rfLocalAppData,
    rfMyPictures,
    rfNetHood,
    rfNetwork,
    rfPersonal,
    rfPrinters,
    rfPrintHood,
    rfProfile,
    rfProgramFiles,
    rfCommonProgramFiles,
    rfPrograms,
    rfRecent,
    rfSendTo,
    rfStartMenu,
    rfStartUp,
    rfSystem,
    rfTemplate,
    rfWindows,
    rfCustom,
    rfCustomPIDL
};
// Counts TRootFolder's enumerators by hand, so adding one means raising this too.
constexpr int RootFolderCount = 44;

enum TFileObject : std::uint8_t { foFolders, foNonFolders, foHidden };
using TFileObjects = TSet<TFileObject>;

enum TVETShellOption : std::uint8_t {
    toRightAlignSizeColumn,
    toContextMenus,
    toDragDrop,
    toShellHints,
    toShellColumnMenu
};
using TVETShellOptions = TSet<TVETShellOption>;

enum TVETMiscOption : std::uint8_t {
    toBrowseExecuteFolder,
    toBrowseExecuteFolderShortcut,
    toBrowseExecuteZipFolder,
    toChangeNotifierThread,
    toExecuteOnDblClk,
    toRemoveContextMenuShortCut,
    toVETReadOnly
};
using TVETMiscOptions = TSet<TVETMiscOption>;

enum TVETImageOption : std::uint8_t { toImages, toThreadedImages, toMarkCutAndCopy, toHideOverlay };
using TVETImageOptions = TSet<TVETImageOption>;

enum TVETFolderOption : std::uint8_t {
    toFoldersExpandable,
    toHideRootFolder,
    toForceHideRecycleBin
};
using TVETFolderOptions = TSet<TVETFolderOption>;

enum TVETSyncOption : std::uint8_t { toCollapseTargetFirst, toExpandTarget, toSelectTarget };
using TVETSyncOptions = TSet<TVETSyncOption>;

enum TVTMiscOption : std::uint8_t {
    toAcceptOLEDrop,
    toEditable,
    toReportMode,
    toToggleOnDblClick,
    toGridExtensions
};
using TVTMiscOptions = TSet<TVTMiscOption>;

enum TVTPaintOption : std::uint8_t { toShowTreeLines, toUseBlendedImages, toGhostedIfUnfocused };
using TVTPaintOptions = TSet<TVTPaintOption>;

enum TVTSelectionOption : std::uint8_t {
    toMultiSelect,
    toRightClickSelect,
    toSiblingSelectConstraint,
    toFullRowSelect
};
using TVTSelectionOptions = TSet<TVTSelectionOption>;

enum TVTAutoOption : std::uint8_t { toAutoScroll, toAutoSort };
using TVTAutoOptions = TSet<TVTAutoOption>;

enum TVTHeaderOption : std::uint8_t {
    hoColumnResize,
    hoDblClickResize,
    hoDrag,
    hoShowSortGlyphs,
    hoVisible
};
using TVTHeaderOptions = TSet<TVTHeaderOption>;

// The option object of a pane; the program edits its sets in place, which runs no setter.
struct TVirtualExplorerTreeOptions {
    // Each set starts with the members listed; toAutoSort, toGridExtensions, toFullRowSelect,
    // toFoldersExpandable, toForceHideRecycleBin, toContextMenus, toShellHints,
    // toRemoveContextMenuShortCut, toVETReadOnly and toHideOverlay start off.
    TVTAutoOptions AutoOptions{toAutoScroll};
    TVTMiscOptions MiscOptions{toAcceptOLEDrop, toEditable, toReportMode, toToggleOnDblClick};
    TVTPaintOptions PaintOptions{toShowTreeLines, toUseBlendedImages, toGhostedIfUnfocused};
    TVTSelectionOptions SelectionOptions{toMultiSelect, toRightClickSelect,
                                         toSiblingSelectConstraint};
    TVETFolderOptions VETFolderOptions{toHideRootFolder};
    TVETShellOptions VETShellOptions{toRightAlignSizeColumn, toDragDrop, toShellColumnMenu};
    TVETSyncOptions VETSyncOptions{toCollapseTargetFirst, toExpandTarget, toSelectTarget};
    TVETMiscOptions VETMiscOptions{toBrowseExecuteFolder, toBrowseExecuteFolderShortcut,
                                   toBrowseExecuteZipFolder, toChangeNotifierThread,
                                   toExecuteOnDblClk};
    TVETImageOptions VETImageOptions{toImages, toThreadedImages, toMarkCutAndCopy};
};

// Kinds of change a control registers for with the change notifier.
enum TVirtualKernelNotifyEvent : std::uint8_t {
    // vkneFileName is 0 and vkneSecurity is 7, the order a stored event set relies on.
    vkneFileName,
    vkneDirName,
    vkneAttributes,
    vkneSize,
    vkneLastWrite,
    vkneLastAccess,
    vkneCreation,
    vkneSecurity
};
using TVirtualKernelNotifyEvents = TSet<TVirtualKernelNotifyEvent>;
// Seven of the eight events, every one but vkneLastAccess; being constexpr, it is built at compile
// time.
inline constexpr TVirtualKernelNotifyEvents AllKernelNotifiers{
    vkneFileName, vkneDirName, vkneAttributes, vkneSize, vkneLastWrite, vkneCreation, vkneSecurity};

// Icons the shell's image list gives for kinds of folder.
enum TDefaultFolderIcon : std::uint8_t {
    // diNormalFolder is 0 through diMyDocuments at 4.
    diNormalFolder,
    diOpenFolder,
    diUnknownFile,
    diLink,
    diMyDocuments
};
