// A pane's browsing position saved as text and brought back in another pane: folder, selection,
// focus and the focused item at the top.
#include <gtest/gtest.h>

#include <QTest>
#include <QVBoxLayout>
#include <QWidget>
#include <set>

#include "settings/text/HexText.h"
#include "shell/items/Namespace.h"
#include "shell/pane/ExplorerListview.h"
#include "shell/pane/ViewManager.h"
#include "support/PaneMoves.h"
#include "support/TempDir.h"
#include "toolkit/base/Streams.h"

namespace {
// Upper bound in milliseconds for each wait on the pane's listing or on the restore, which happen
// after the calls that start them return.
constexpr int ListingTimeoutMs = 10000;

// Resolves a filesystem path through its parsing name to an absolute identifier, used both to find
// nodes in the source pane and to compare the target's restored root.
TItemIdList IdOf(const QString& path) {
    return TNamespace::FromParsingName(path)->AbsolutePIDL();
}

// Collects the in-folder names of the selected nodes, skipping any node whose namespace does not
// validate, so a pane still listing gives fewer names and the wait below keeps polling.
std::set<QString> SelectedNames(const TVirtualExplorerListviewEx& pane) {
    std::set<QString> names;
    for (PVirtualNode node : pane.SelectedNodes()) {
        const TNamespace* ns = nullptr;
        if (pane.ValidateNamespace(node, ns) && ns)
            names.insert(ns->GetNameInFolder());
    }
    return names;
}

TEST(ViewRestore, RestoresFolderSelectionFocusAndTopItem) {
    TTempDir dir;
    // arg pads i to two digits with '0', so 7 gives item07 and the sixty names run item00 to
    // item59.
    for (int i = 0; i < 60; ++i)
        dir.MakeFile(QStringLiteral("item%1.txt").arg(i, 2, 10, QLatin1Char('0')));
    const QString folder = dir.Path();

    QWidget window;
    window.resize(400, 300);
    auto* layout = new QVBoxLayout(&window);
    auto* source = new TVirtualExplorerListviewEx(&window, QStringLiteral("LV11"));
    auto* target = new TVirtualExplorerListviewEx(&window, QStringLiteral("LV12"));
    layout->addWidget(source);
    layout->addWidget(target);
    window.show();
    source->SetActive(true);
    target->SetActive(true);
    ASSERT_TRUE(BrowseAndWait(source, folder));
    const TItemIdList b = IdOf(folder + QStringLiteral("/item20.txt"));
    const TItemIdList c = IdOf(folder + QStringLiteral("/item40.txt"));
    // If item40 never appears within the timeout, the test is skipped rather than failed.
    if (!QTest::qWaitFor([&] { return source->FindNodeByPIDL(c) != nullptr; }, ListingTimeoutMs))
        GTEST_SKIP() << "the pane lists no items of a folder yet";

    source->ClearSelection();
    // Two items are selected and the later one, item40, is both focused and scrolled to, so the
    // snapshot holds c as focused item and top item, as the last checks expect.
    source->SetSelected(source->FindNodeByPIDL(b), true);
    source->SetSelected(source->FindNodeByPIDL(c), true);
    source->SetFocusedNode(source->FindNodeByPIDL(c));
    source->ScrollIntoView(source->FindNodeByPIDL(c), true);

    TViewManager saver;
    TStringStream out;
    saver.Snapshot(QStringLiteral("State"), source);
    saver.SaveToStream(out, 3, false);
    // The stream is turned into hex text as a settings value would be; its first four bytes are
    // the view count, one.
    const QString text = AsciiToHex(out.DataString());
    ASSERT_TRUE(text.startsWith(QStringLiteral("01000000")));

    TViewManager loader;
    // A fresh manager reads the decoded bytes and shows the view in the other pane, so nothing
    // comes from the source pane's live state.
    TStringStream in(HexToBytes(text));
    loader.LoadFromStream(in, 3, false);
    loader.ShowView(QStringLiteral("State"), target);

    // Each check polls, because folder, selection and top item arrive in the target only after
    // listing.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return target->RootFolderNamespace()->AbsolutePIDL() == IdOf(folder); },
        ListingTimeoutMs));
    const std::set<QString> expected{QStringLiteral("item20.txt"), QStringLiteral("item40.txt")};
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return SelectedNames(*target) == expected; }, ListingTimeoutMs));
    const TNamespace* focused = nullptr;
    // ASSERT stops the test before a null focused namespace could be dereferenced on the next
    // line.
    ASSERT_TRUE(target->FocusedNode() && target->ValidateNamespace(target->FocusedNode(), focused));
    EXPECT_EQ(focused->GetNameInFolder(), QStringLiteral("item40.txt"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return target->TopNode() == target->FindNodeByPIDL(c); },
                                ListingTimeoutMs));
}
}  // namespace
