/*
 * Keeps the program-side column header (TVTHeader) in step with the details view's QHeaderView,
 * and fits the column widths to their texts. Rebuild takes the model's captions in at default
 * widths. Fit measures each column through the view's size hints and temporarily switches the
 * delegate's DayOnlyColumns to measure dates in both forms. Arrange hands those measurements to
 * FitColumnWidths and applies the result, then FitName gives column 0 what the others leave. The
 * Fitting flag marks resizes made here so the HeaderResized handler does not record them as drags;
 * UserSized holds dragged columns until NewFolder clears it.
 */
#include "PaneColumns.h"

#include <QAbstractItemView>
#include <QFontMetrics>
#include <QHeaderView>
#include <QTimer>
#include <algorithm>

#include "shell/model/FolderModel.h"
#include "shell/pane/PaneDelegate.h"
#include "shell/pane/PaneViews.h"

namespace {
// Default widths of the details columns: the name wide, the others to fit their usual texts.
constexpr int NameColumnWidth = 240;
constexpr int OtherColumnWidth = 120;
// A column fitted to its texts takes at most this share of the pane's width. In a narrow pane
// the name gives up room down to a dozen characters beside its icon (enough to tell most names
// apart).
constexpr double FittedColumnShare = 0.4;
constexpr int MinNameColumnChars = 12;
// The name column's icon and the room around it, as the details rows draw them.
constexpr int NameColumnDecoration = 16 + 12;
}  // namespace

// Any index outside -1..Count()-1 becomes -1, meaning no sort column. OnChanged fires on every
// call, even when the index is unchanged.
void TVTHeader::SetSortColumn(int index) {
    if (index < -1 || index >= ColumnList.Count())
        index = -1;
    SortColumnIndex = index;
    if (OnChanged)
        OnChanged();
}

// OnChanged fires on every call, even when the direction is unchanged.
void TVTHeader::SetSortDirection(TSortDirection direction) {
    Direction = direction;
    if (OnChanged)
        OnChanged();
}

// Works in three passes: cap each want, swap in compact wants when over the room, then
// binary-search a common ceiling. Example: pane 1000, Fixed 0, NameLeast 200, no compacts, wants
// {500,300,200}. The cap is 400, giving {400,300,200}, which is 900 against a room of 800. The
// search finds ceiling 300, since 300+300+200 = 800 and 301 gives 801. The result is
// {300,300,200}.
TColumnWidths FitColumnWidths(const TColumnFitting& f) {
    TColumnWidths out;
    std::map<int, int>& widths = out.Widths;
    // Never below the header's least. Example: pane 50 with a least of 30 gives int(20) = 20, so
    // the cap becomes 30.
    const int cap = std::max(int(f.PaneWidth * FittedColumnShare), f.MinSectionWidth);
    for (const auto& [c, want] : f.Wanted) widths[c] = std::min(want, cap);
    auto sum = [&] {
        int total = 0;
        for (const auto& [c, w] : widths) total += w;
        return total;
    };
    int fitted = sum();
    // The room may be zero or negative when fixed columns and the name's least already fill the
    // pane; the search then settles at MinSectionWidth.
    const int room = f.PaneWidth - f.Fixed - f.NameLeast;
    // Every column that has a compact want takes it, even if already narrow, clamped to
    // [MinSectionWidth, cap]. Date columns shortened this way are reported in DayOnly so the
    // delegate drops their time.
    if (fitted > room) {
        for (auto& [c, w] : widths) {
            const auto compact = f.WantedCompact.find(c);
            if (compact == f.WantedCompact.end())
                continue;
            w = std::min(std::max(compact->second, f.MinSectionWidth), cap);
            if (f.Dates.contains(c))
                out.DayOnly << c;
        }
    }
    fitted = sum();
    // The ceiling starts low at MinSectionWidth, so no column is cut below it even if the total
    // still exceeds the room. The midpoint rounds up so that low = mid always narrows the range.
    if (fitted > room && !widths.empty()) {
        // The least ceiling that brings the fitted columns within the room; none is made
        // narrower than its header's least.
        int low = f.MinSectionWidth, high = cap;
        auto total = [&](int ceiling) {
            int sum = 0;
            for (const auto& [c, w] : widths) sum += std::min(w, ceiling);
            return sum;
        };
        while (low < high) {
            const int mid = (low + high + 1) / 2;
            if (total(mid) <= room)
                low = mid;
            else
                high = mid - 1;
        }
        // Columns already under the ceiling keep their width.
        for (auto& [c, w] : widths) w = std::min(w, low);
    }
    return out;
}

