#pragma once
// What a file operation brought into the pane's folder is selected once it is listed, the first
// of it focused and scrolled into view: after a paste, a drop, a copy or move from elsewhere, an
// undo that put items back. Not when the user clicked or typed in the pane, or the pane moved,
// after the operation began: the user's own selection and place are never taken over.
#include <QByteArray>
#include <QList>
#include <QObject>
#include <QTimer>

class TFolderModel;
class TPaneViews;
class TVirtualExplorerListviewEx;

class TPaneArrivals : public QObject {
    Q_OBJECT
public:
    TPaneArrivals(TVirtualExplorerListviewEx* pane, TPaneViews* views, TFolderModel* model);
    // How long arrived items that are not listed yet are waited for.
    static constexpr int WaitMs = 10000;
    // The names still waited for (for tests).
    const QList<QByteArray>& Waiting() const { return Names; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void OnArrived(const QByteArray& folder, const QList<QByteArray>& names, quint64 startedAt);
    void UserActed();
    void Apply();
    TVirtualExplorerListviewEx* Pane;
    TPaneViews* Views;
    TFolderModel* Model;
    QList<QByteArray> Names;
    quint64 LastAct = 0;
    QTimer Expiry;
    bool ApplyQueued = false;
};
