#pragma once
// The one-line strip at the bottom of a pane: how many folders and files it shows, what the
// selection adds up to and how much room is left on the file system the folder is on. The
// counts come from the model, the selection's figures are kept as it changes, and the free
// space is read on a worker, at most once a second.
#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QWidget>
#include <memory>

#include "toolkit/base/BackgroundWork.h"

class QItemSelection;
class QLabel;
class TFolderModel;
class TPaneViews;
class TVirtualExplorerListviewEx;

// The texts of the strip, from plain figures.
namespace PaneStatusText {
// "1,204 items: 31 folders, 1,173 files"; with showKinds false "1,204 items".
QString Items(qint64 folders, qint64 files, bool showKinds);
// "Listing… 40,000 items".
QString Listing(qint64 items);
// "3 selected, 14.2 MB"; without files among them "3 selected"; nothing selected: empty.
QString Selection(qint64 selected, qint64 selectedFiles, qint64 bytes);
// "68.2 GB free".
QString Free(qint64 bytes);
// A count with the locale's digit grouping, always grouped ("1,204").
QString Number(qint64 value);
}  // namespace PaneStatusText

class TPaneStatusBar : public QWidget {
    Q_OBJECT
public:
    explicit TPaneStatusBar(QWidget* parent);
    void SetTexts(const QString& left, const QString& right);
    QString LeftText() const;
    QString RightText() const;

private:
    QLabel* Left;
    QLabel* Right;
};

class TPaneStatus : public QObject {
    Q_OBJECT
public:
    TPaneStatus(TVirtualExplorerListviewEx* pane, TPaneViews* views, TFolderModel* model,
                TPaneStatusBar* bar);
    ~TPaneStatus() override;

    // The parts as the strip shows them; empty when a part has nothing to say.
    QString ItemsText() const { return Items; }
    QString SelectionText() const { return SelectionPart; }
    QString SpaceText() const { return Space; }
    // Selected items, files among them and the files' bytes, as kept.
    qint64 SelectedCount() const { return Selected; }
    qint64 SelectedBytes() const { return SelectedFileBytes; }
    // A message the strip shows instead of the figures while it is set (empty: the figures).
    void SetMessage(const QString& text);
    QString MessageText() const { return Message; }
    // Brings the texts up to date now (they follow on the next turn of the event loop anyway).
    void UpdateNow();
    // A note that takes the place of the counts while it is set ("Not responding"); empty: none.
    void SetNote(const QString& note);
    QString NoteText() const { return Note; }

private:
    void Schedule();
    void SelectionChanged(const QItemSelection& selected, const QItemSelection& deselected);
    void RecountSelection();
    void FolderChanged();
    void RequestFigures();
    void ReadFigures();

    TVirtualExplorerListviewEx* Pane;
    TPaneViews* Views;
    TFolderModel* Model;
    TPaneStatusBar* Bar;
    QTimer UpdateTimer;
    QString Items, SelectionPart, Space;
    QString Message;
    QString Note;

    qint64 Selected = 0;
    qint64 SelectedFiles = 0;
    qint64 SelectedFileBytes = 0;

    // Free space (or an archive's packed size) read on a worker.
    QTimer FiguresTimer;
    QElapsedTimer LastRead;
    bool ReadRunning = false;
    bool ReadWanted = false;
    qint64 FreeBytes = -1;
    qint64 PackedBytes = -1;
    TWorkSlot FiguresRead;
};
