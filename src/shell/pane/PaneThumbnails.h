#pragma once
// The thumbnail style of a pane: thumbnails for the images among its items, made by a loader on
// worker threads, visible items first; the items scrolled away are cancelled, everything is when
// the pane changes folder or style. Items that get no thumbnail keep their type icon.
#include <QByteArray>
#include <QCache>
#include <QHash>
#include <QImage>
#include <QObject>
#include <QPixmap>
#include <QSet>
#include <QTimer>

#include "shell/thumbnails/ThumbnailCache.h"

class QModelIndex;
class QSize;
class TFolderModel;
class TPaneViews;
class TThumbnailLoader;
class TVirtualExplorerListviewEx;

class TPaneThumbnails : public QObject {
    Q_OBJECT
public:
    TPaneThumbnails(TVirtualExplorerListviewEx* pane, TPaneViews* views, TFolderModel* model);

    // The pane changed its view style.
    void StyleChanged();
    // What the delegate draws for an item: its thumbnail, or null for the type icon (asking the
    // loader for it when it is a candidate not asked for yet).
    QPixmap ThumbnailFor(const QModelIndex& index, const QSize& size);
    // Requests not answered yet (for tests and the status display).
    int Outstanding() const;
    TThumbnailLoader* Loader() const { return ThumbLoader; }

private:
    void Reset();
    void Received(const QByteArray& path, int size, const QImage& image);
    // After a scroll: the visible items first, the ones scrolled away cancelled.
    void Reprioritise();
    bool Showing() const;

    TVirtualExplorerListviewEx* Pane;
    TPaneViews* Views;
    TFolderModel* Model;
    TThumbnailLoader* ThumbLoader;
    QCache<QByteArray, QPixmap> Pixmaps;  // cost in KiB
    QSet<QByteArray> NoThumbnail;         // answered null: the type icon stays
    QSet<QByteArray> Requested;           // asked for, not answered yet
    QTimer ScrollSettle;
};
