#pragma once
// The presentations of a pane: one list view for the icon, small-icon, list and thumbnail styles
// and one table view with a header for the details style, over one model and one selection model,
// so that switching styles keeps selection and focus. Also the pane's two inline texts: the
// folder message over the empty area and the notice bubble for refused actions.
#include <QHeaderView>
#include <QLabel>
#include <QListView>
#include <QPointer>
#include <QTableView>
#include <QTimer>
#include <QWidget>
#include <array>

#include "shell/items/ShellTypes.h"

class QStackedLayout;
class TPaneDelegate;

// Typed text goes to the pane's incremental search instead of Qt's own.
class TPaneListView : public QListView {
    Q_OBJECT
public:
    using QListView::QListView;
    void keyboardSearch(const QString& search) override { Q_EMIT Search(search); }
    bool Editing() const { return state() == EditingState; }
    void LayoutNow() { executeDelayedItemsLayout(); }
Q_SIGNALS:
    void Search(const QString& text);

protected:
    QRegion visualRegionForSelection(const QItemSelection& selection) const override;
};

// The details style: rows of columns under a header. A table keeps no record per row (a tree
// view lays out every row again after each change, a tenth of a second at a million rows); the
// keys move through rows as a file list's do, never from cell to cell.
class TPaneDetailsView : public QTableView {
    Q_OBJECT
public:
    explicit TPaneDetailsView(QWidget* parent);
    void keyboardSearch(const QString& search) override { Q_EMIT Search(search); }
    bool Editing() const { return state() == EditingState; }
    void LayoutNow() { executeDelayedItemsLayout(); }
    QHeaderView* header() const { return horizontalHeader(); }
    // Rows take the height of an item in the current font.
    void UpdateRowHeight();
    void setSelectionModel(QItemSelectionModel* selectionModel) override;
Q_SIGNALS:
    void Search(const QString& text);

protected:
    void changeEvent(QEvent* event) override;
    QModelIndex moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers) override;
};

class TPaneViews : public QWidget {
    Q_OBJECT
public:
    explicit TPaneViews(QWidget* parent);
    ~TPaneViews() override;

    void SetModel(QAbstractItemModel* model);
    QAbstractItemModel* Model() const { return ModelRef; }
    void SetStyle(TViewStyleEx style);
    TViewStyleEx Style() const { return CurrentStyle; }
    QAbstractItemView* Current() const;
    TPaneListView* ListView() const { return List; }
    TPaneDetailsView* DetailsView() const { return Details; }
    QItemSelectionModel* Selection() const { return SelectionModel; }
    // Each view has its own delegate (an editor's commit must reach only its own view); the
    // pane configures both alike.
    std::array<TPaneDelegate*, 2> Delegates() const { return {ListDelegate, DetailsDelegate}; }
    // An inline editor is open in the current presentation.
    bool Editing() const {
        return CurrentStyle == vsxReport ? Details->Editing() : List->Editing();
    }
    // Lays out pending items now, so that positions and scrolling are exact at once.
    void LayoutNow() {
        if (CurrentStyle == vsxReport)
            Details->LayoutNow();
        else
            List->LayoutNow();
    }

    // Scrolls the current presentation to the item, laid out first so the place is exact.
    void ScrollTo(const QModelIndex& index,
                  QAbstractItemView::ScrollHint hint = QAbstractItemView::EnsureVisible);
    // The item at the top of the current presentation (its first column), or none.
    QModelIndex TopIndex();

    // The folder's state over the empty view ("Loading…", "Permission denied"); empty hides it.
    void ShowMessage(const QString& text);
    QString Message() const;
    // A short-lived red note next to an item (or the view's top) for a refused action.
    void ShowNotice(const QString& text, const QModelIndex& near);
    void HideNotice();
    QString Notice() const;

    void SetSortIndicator(int column, TSortDirection direction);
    // The active pane's cue: an accent line along the top edge, and the selection in the
    // highlight colour; without it the selection draws muted. Nothing changes size.
    void SetActiveCue(bool active);
    bool ActiveCue() const { return CueActive; }
    // Lays the icon styles out again for the current font.
    void UpdateGeometryForFont();

Q_SIGNALS:
    void ExecuteRequested(const QModelIndex& index);
    void UpRequested();
    void RenameRequested();
    void RefreshRequested();
    void ItemContextRequested(const QPoint& globalPos);
    void EmptyContextRequested(const QPoint& globalPos);
    void HeaderClicked(int column);
    void HeaderResized(int column, int width);
    void SearchTyped(const QString& text);
    // The details view's item area changed its width; the views' font changed.
    void DetailsWidthChanged();
    void FontChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void ApplyListStyle();
    void PlaceMessage();
    void OnContextMenu(QAbstractItemView* view, const QPoint& viewportPos);

    QStackedLayout* Stack = nullptr;
    TPaneListView* List = nullptr;
    TPaneDetailsView* Details = nullptr;
    TPaneDelegate* ListDelegate = nullptr;
    TPaneDelegate* DetailsDelegate = nullptr;
    QPointer<QAbstractItemModel> ModelRef;
    QItemSelectionModel* SelectionModel = nullptr;
    TViewStyleEx CurrentStyle = vsxReport;
    QLabel* MessageLabel = nullptr;
    QString MessageText;
    QLabel* NoticeLabel = nullptr;
    QTimer NoticeTimer;
    QWidget* AccentLine = nullptr;
    bool CueActive = true;
};
