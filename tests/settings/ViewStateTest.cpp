/*
 * Checks the view manager's binary view-state format directly, without a live folder listing. A
 * default desktop pane's snapshot must equal a worked example byte for byte, and hand-built
 * streams exercise storage blocks, registered user-data readers, case-insensitive lookup of views
 * and limits on damaged input. The helpers build streams from the pieces the reader takes in
 * order: four-byte counts, size-prefixed identifiers, length-prefixed UTF-16 text and nested
 * storage blocks. Load and Save always use version 3 with the flag false, and Save answers hex
 * text. A failed load must throw EReadError and keep the views already loaded.
 */
#include <gtest/gtest.h>

#include "settings/text/HexText.h"
#include "shell/items/Namespace.h"
#include "shell/pane/ExplorerListview.h"
#include "shell/pane/ViewManager.h"
#include "toolkit/base/Exceptions.h"
#include "toolkit/base/Streams.h"

namespace {
// One view, nothing selected, no identifiers, the desktop, the empty storage block, "State".
const QString WorkedExample = QStringLiteral(
    "01000000"
    "00000000"
    "00000000"
    "00000000"
    "00000000"
    "00000000"
    "00000000"
    "10"
    "00000000"
    "020000000000"
    "01"
    "00000000"
    "00"
    "0000"
    "00000000"
    "00000000"
    "00000000"
    "00"
    "05000000"
    "53007400610074006500");

QByteArray Bytes(const QString& hex) {
    return HexToBytes(hex);
}

// Encodes through the stream itself, so byte order and width match what the reader expects.
QByteArray Int32(std::int32_t v) {
    TStringStream s;
    s.WriteInt32(v);
    return s.DataString();
}

// An identifier is written as its byte length followed by its bytes; an empty identifier is just a
// zero length.
QByteArray Identifier(const TItemIdList& id) {
    const QByteArray b = id.ToBytes();
    return Int32(std::int32_t(b.size())) + b;
}

// Identifiers of folders every system has, in the shell's own form.
TItemIdList Path(const char* path) {
    return TNamespace::FromParsingName(QString::fromLatin1(path))->AbsolutePIDL();
}

// A storage block of the general form with the given children and user-data part.
QByteArray Storage(const QList<QByteArray>& children, const QByteArray& userData = QByteArray()) {
    // Lays out an empty identifier, a has-child-list byte of 1, the child count and the children,
    // then fixed fields. A final flag byte is 0 with no user data, or 1 followed by the user-data
    // bytes.
    QByteArray b = Identifier(TItemIdList());
    b += '\1';
    b += Int32(std::int32_t(children.size()));
    for (const QByteArray& c : children) b += c;
    b += '\7';  // all storage kinds
    b += QByteArray("\1\2", 2);
    b += Int32(2) + QByteArray("\1\0\2\0", 4);
    b += Int32(1) + QByteArray("\3\0", 2);
    b += Int32(3) + QByteArray("\1\0\1", 3);
    if (userData.isEmpty())
        return b + '\0';
    return b + '\1' + userData;
}

// The length counts UTF-16 code units, each written as two bytes, so "State" takes 4 + 10 = 14
// bytes.
QByteArray Text(const QString& s) {
    TStringStream t;
    t.WriteInt32(std::int32_t(s.size()));
    for (QChar c : s) t.WriteUInt16(c.unicode());
    return t.DataString();
}

// One view with a selection and the given storage block.
QByteArray ViewWith(const QByteArray& storage, const QString& name = QStringLiteral("State")) {
    // Fields are written in the order the reader takes them. The selection is stored as a parent
    // plus the selected items' last identifier parts.
    QByteArray v = Int32(1);               // branch count
    v += '\1' + Identifier(Path("/usr"));  // branch
    v += Identifier(Path("/usr"));         // selection parent
    v += Int32(2) + Identifier(Path("/usr/bin").Last()) + Identifier(Path("/usr/lib").Last());
    v += Identifier(Path("/usr"));      // custom root
    v += Identifier(Path("/usr/bin"));  // top
    v += Identifier(Path("/usr/lib"));  // focused
    v += char(rfCustomPIDL);
    v += Text(QString());
    v += storage;
    v += Text(name);
    return v;
}

void Load(TViewManager& m, const QByteArray& bytes) {
    TStringStream s(bytes);
    m.LoadFromStream(s, 3, false);
}

QString Save(TViewManager& m) {
    TStringStream s;
    m.SaveToStream(s, 3, false);
    return AsciiToHex(s.DataString());
}

TEST(ViewState, DesktopPaneGivesTheWorkedExampleByteForByte) {
    // A pane with no parent starts with the desktop as its root kind, which the worked example
    // assumes.
    TVirtualExplorerListviewEx pane(nullptr, QStringLiteral("LV11"));
    ASSERT_EQ(pane.RootFolder(), rfDesktop);
    TViewManager m;
    m.Snapshot(QStringLiteral("State"), &pane);
    const QString text = Save(m);
    // Two hex digits per byte, so 148 characters are 74 bytes.
    EXPECT_EQ(text.size(), 148);
    EXPECT_EQ(Bytes(text).size(), 74);
    EXPECT_EQ(text, WorkedExample);
}

TEST(ViewState, ReadsTheWorkedExampleAndWritesItBack) {
    TViewManager m;
    Load(m, Bytes(WorkedExample));
    ASSERT_EQ(m.ViewCount(), 1);
    const TViewManager::TView& v = m.View(0);
    EXPECT_EQ(v.Name, QStringLiteral("State"));
    EXPECT_EQ(v.RootKind, rfDesktop);
    EXPECT_FALSE(v.CustomRoot || v.TopItem || v.FocusedItem || v.SelectionParent);
    EXPECT_EQ(Save(m), WorkedExample);
}

TEST(ViewState, ReadsTheGeneralFormOfStorageBlocks) {
    const QByteArray child = Storage({});
    const QByteArray grandchild = Storage({Storage({})});
    // A has-child-list byte of 0 has no child count after it.
    QByteArray noList = Identifier(Path("/tmp")) + '\0' + '\0' + QByteArray(2, '\0') + Int32(0) +
                        Int32(0) + Int32(0) + '\0';
    // Covers an empty block, a block with nested children, and a block without a child list; each
    // must leave the rest of the view readable.
    for (const QByteArray& storage : {Storage({}), Storage({child, grandchild}), noList}) {
        TViewManager m;
        // Bytes after the declared views are not read, so the load still succeeds.
        Load(m, Int32(1) + ViewWith(storage) + QByteArray("trailing bytes are ignored"));
        ASSERT_EQ(m.ViewCount(), 1);
        const TViewManager::TView& v = m.View(0);
        EXPECT_EQ(v.Selected.size(), 2u);
        EXPECT_EQ(v.SelectionParent, Path("/usr"));
        EXPECT_EQ(v.FocusedItem, Path("/usr/lib"));
        EXPECT_EQ(v.CustomRoot, Path("/usr"));
        EXPECT_EQ(v.RootKind, rfCustomPIDL);
        ASSERT_EQ(v.Branches.size(), 1u);
        EXPECT_TRUE(v.Branches[0].Expanded);
    }
}

TEST(ViewState, UserDataIsReadByItsClassAndUnknownClassesFail) {
    // Class-name length and name, then the class's own payload: a length and three bytes, which
    // the registered reader consumes.
    const QByteArray userData = Int32(5) + QByteArray("TNote") + Int32(3) + QByteArray("abc");
    TViewManager m;
    // Before registration the class is unknown, so the load throws. The same manager is then
    // loaded again.
    EXPECT_THROW(Load(m, Int32(1) + ViewWith(Storage({}, userData))), EReadError);
    QByteArray seen;
    TViewManager::RegisterUserDataClass("TNote",
                                        [&seen](TStream& s) { seen = s.ReadBytes(s.ReadInt32()); });
    Load(m, Int32(1) + ViewWith(Storage({}, userData)));
    // The registry belongs to TViewManager, not to m, so the class is removed again to keep it
    // from other tests.
    TViewManager::UnregisterUserDataClass("TNote");
    EXPECT_EQ(seen, QByteArray("abc"));
    EXPECT_EQ(m.ViewCount(), 1);
}

TEST(ViewState, ShowViewTakesTheLastViewWhoseNameMatchesWithoutCase) {
    QByteArray two = Int32(2);
    QByteArray first = ViewWith(Storage({}), QStringLiteral("state"));
    QByteArray second = ViewWith(Storage({}), QStringLiteral("STATE"));
    // The second view shows another folder.
    const QByteArray otherRoot = Identifier(Path("/tmp"));
    // Finds the custom root in the second view: the first /usr identifier after the selection
    // list.
    const qsizetype at = second.indexOf(
        Identifier(Path("/usr")), second.indexOf(Int32(2) + Identifier(Path("/usr/bin").Last())));
    ASSERT_GT(at, 0);
    second.replace(at, Identifier(Path("/usr")).size(), otherRoot);
    TViewManager m;
    Load(m, two + first + second);
    ASSERT_EQ(m.ViewCount(), 2);
    TVirtualExplorerListviewEx pane(nullptr, QStringLiteral("LV11"));
    // No view is named Other, so the pane gets no custom root.
    m.ShowView(QStringLiteral("Other"), &pane);
    EXPECT_FALSE(pane.HasRootFolderCustomPIDL());
    m.ShowView(QStringLiteral("State"), &pane);
    ASSERT_TRUE(pane.HasRootFolderCustomPIDL());
    EXPECT_EQ(pane.RootFolderCustomPIDL(), Path("/tmp"));
}

// Hostile and damaged values: each fails with "Stream read error" and leaves the views alone.
TEST(ViewState, DamagedStreamsFailWithStreamReadError) {
    const QByteArray good = Int32(1) + ViewWith(Storage({Storage({})}));
    QList<QByteArray> damaged;
    // Every truncation, from one byte short down to the empty stream.
    for (qsizetype cut = 1; cut <= good.size(); ++cut) damaged.append(good.left(good.size() - cut));
    damaged.append(Int32(0x7FFFFFFF) + ViewWith(Storage({})));  // view count
    QByteArray hugeBranches = Int32(1) + Int32(0x7FFFFFFF);     // branch count
    damaged.append(hugeBranches + QByteArray(200, '\0'));
    QByteArray hugeId = Int32(1) + Int32(0) + Int32(0x7FFFFFF0);  // identifier size
    damaged.append(hugeId + QByteArray(200, '\0'));
    QByteArray badId =
        Int32(1) + Int32(0) + Int32(4) + QByteArray("\x09\0\0\0", 4);  // item past its list
    damaged.append(badId + QByteArray(200, '\0'));
    QByteArray badKind = Bytes(WorkedExample);
    // Sets the byte that the test treats as the root kind to RootFolderCount, one past the last
    // kind.
    badKind[28] = char(RootFolderCount);  // no such root kind
    damaged.append(badKind);
    QByteArray hugeName = Bytes(WorkedExample);
    // The name "State" takes its last 14 bytes, so size - 14 is where its length field starts.
    hugeName.replace(hugeName.size() - 14, 4, Int32(0x40000000));  // name length
    damaged.append(hugeName);
    damaged.append(Int32(1) + ViewWith(Storage({}, Int32(0x7FFFFFFF))));  // class name length
    damaged.append(Int32(1) + ViewWith(Storage({}, Int32(-1))));          // user data of class ""

    for (const QByteArray& bytes : damaged) {
        TViewManager m;
        // A good view is loaded first, so the checks below show that a failed load keeps the views
        // already loaded.
        Load(m, Bytes(WorkedExample));
        try {
            Load(m, bytes);
            ADD_FAILURE() << "accepted " << bytes.toHex().constData();
        } catch (const EReadError& e) {
            EXPECT_EQ(e.Message, QStringLiteral("Stream read error"));
        }
        EXPECT_EQ(m.ViewCount(), 1);
        EXPECT_EQ(Save(m), WorkedExample);
    }
}

TEST(ViewState, NestingOfChildBlocksIsBounded) {
    // Wraps the empty block depth times, giving that many nested levels under the outer block.
    auto nested = [](int depth) {
        QByteArray block = Storage({});
        for (int i = 0; i < depth; ++i) block = Storage({block});
        return Int32(1) + ViewWith(block);
    };
    TViewManager m;
    Load(m, nested(MaxStorageNesting));
    EXPECT_EQ(m.ViewCount(), 1);
    EXPECT_THROW(Load(m, nested(MaxStorageNesting + 1)), EReadError);
    // Far deeper than any stack would take: refused, not overflowed.
    QByteArray deep;
    // Opens 200000 child lists, each with a count of one and none ever closed, so the reader has
    // to stop at its nesting limit.
    for (int i = 0; i < 200000; ++i) deep += Identifier(TItemIdList()) + '\1' + Int32(1);
    EXPECT_THROW(Load(m, Int32(1) + ViewWith(deep)), EReadError);
}

TEST(ViewState, NegativeCountsReadAsNone) {
    QByteArray bytes = Bytes(WorkedExample);
    // A negative branch count and a negative selected count are read as zero, not as an error.
    bytes.replace(4, 4, Int32(-5));   // branch count
    bytes.replace(12, 4, Int32(-1));  // selected count
    TViewManager m;
    Load(m, bytes);
    ASSERT_EQ(m.ViewCount(), 1);
    EXPECT_TRUE(m.View(0).Branches.empty());
    EXPECT_TRUE(m.View(0).Selected.empty());
    TViewManager none;
    // A view count of zero loads no views and does not fail.
    Load(none, Int32(0));
    EXPECT_EQ(none.ViewCount(), 0);
}
}  // namespace
