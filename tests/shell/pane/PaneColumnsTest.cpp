// The details columns: every column but the name fits its texts when a folder is shown and when
// the text size changes; the name takes the rest; a width the user dragged stays until the pane
// changes folder. Sizes and dates read compactly.
#include <QFile>
#include <QHeaderView>
#include <QRegularExpression>
#include <QTableView>

#include "PaneFixture.h"

namespace {

class PaneColumnsTest : public TPaneFixture {
protected:
    void SetUp() override {
        TPaneFixture::SetUp();
        Pane->SetViewStyle(vsxReport);
    }
    QTableView* View() const { return qobject_cast<QTableView*>(Pane->CurrentView()); }
    QHeaderView* Header() const { return View()->horizontalHeader(); }
    // Empty when every column but the name shows its texts whole and the name takes the rest.
    QString Misfit() const {
        const QAbstractItemView* view = View();
        int others = 0;
        for (int c = 1; c < Header()->count(); ++c) {
            const int wanted = std::max(view->sizeHintForColumn(c), Header()->sectionSizeHint(c));
            if (Header()->sectionSize(c) < wanted)
                return QStringLiteral("column %1 is %2 wide for %3")
                    .arg(c)
                    .arg(Header()->sectionSize(c))
                    .arg(wanted);
            others += Header()->sectionSize(c);
        }
        const int rest = View()->viewport()->width() - others;
        if (Header()->sectionSize(0) != rest)
            return QStringLiteral("name is %1 wide, the rest is %2")
                .arg(Header()->sectionSize(0))
                .arg(rest);
        return QString();
    }
    // Empty when every column but the name shows its texts whole (its caption may be cut).
    QString Cut() const {
        for (int c = 1; c < Header()->count(); ++c) {
            const int wanted = static_cast<const QAbstractItemView*>(View())->sizeHintForColumn(c);
            if (Header()->sectionSize(c) < wanted)
                return QStringLiteral("column %1 is %2 wide for %3")
                    .arg(c)
                    .arg(Header()->sectionSize(c))
                    .arg(wanted);
        }
        return QString();
    }
    // Empty when every column lies wholly inside the view's item area.
    QString Outside() const {
        const int width = View()->viewport()->width();
        for (int c = 0; c < Header()->count(); ++c) {
            const int left = Header()->sectionViewportPosition(c);
            if (left < 0 || left + Header()->sectionSize(c) > width)
                return QStringLiteral("column %1 spans %2..%3 of %4")
                    .arg(c)
                    .arg(left)
                    .arg(left + Header()->sectionSize(c))
                    .arg(width);
        }
        return QString();
    }
    int Others() const {
        int others = 0;
        for (int c = 1; c < Header()->count(); ++c) others += Header()->sectionSize(c);
        return others;
    }
    // Makes the view's item area this wide.
    void SetViewWidth(int width) {
        Window->resize(Window->width() + width - View()->viewport()->width(), Window->height());
        QTest::qWait(0);
    }
    bool WaitFits() {
        return WaitFor([&] { return Misfit().isEmpty(); });
    }
    void MakeSized(const QString& name, qint64 size) {
        QFile file(Temp.FilePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_TRUE(file.resize(size));
    }
};

TEST_F(PaneColumnsTest, FitAtEveryTextSizeAndKeepADraggedWidthUntilTheFolderChanges) {
    Temp.MakeFile(QStringLiteral("short.txt"), "7 bytes");
    MakeSized(QStringLiteral("big.bin"), 20 * 1024 * 1024);
    Temp.MakeFolder(QStringLiteral("a folder"));
    ASSERT_TRUE(Open(Temp.Path()));
    EXPECT_TRUE(WaitFits()) << Misfit().toStdString();

    // Sizes as a file browser shows them, dates compact.
    const QAbstractItemModel* model = View()->model();
    QMap<QString, int> rowOf;
    for (int r = 0; r < model->rowCount(); ++r) rowOf[model->index(r, 0).data().toString()] = r;
    EXPECT_EQ(model->index(rowOf["short.txt"], 1).data().toString(), QStringLiteral("7 bytes"));
    EXPECT_EQ(model->index(rowOf["big.bin"], 1).data().toString(), QStringLiteral("20.0 MB"));
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d$"))
                    .match(model->index(rowOf["short.txt"], 3).data().toString())
                    .hasMatch())
        << model->index(rowOf["short.txt"], 3).data().toString().toStdString();