TPaneColumns::TPaneColumns(QWidget* pane, TPaneViews* views, TFolderModel* model, TVTHeader& header)
    : Views(views), Model(model), Header(header) {
    // A move shifts the visual index of other sections too, so every column's Position is copied,
    // not just the moved one.
    QObject::connect(views->DetailsView()->header(), &QHeaderView::sectionMoved, pane, [this] {
        QHeaderView* header = Views->DetailsView()->header();
        for (int c = 0; c < Header.Columns().Count(); ++c)
            Header.Columns().GetItem(c)->Position = header->visualIndex(c);
    });
    // The width is mirrored into the header on every resize. Only resizes made outside Fitting
    // count as the user's. A dragged column 0 stops FitName and becomes NameLeast in Arrange.
    QObject::connect(views, &TPaneViews::HeaderResized, pane, [this](int column, int width) {
        if (column >= 0 && column < Header.Columns().Count())
            Header.Columns().GetItem(column)->Width = width;
        if (!Fitting && column >= 0) {
            UserSized.insert(column);
            // The name column still takes what the others leave, unless it was the one dragged.
            if (column != 0)
                FitName();
        }
    });
    // A width change rearranges from the wants already measured; it does not measure again.
    QObject::connect(views, &TPaneViews::DetailsWidthChanged, pane, [this] { Arrange(); });
    // Deferred one event-loop turn; FitPending is set inside so Fit does not return early.
    QObject::connect(views, &TPaneViews::FontChanged, pane, [this, pane] {
        // The views measure in the new font once it has reached all of them.
        QTimer::singleShot(0, pane, [this] {
            FitPending = true;
            Fit();
        });
    });
}

// Unchanged captions leave widths, positions and the sort untouched. Otherwise the header sort
// column is reset only when out of range, and the pane's sortColumn follows it when beyond the
// count. Example: 5 columns become 3, both sorts 4 → header set to min(4,2) = 2, sortColumn
// becomes 2. With no columns the header sort becomes -1. UserSized is not cleared here.
void TPaneColumns::Rebuild(int& sortColumn) {
    TVirtualTreeColumns& columns = Header.Columns();
    const QStringList captions = Model->ColumnCaptions();
    bool same = columns.Count() == captions.size();
    for (int c = 0; same && c < columns.Count(); ++c)
        same = columns.GetItem(c)->Text() == captions[c];
    if (same)
        return;
    columns.Clear();
    QHeaderView* header = Views->DetailsView()->header();
    // Default widths set here must not be taken as user drags by the HeaderResized handler.
    Fitting = true;
    for (int c = 0; c < captions.size(); ++c) {
        TVirtualTreeColumn* column = columns.Add(captions[c]);
        column->Position = c;
        column->Width = c == 0 ? NameColumnWidth : OtherColumnWidth;
        header->resizeSection(c, column->Width);
    }
    Fitting = false;
    FitPending = true;
    if (Header.SortColumn() >= columns.Count() || Header.SortColumn() < 0)
        Header.SetSortColumn(columns.Count() > 0 ? std::min(sortColumn, columns.Count() - 1) : -1);
    if (sortColumn >= columns.Count())
        sortColumn = Header.SortColumn();
}

void TPaneColumns::NewFolder() {
    UserSized.clear();
    FitPending = true;
}

