#pragma once
// The pane's details columns: the header the program sees (captions, positions, widths, the sort
// column and direction), the folder's columns taken into it, and their widths. Every column takes
// the width of its texts when a folder is first shown and when the text size changes, up to a
// share of the pane; the name column takes the rest. A width the user set by dragging stays until
// the pane changes folder. The arithmetic of the widths is a function of plain numbers
// (FitColumnWidths), tested without a window.
#include <QList>
#include <QString>
#include <functional>
#include <map>
#include <memory>
#include <unordered_set>
#include <vector>

#include "shell/items/ShellTypes.h"

class QWidget;
class TFolderModel;
class TPaneViews;

class TVirtualTreeColumn {
public:
    explicit TVirtualTreeColumn(QString text) : Caption(std::move(text)) {}
    QString Text() const { return Caption; }
    void SetText(const QString& text) { Caption = text; }
    int Width = 100;
    int Position = 0;

private:
    QString Caption;
};

class TVirtualTreeColumns {
public:
    int Count() const { return int(Items.size()); }
    TVirtualTreeColumn* GetItem(int index) const { return Items.at(std::size_t(index)).get(); }
    void Clear() { Items.clear(); }
    TVirtualTreeColumn* Add(const QString& text) {
        Items.push_back(std::make_unique<TVirtualTreeColumn>(text));
        return Items.back().get();
    }

private:
    std::vector<std::unique_ptr<TVirtualTreeColumn>> Items;
};

class TVTHeader {
public:
    TVirtualTreeColumns& Columns() { return ColumnList; }
    const TVirtualTreeColumns& Columns() const { return ColumnList; }
    int SortColumn() const { return SortColumnIndex; }
    void SetSortColumn(int index);
    TSortDirection SortDirection() const { return Direction; }
    void SetSortDirection(TSortDirection direction);
    TVTHeaderOptions Options{hoColumnResize, hoDblClickResize, hoDrag, hoShowSortGlyphs, hoVisible};
    int AutoSizeIndex = -1;
    std::function<void()> OnChanged;  // for the pane: columns, sort column or direction changed

private:
    TVirtualTreeColumns ColumnList;
    int SortColumnIndex = -1;
    TSortDirection Direction = sdAscending;
};

// What the widths of the fitted columns are worked out from; columns by their logical number.
struct TColumnFitting {
    int PaneWidth = 0;        // the room the columns share
    int MinSectionWidth = 0;  // no column is made narrower than the header's least
    int NameLeast = 0;        // what the name column keeps at least
    int Fixed = 0;            // the widths of the shown columns that are not fitted
    // The fitted columns: what each one's texts and caption want, what its texts alone want
    // (the dates as the day alone), and which of them are dates.
    std::map<int, int> Wanted;
    std::map<int, int> WantedCompact;
    QList<int> Dates;
};
struct TColumnWidths {
    std::map<int, int> Widths;
    QList<int> DayOnly;  // date columns that show the day alone
};
// A column fitted to its texts takes at most a share of the pane's width; the name column takes
// what the others leave. In a narrow pane the name gives up room first, down to its least; then
// the dates drop their time of day and the others their captions; only then do the widest give
// way to the least ceiling that brings them within the room, so that no column is pushed out of
// the pane.
TColumnWidths FitColumnWidths(const TColumnFitting& fitting);

class TPaneColumns {
public:
    // Follows the details header's moves and drags, the view's width and the text size; pane
    // is the context of those connections.
    TPaneColumns(QWidget* pane, TPaneViews* views, TFolderModel* model, TVTHeader& header);

    // Takes the folder's columns into the header when they changed, each at its default width,
    // and asks for a fit; keeps the sort columns (the header's and the pane's, sortColumn)
    // within them.
    void Rebuild(int& sortColumn);
    // A folder is shown anew: the widths the user dragged are forgotten, and a fit is asked.
    void NewFolder();
    void AskFit() { FitPending = true; }
    // Measures the texts and fits the columns, when a fit is asked and the details view shows
    // rows.
    void Fit();

private:
    QList<int> DateColumns() const;
    int MinNameWidth() const;
    // Widths from the measured wants and the pane's width.
    void Arrange();
    void FitName();

    TPaneViews* Views;
    TFolderModel* Model;
    TVTHeader& Header;
    bool FitPending = false;
    bool Fitting = false;  // widths set here are not the user's
    std::unordered_set<int> UserSized;
    // The width each column's texts and caption want, as last measured (uncapped); by logical
    // column. Compact: the texts alone (the caption may be cut), the dates as the day alone.
    std::map<int, int> Wanted;
    std::map<int, int> WantedCompact;
};
