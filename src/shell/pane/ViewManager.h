#pragma once
// Views of a pane's browsing position (folder, branches, selection, focus, top item), captured
// from a pane, written to and read from a binary stream, and applied to a pane again.
//
// The stream (format version 3, no version numbers in it): int32 view count, then per view the
// branch records, the selection parent, the selected items, the custom root identifier, the top
// item, the focused item, the root folder kind, the custom root path, the root storage block and
// the view's name. Integers are little-endian, text is UTF-16LE counted in code units, an
// identifier is an int32 byte count (0 or less: absent) followed by an item identifier list.
#include <QByteArray>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "shell/items/ItemIdList.h"
#include "shell/items/ShellTypes.h"

class TVirtualExplorerListviewEx;
class TStream;

// The only layout this manager reads and writes.
inline constexpr int ViewStreamVersion = 3;
// Child storage blocks nest at most this deep; a deeper stream is refused as malformed rather than
// recursing until the stack overflows. The program writes no children at all.
inline constexpr int MaxStorageNesting = 64;

class TViewManager {
public:
    struct TBranch {
        bool Expanded = false;
        TItemIdList Folder;
    };
    struct TView {
        QString Name;
        std::vector<TBranch> Branches;
        std::optional<TItemIdList> SelectionParent;
        std::vector<TItemIdList> Selected;  // relative to SelectionParent, in selection order
        std::optional<TItemIdList> CustomRoot;
        std::optional<TItemIdList> TopItem;
        std::optional<TItemIdList> FocusedItem;
        TRootFolder RootKind = rfDesktop;
        QString CustomRootPath;
    };

    TViewManager();
    virtual ~TViewManager();
    void Snapshot(const QString& viewName, TVirtualExplorerListviewEx* pane);
    // version must be 3 and writeVersion false: the stream carries no version numbers.
    void SaveToStream(TStream& stream, int version, bool writeVersion);
    // Replaces the views with those of the stream. Throws EReadError ("Stream read error") when
    // the data run out or a count reaches past them, or an identifier or value is malformed;
    // the views are then left as they were. Bytes after the last view are ignored.
    void LoadFromStream(TStream& stream, int version, bool readVersion);
    // Applies the last view whose name matches without regard to case; none matching: nothing.
    void ShowView(const QString& viewName, TVirtualExplorerListviewEx* pane);

    int ViewCount() const;
    const TView& View(int index) const { return *Views.at(std::size_t(index)); }

    // Readers of user data objects in storage blocks, by class name. Reading a block whose user
    // data names no registered class fails, since the object's own stream cannot be skipped.
    using TUserDataReader = std::function<void(TStream&)>;
    static void RegisterUserDataClass(const QByteArray& className, TUserDataReader reader);
    static void UnregisterUserDataClass(const QByteArray& className);

private:
    std::vector<std::unique_ptr<TView>> Views;
};

// The window's own manager, made and freed with it.
class TGlobalViewManager : public TViewManager {};
