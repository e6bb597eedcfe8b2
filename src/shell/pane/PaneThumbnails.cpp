/*
 * Makes thumbnails for a pane's file items on demand. Each delegate's ThumbnailProvider calls
 * ThumbnailFor while painting; it answers from the in-memory pixmap cache, or it asks the loader
 * at visible priority and returns a null pixmap meanwhile. The loader's ThumbnailReady reaches
 * Received, which caches the pixmap, or records a null answer, and repaints that item's cell.
 * Requested, NoThumbnail and Pixmaps are keyed by file system path, and Reset clears all three.
 * After a scroll settles, Reprioritise cancels the requests for items no longer visible and puts
 * the rest first.
 */
#include "PaneThumbnails.h"

#include <QScrollBar>
#include <algorithm>

#include "shell/fileops/FileOperation.h"
#include "shell/items/RawPaths.h"
#include "shell/model/FolderModel.h"
#include "shell/pane/ExplorerListview.h"
#include "shell/pane/PaneDelegate.h"
#include "shell/pane/PaneViews.h"
#include "shell/thumbnails/ThumbnailLoader.h"
#include "shell/thumbnails/ThumbnailMaker.h"

namespace {
// Pixmaps kept for one pane: a few screens of 128-pixel thumbnails (64 KiB each); the rest
// come back from the disk cache when scrolled to again.
constexpr int PixmapCacheKiB = 96 * 1024;
// A scroll settles this long before the queue is re-ordered: re-ordering on every scrolled
// pixel would cost more than it saves.
constexpr int ScrollSettleMs = 60;
}  // namespace

TPaneThumbnails::TPaneThumbnails(TVirtualExplorerListviewEx* pane, TPaneViews* views,
                                 TFolderModel* model)
    : QObject(pane),
      Pane(pane),
      Views(views),
      Model(model),
      ThumbLoader(new TThumbnailLoader(this)),
      Pixmaps(PixmapCacheKiB) {
    connect(ThumbLoader, &TThumbnailLoader::ThumbnailReady, this, &TPaneThumbnails::Received);
    connect(Pane, &TVirtualExplorerListviewEx::RootChanged, this, &TPaneThumbnails::Reset);
    // A new root or a reset model makes every cached path stale, so pending loads are cancelled
    // and the sets are emptied.
    connect(Model, &QAbstractItemModel::modelReset, this, &TPaneThumbnails::Reset);
    ScrollSettle.setSingleShot(true);
    ScrollSettle.setInterval(ScrollSettleMs);
    connect(&ScrollSettle, &QTimer::timeout, this, &TPaneThumbnails::Reprioritise);
    QListView* list = Views->ListView();
    for (QScrollBar* bar : {list->verticalScrollBar(), list->horizontalScrollBar()})
        connect(bar, &QScrollBar::valueChanged, this, [this] {
            // Each scrolled value restarts the single-shot timer, so Reprioritise runs once, 60 ms
            // after the last movement, and only in the thumbnail style of the active pane.
            if (Showing())
                ScrollSettle.start();
        });
    for (TPaneDelegate* delegate : Views->Delegates())
        delegate->ThumbnailProvider = [this](const QModelIndex& index, const QSize& size) {
            return ThumbnailFor(index, size);
        };
}

bool TPaneThumbnails::Showing() const {
    return Views->Style() == vsxThumbs && Pane->Active();
}

void TPaneThumbnails::StyleChanged() {
    Reset();
}

void TPaneThumbnails::Reset() {
    ThumbLoader->CancelAll();
    Requested.clear();
    NoThumbnail.clear();
    Pixmaps.clear();
    ScrollSettle.stop();
}

int TPaneThumbnails::Outstanding() const {
    return int(Requested.size());
}

QPixmap TPaneThumbnails::ThumbnailFor(const QModelIndex& index, const QSize&) {
    if (!Showing())
        return QPixmap();
    // Views may ask for any column's cell, but the node is looked up through column 0.
    const TVirtualNode* node = Model->NodeOf(index.siblingAtColumn(0));
    if (!node || Model->IsFolder(node))
        return QPixmap();
    const QByteArray path = Model->FileSystemPath(node);
    // A path the loader answered null for is not asked for again until the next Reset.
    if (path.isEmpty() || NoThumbnail.contains(path))
        return QPixmap();
    if (const QPixmap* pixmap = Pixmaps.object(path))
        return *pixmap;
    // Painting reaches the visible items only, so these are asked for first.
    if (!Requested.contains(path) && IsThumbnailCandidate(Model->RawName(node))) {
        Requested.insert(path);
        ThumbLoader->Request(path, tsNormal, TThumbnailLoader::VisiblePriority);
    }
    return QPixmap();
}

void TPaneThumbnails::Received(const QByteArray& path, int, const QImage& image) {
    Requested.remove(path);
    if (image.isNull()) {
        NoThumbnail.insert(path);
        return;
    }
    auto* pixmap = new QPixmap(QPixmap::fromImage(image));
    // The cost is in KiB at 4 bytes a pixel: a 128×128 image costs 64, so the 96 MiB budget holds
    // 1536 of them. The floor of 1 gives even a tiny image a cost.
    const qsizetype cost = std::max<qsizetype>(1, pixmap->width() * pixmap->height() * 4 / 1024);
    Pixmaps.insert(path, pixmap, cost);
    // The item is looked up by its base name in the current model; when no node or view is found,
    // nothing is repainted.
    TVirtualNode* node = Model->FindByName(BaseName(path));
    QAbstractItemView* view = Views->Current();
    if (node && view)
        view->viewport()->update(view->visualRect(Model->IndexOf(node)));
}

void TPaneThumbnails::Reprioritise() {
    if (!Showing() || Requested.isEmpty())
        return;
    QListView* view = Views->ListView();
    const QRect area = view->viewport()->rect();
    QList<QByteArray> visible;
    QSet<QByteArray> visibleSet;
    // One pixel in from the viewport's top-left corner, to hit the first item drawn.
    const QModelIndex first = view->indexAt(QPoint(area.left() + 1, area.top() + 1));
    // Items are laid out in row order: from the first one at the top until one lies below.
    const int rows = Model->rowCount();
    int row = 0;
    if (first.isValid())
        row = first.row();
    else
        while (row < rows && !view->visualRect(Model->index(row, 0)).intersects(area)) ++row;
    for (; row < rows; ++row) {
        const QModelIndex index = Model->index(row, 0);
        const QRect rect = view->visualRect(index);
        if (rect.top() > area.bottom())
            break;
        if (!rect.intersects(area))
            continue;
        const QByteArray path = Model->FileSystemPath(Model->NodeOf(index));
        if (Requested.contains(path)) {
            visible.append(path);
            visibleSet.insert(path);
        }
    }
    // What scrolled away is asked for again when it is painted again.
    for (auto it = Requested.begin(); it != Requested.end();) {
        if (visibleSet.contains(*it)) {
            ++it;
            continue;
        }
        ThumbLoader->Cancel(*it, tsNormal);
        it = Requested.erase(it);
    }
    // The visible paths are collected in row order, so the loader serves the top rows first.
    ThumbLoader->Reprioritise(visible, tsNormal);
}