    for (const int points : {11, 9, 11}) {
        Pane->SetFontSize(points);
        EXPECT_TRUE(WaitFits()) << points << ": " << Misfit().toStdString();
    }
    // A wider pane: the name takes the room.
    Window->resize(Window->width() + 200, Window->height());
    EXPECT_TRUE(WaitFits()) << Misfit().toStdString();

    // The user drags the date column narrower: it stays so through a text-size change, and the
    // name still takes the rest.
    Header()->resizeSection(3, 60);
    Pane->SetFontSize(9);
    QTest::qWait(50);
    EXPECT_EQ(Header()->sectionSize(3), 60);
    EXPECT_EQ(Header()->sectionSize(0), View()->viewport()->width() - Others());

    // Another folder: fitted afresh.
    const QString sub = Temp.MakeFolder(QStringLiteral("sub"));
    Temp.MakeFile(QStringLiteral("sub/inner.txt"), "x");
    ASSERT_TRUE(Open(sub));
    EXPECT_TRUE(WaitFits()) << Misfit().toStdString();
    EXPECT_NE(Header()->sectionSize(3), 60);
}
// A narrow pane at the large text size (six panes on a small screen): the name gives up room
// first, down to a dozen characters, and the other columns keep their texts whole and inside the
// pane; narrower, the dates drop their time of day; narrower still, the widest of the others give
// way, and still nothing is pushed out of the pane.
TEST_F(PaneColumnsTest, InANarrowPaneTheNameGivesWayAndNoColumnLeavesThePane) {
    Temp.MakeFile(QStringLiteral("a name long enough to be cut in a narrow pane.txt"), "7 bytes");
    MakeSized(QStringLiteral("big.bin"), 20 * 1024 * 1024);
    Temp.MakeFolder(QStringLiteral("a folder"));
    Pane->SetFontSize(11);
    ASSERT_TRUE(Open(Temp.Path()));
    ASSERT_TRUE(WaitFits()) << Misfit().toStdString();
    const int others = Others();
    const int date = Header()->sectionSize(3);
    auto dateText = [this] {
        const QModelIndex cell = View()->model()->index(0, 3);
        QStyleOptionViewItem option;
        option.initFrom(View());
        return View()->itemDelegateForIndex(cell)->sizeHint(option, cell).width();
    };
    const int dateTextWidth = dateText();

    // Room for the others and a short name.
    SetViewWidth(others + 160);
    EXPECT_TRUE(WaitFits()) << Misfit().toStdString();
    EXPECT_TRUE(Outside().isEmpty()) << Outside().toStdString();
    EXPECT_EQ(Header()->sectionSize(0), 160);
    EXPECT_EQ(Header()->sectionSize(3), date);

    // Less: the dates show the day alone and the captions may be cut; the texts stay whole, and
    // the name keeps more than what was left for it.
    SetViewWidth(others + 100);
    EXPECT_TRUE(WaitFor([&] { return Cut().isEmpty() && Outside().isEmpty(); }))
        << Cut().toStdString();
    EXPECT_TRUE(Outside().isEmpty()) << Outside().toStdString();
    EXPECT_LT(Header()->sectionSize(3), date);
    EXPECT_LT(dateText(), dateTextWidth);
    EXPECT_GT(Header()->sectionSize(0), 100);

    // Less room than the others want: still every column inside.
    SetViewWidth(others - 40);
    EXPECT_TRUE(WaitFor([&] { return Outside().isEmpty(); })) << Outside().toStdString();
    EXPECT_GT(Header()->sectionSize(0), 0);

    // Room again: the texts whole again.
    SetViewWidth(others + 300);
    EXPECT_TRUE(WaitFits()) << Misfit().toStdString();
    EXPECT_TRUE(Outside().isEmpty()) << Outside().toStdString();
    EXPECT_EQ(Header()->sectionSize(3), date);
    EXPECT_EQ(dateText(), dateTextWidth);
}
}  // namespace