// When it returns early, FitPending stays set, so a later call does the measuring. Column 0 is
// never measured; FitName sizes it. Hidden and user-sized columns keep no want, so Arrange treats
// them as fixed.
void TPaneColumns::Fit() {
    // Measured on the shown details view only: a hidden one measures no rows.
    if (!FitPending || Model->rowCount() == 0 || Views->Style() != vsxReport ||
        !Views->DetailsView()->isVisible())
        return;
    FitPending = false;
    TPaneDetailsView* view = Views->DetailsView();
    QHeaderView* header = view->header();
    Wanted.clear();
    WantedCompact.clear();
    TPaneDelegate* delegate = Views->Delegates()[1];
    const QList<int> dayOnly = delegate->DayOnlyColumns;
    const QList<int> dates = DateColumns();
    for (int c = 1; c < Header.Columns().Count(); ++c) {
        if (UserSized.count(c) || header->isSectionHidden(c))
            continue;
        const QAbstractItemView* items = view;
        // Cleared so the full date text is measured. It is then set to this column alone to
        // measure the day only, and the earlier list is restored after the loop.
        delegate->DayOnlyColumns.clear();
        const int texts = items->sizeHintForColumn(c);
        // The full want also covers the caption via sectionSizeHint; the compact want is the texts
        // alone.
        Wanted[c] = std::max(texts, header->sectionSizeHint(c));
        WantedCompact[c] = texts;
        if (dates.contains(c)) {
            delegate->DayOnlyColumns = {c};
            WantedCompact[c] = items->sizeHintForColumn(c);
        }
    }
    delegate->DayOnlyColumns = dayOnly;
    Arrange();
}

// Date columns are recognised only by a caption starting with "Date ".
QList<int> TPaneColumns::DateColumns() const {
    QList<int> out;
    for (int c = 0; c < Header.Columns().Count(); ++c)
        if (Header.Columns().GetItem(c)->Text().startsWith(QLatin1String("Date ")))
            out << c;
    return out;
}

// Example: averageCharWidth 7 → 28 + 12 × 7 = 112 pixels.
int TPaneColumns::MinNameWidth() const {
    const QFontMetrics fm(Views->DetailsView()->font());
    return NameColumnDecoration + MinNameColumnChars * fm.averageCharWidth();
}

void TPaneColumns::Arrange() {
    if (Header.Columns().Count() == 0)
        return;
    TPaneDetailsView* view = Views->DetailsView();
    QHeaderView* header = view->header();
    TColumnFitting fitting;
    fitting.PaneWidth = view->viewport()->width();
    fitting.MinSectionWidth = header->minimumSectionSize();
    for (int c = 1; c < header->count(); ++c) {
        if (header->isSectionHidden(c))
            continue;
        const auto want = Wanted.find(c);
        // Columns without a measured want, and dragged ones, keep their current size and count as
        // Fixed.
        if (UserSized.count(c) || want == Wanted.end()) {
            fitting.Fixed += header->sectionSize(c);
            continue;
        }
        fitting.Wanted[c] = want->second;
        if (const auto compact = WantedCompact.find(c); compact != WantedCompact.end())
            fitting.WantedCompact[c] = compact->second;
    }
    fitting.NameLeast = UserSized.count(0) ? header->sectionSize(0) : MinNameWidth();
    fitting.Dates = DateColumns();
    const TColumnWidths fitted = FitColumnWidths(fitting);
    TPaneDelegate* delegate = Views->Delegates()[1];
    // Repaints only when the set of day-only columns changes.
    if (delegate->DayOnlyColumns != fitted.DayOnly) {
        delegate->DayOnlyColumns = fitted.DayOnly;
        view->viewport()->update();
    }
    Fitting = true;
    for (const auto& [c, w] : fitted.Widths)
        if (header->sectionSize(c) != w)
            header->resizeSection(c, w);
    Fitting = false;
    FitName();
}

// The name takes the viewport's width minus the shown other columns, but never less than
// MinNameWidth, so the row can exceed the viewport. Example: viewport 800, others 500 → 300.
void TPaneColumns::FitName() {
    if (UserSized.count(0) || Header.Columns().Count() == 0)
        return;
    TPaneDetailsView* view = Views->DetailsView();
    QHeaderView* header = view->header();
    int others = 0;
    for (int c = 1; c < header->count(); ++c)
        if (!header->isSectionHidden(c))
            others += header->sectionSize(c);
    const int name = std::max(MinNameWidth(), view->viewport()->width() - others);
    if (header->sectionSize(0) == name)
        return;
    Fitting = true;
    header->resizeSection(0, name);
    Fitting = false;
}
