/*
 * Turns a finished operation's report into signals for the panes. Renamed covers items that took a
 * new name in their own folder, Left covers items that went away, and Arrived fires once for each
 * folder that received items. Instance is a single object made on first use and never deleted, and
 * Stamp is a plain counter with no lock.
 */
#include "FileArrivals.h"

#include <QHash>

#include "shell/items/RawPaths.h"

TFileArrivals* TFileArrivals::Instance() {
    static TFileArrivals* instance = new TFileArrivals;
    return instance;
}

quint64 TFileArrivals::Stamp() {
    static quint64 clock = 0;
    return ++clock;
}

void TFileArrivals::Announce(TFileOpKind kind, const TFileOpReport& report, quint64 startedAt) {
    // A product counts as a rename only when its new path and its source share a parent, so a move
    // into another folder never emits Renamed.
    if (kind == TFileOpKind::Move || kind == TFileOpKind::Rename)
        for (const TFileOpProduct& p : report.Produced)
            if (!p.Item.isEmpty() && p.Item != p.Source &&
                ParentPath(p.Item) == ParentPath(p.Source))
                Q_EMIT Renamed(p.Source, p.Item);
    if ((kind == TFileOpKind::Move || kind == TFileOpKind::Trash || kind == TFileOpKind::Delete) &&
        !report.Done.isEmpty())
        Q_EMIT Left(report.Done);
    if (kind != TFileOpKind::Copy && kind != TFileOpKind::Move && kind != TFileOpKind::Link &&
        kind != TFileOpKind::Restore && kind != TFileOpKind::Extract &&
        kind != TFileOpKind::Compress)
        return;
    // A restore puts items back into as many folders as they came from.
    QList<QByteArray> folders;
    QHash<QByteArray, QList<QByteArray>> names;
    // folders keeps first-seen order while names groups by folder; for example Created "/a/x",
    // "/b/y", "/a/z" gives Arrived("/a", [x, z]) and then Arrived("/b", [y]).
    for (const QByteArray& made : report.Created) {
        const QByteArray folder = ParentPath(made);
        if (!names.contains(folder))
            folders.append(folder);
        names[folder].append(BaseName(made));
    }
    for (const QByteArray& folder : folders) Q_EMIT Arrived(folder, names.value(folder), startedAt);
}
