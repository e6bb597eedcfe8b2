/*
 * Checks the file clipboard in two layers: turning a list of raw path bytes into mime data and
 * back, including the formats other file managers put, and pasting through the TFileClipboard
 * singleton into a temporary folder. The mime tests feed bytes unchanged through TForeignMimeData.
 * The paste fixture gives each test a src folder holding a.txt and b.txt and an empty dst folder.
 * Each test calls Copy or Cut, then PasteInto starts a TFileOperation, and the test waits for its
 * Finished signal. Dialogs are found among the top-level widgets by object name and answered with
 * simulated clicks.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDialogButtonBox>
#include <QLabel>
#include <QMimeData>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <future>

#include "FileOpTestSupport.h"
#include "WaitFor.h"
#include "shell/ui/Clipboard.h"
#include "shell/ui/FileOperationUi.h"

namespace {
// Returns the first visible top-level widget that has this object name and is a T, or null. Hidden
// widgets are skipped, so a dialog that was closed but not yet deleted does not count.
template <typename T>
T* FindTopLevel(const QString& objectName) {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == objectName && w->isVisible())
            if (auto* t = qobject_cast<T*>(w))
                return t;
    return nullptr;
}

// Mime data as another program's reaches us: each format's bytes exactly as they were sent (a
// QMimeData of our own would read a URI list through QUrl, which mends malformed escapes).
class TForeignMimeData : public QMimeData {
public:
    void Put(const QString& format, const QByteArray& bytes) { Bytes.insert(format, bytes); }
    QStringList formats() const override { return Bytes.keys(); }
    bool hasFormat(const QString& format) const override { return Bytes.contains(format); }

protected:
    // A known format gives back its stored bytes untouched; any other format gives a null variant.
    // The requested meta type is ignored.
    QVariant retrieveData(const QString& format, QMetaType) const override {
        return Bytes.contains(format) ? QVariant(Bytes.value(format)) : QVariant();
    }

private:
    QMap<QString, QByteArray> Bytes;
};

TEST(FileMimeData, RoundTripKeepsRawNames) {
    // Each name has something a URI must escape or cannot hold as text: a space, a percent sign,
    // bytes that are not valid UTF-8, and '#' and '?'. The round trip must still return the exact
    // same bytes.
    const QList<QByteArray> paths{"/tmp/a b", "/tmp/100%", "/tmp/\xe9t\xe9", "/tmp/#hash?.txt"};
    // Both modes are checked, because the cut flag is carried separately by each format.
    for (bool cut : {false, true}) {
        std::unique_ptr<QMimeData> data(MakeFileMimeData(paths, cut));
        const TClipboardFiles back = ReadFileMimeData(data.get());
        EXPECT_EQ(back.Paths, paths);
        EXPECT_EQ(back.Cut, cut);
        // Each format on its own says the same, so other file managers read it too.
        EXPECT_EQ(ParseFileList(data->data("text/uri-list")), paths);
        EXPECT_EQ(data->data("application/x-kde-cutselection"), cut ? "1" : "0");
        EXPECT_TRUE(
            data->data("x-special/gnome-copied-files").startsWith(cut ? "cut\n" : "copy\n"));
    }
}

TEST(FileMimeData, ReadsWhatOtherFileManagersPut) {
    struct TCase {
        const char* What;
        QList<std::pair<QString, QByteArray>> Formats;
        QList<QByteArray> Paths;
        bool Cut;
    };
    // The expected results set the rules. A URI list drops each bad line on its own and keeps the
    // rest. Plain text with even one line that is no path gives no paths at all. A foreign scheme,
    // a host other than localhost, a NUL escape, a relative file URI, a malformed or truncated
    // escape, and an escaped slash are all refused.
    const TCase cases[] = {
        {"gnome cut",
         {{"x-special/gnome-copied-files", "cut\nfile:///home/u/a%20b\nfile:///x"}},
         {"/home/u/a b", "/x"},
         true},
        {"kde cut",
         {{"text/uri-list", "file:///k\r\n"}, {"application/x-kde-cutselection", "1"}},
         {"/k"},
         true},
        {"uri list with comment, localhost, foreign scheme",
         {{"text/uri-list",
           "# comment\r\nfile://localhost/l\r\nhttp://example.org/\r\nfile:///m\r\n"}},
         {"/l", "/m"},
         false},
        {"plain paths", {{"text/plain", "/p/one\n/p/two\n"}}, {"/p/one", "/p/two"}, false},
        {"plain sentence", {{"text/plain", "/p/one\nnot a path\n"}}, {}, false},
        {"hostile uri",
         {{"text/uri-list", "file:///a%00b\r\nfile://evil/x\r\nfile:relative\r\n"}},
         {},
         false},
        {"malformed escapes are left out, the rest is taken",
         {{"text/uri-list",
           "file:///srv/x/%ZZ/SURPRISE\r\nfile:///%G0\r\nfile:///ok%20%e9\r\n"
           "file:///trailing%\r\nfile:///srv%2Fx\r\n"}},
         {"/ok \xE9"},
         false},
        {"gnome list with a malformed escape",
         {{"x-special/gnome-copied-files", "cut\nfile:///a%4\nfile:///b"}},
         {"/b"},
         true},
    };
    for (const TCase& c : cases) {
        // A fresh object for each case, so formats from one case never reach the next.
        TForeignMimeData data;
        for (const auto& [format, bytes] : c.Formats) data.Put(format, bytes);
        const TClipboardFiles files = ReadFileMimeData(&data);
        EXPECT_EQ(files.Paths, c.Paths) << c.What;
        EXPECT_EQ(files.Cut, c.Cut) << c.What;
    }
}

class ClipboardPasteTest : public ::testing::Test {
protected:
    void SetUp() override {
        Src = Temp.Path("src");
        Dst = Temp.Path("dst");
        ::mkdir(Src.constData(), 0755);
        ::mkdir(Dst.constData(), 0755);
        WriteFile(Src + "/a.txt", "alpha");
        WriteFile(Src + "/b.txt", "beta");
    }
    // The clipboard is shared by the whole process and outlives each test, so clearing it keeps
    // one test's files or cut marks from reaching the next.
    void TearDown() override { QApplication::clipboard()->clear(); }
    // Connects a slot that captures the report when the operation finishes, then waits up to 20
    // seconds. Processing events afterwards lets any work posted at the finish run before the
    // caller checks the clipboard.
    TFileOpReport Paste() {
        TFileOperation* op = TFileClipboard::Instance()->PasteInto(Dst, nullptr);
        EXPECT_NE(op, nullptr);
        TFileOpReport report;
        QObject::connect(op, &TFileOperation::Finished, op, [&] { report = op->Report(); });
        QSignalSpy done(op, &TFileOperation::Finished);
        EXPECT_TRUE(done.wait(20000));
        QCoreApplication::processEvents();
        return report;
    }
    TByteTempDir Temp;
    QByteArray Src, Dst;
};

TEST_F(ClipboardPasteTest, CopyThenPasteKeepsClipboard) {
    TFileClipboard* clip = TFileClipboard::Instance();
    clip->Copy({Src + "/a.txt"});
    // A copy marks nothing as cut.
    EXPECT_FALSE(clip->IsCutPending(Src + "/a.txt"));
    EXPECT_TRUE(Paste().Succeeded());
    EXPECT_EQ(ReadFile(Dst + "/a.txt"), "alpha");
    EXPECT_EQ(ReadFile(Src + "/a.txt"), "alpha");
    // After a copy the same files can still be pasted again.
    EXPECT_TRUE(clip->CanPaste());
}

TEST_F(ClipboardPasteTest, CutMarksUntilPastedThenClipboardIsCleared) {
    TFileClipboard* clip = TFileClipboard::Instance();
    QSignalSpy marks(clip, &TFileClipboard::CutMarksChanged);
    clip->Cut({Src + "/a.txt", Src + "/b.txt"});
    EXPECT_GE(marks.count(), 1);
    EXPECT_TRUE(clip->IsCutPending(Src + "/a.txt"));
    // Only the listed files are marked; their parent folder is not.
    EXPECT_FALSE(clip->IsCutPending(Src));
    EXPECT_TRUE(Paste().Succeeded());
    EXPECT_EQ(ReadFile(Dst + "/b.txt"), "beta");
    EXPECT_FALSE(Exists(Src + "/a.txt"));
    EXPECT_FALSE(clip->CanPaste()) << "cleared after a cut-and-paste";
    EXPECT_FALSE(clip->IsCutPending(Src + "/a.txt"));
}

TEST_F(ClipboardPasteTest, ClipboardTakenByAnotherProgramDropsCutMarks) {
    TFileClipboard* clip = TFileClipboard::Instance();
    clip->Cut({Src + "/a.txt"});
    ASSERT_TRUE(clip->IsCutPending(Src + "/a.txt"));
    QApplication::clipboard()->setText(QStringLiteral("some text"));
    // The clipboard change arrives as an event, so the test polls instead of checking once.
    ASSERT_TRUE(WaitFor([&] { return !clip->IsCutPending(Src + "/a.txt"); }));
    EXPECT_FALSE(clip->CanPaste());
}

// Both files collide. With ApplyToAll checked, one KeepBoth click must also settle b.txt, which
// gives the names "a (2).txt" and "b (2).txt" while the old files stay.
TEST_F(ClipboardPasteTest, ConflictIsAskedInADialogAndAnsweredForAll) {
    WriteFile(Dst + "/a.txt", "old a");
    WriteFile(Dst + "/b.txt", "old b");
    TFileClipboard::Instance()->Copy({Src + "/a.txt", Src + "/b.txt"});
    TFileOperation* op = TFileClipboard::Instance()->PasteInto(Dst, nullptr);
    QSignalSpy done(op, &TFileOperation::Finished);
    // The dialog is shown from the event loop after the operation meets the first conflict, so the
    // test polls for it.
    ASSERT_TRUE(WaitFor([&] { return FindTopLevel<QDialog>("FileConflict"); }));
    QDialog* dialog = FindTopLevel<QDialog>("FileConflict");
    dialog->findChild<QCheckBox*>("ApplyToAll")->setChecked(true);
    QTest::mouseClick(dialog->findChild<QPushButton*>("KeepBoth"), Qt::LeftButton);
    ASSERT_TRUE(done.wait(20000));
    EXPECT_EQ(ReadFile(Dst + "/a.txt"), "old a");
    EXPECT_EQ(ReadFile(Dst + "/a (2).txt"), "alpha");
    EXPECT_EQ(ReadFile(Dst + "/b (2).txt"), "beta");
    QCoreApplication::processEvents();
    // Pending events are processed so a dialog already answered has time to hide before the check.
    EXPECT_EQ(FindTopLevel<QDialog>("FileConflict"), nullptr) << "asked once";
}

TEST_F(ClipboardPasteTest, ProgressDialogAppearsForLongWorkAndCancels) {
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    // Built directly, not through the clipboard, so the test can hook the worker before it starts.
    TFileOperation op(TFileOpKind::Copy, {Src + "/a.txt", Src + "/b.txt"}, Dst);
    // The first file "takes long": the worker waits until the test has seen the dialog.
    op.BeforeFileCopy = [released](const QByteArray&) { released.wait(); };
    TFileOperationProgressDialog dialog(&op, nullptr);
    QSignalSpy done(&op, &TFileOperation::Finished);
    op.Start();
    // Right after Start the dialog is still hidden; it appears only once the work lasts long
    // enough.
    EXPECT_FALSE(dialog.isVisible()) << "not at once";
    ASSERT_TRUE(WaitFor([&] { return dialog.isVisible(); }, 5000));
    const QList<QLabel*> labels = dialog.findChildren<QLabel*>();
    EXPECT_TRUE(std::any_of(labels.begin(), labels.end(),
                            [](QLabel* l) { return l->text().startsWith("Copying"); }));
    // Cancel is clicked while the worker is still blocked before the first file. Releasing it only
    // afterwards makes the worker see the cancel before it writes anything, so a.txt never reaches
    // dst.
    QTest::mouseClick(dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Cancel),
                      Qt::LeftButton);
    release.set_value();
    ASSERT_TRUE(done.wait(20000));
    EXPECT_TRUE(op.Report().Canceled);
    EXPECT_FALSE(Exists(Dst + "/a.txt"));
}
}  // namespace
