#pragma once
// The Properties window of one or more items: name, type, location, size (folders counted on a
// worker, the figure growing as it counts), modified, permissions and, for a link, its target.
#include <QByteArray>
#include <QDialog>
#include <QList>
#include <atomic>
#include <memory>

#include "toolkit/base/BackgroundWork.h"

class QLabel;

struct TItemProperties {
    QString Name, Type, Location, Modified, Permissions, LinkTarget, Error;
    qint64 Bytes = 0;
    qint64 Files = 0;    // inside folders
    qint64 Folders = 0;  // inside folders
    bool HasFolder = false;
    bool Counting = true;
};

class TPropertiesDialog : public QDialog {
    Q_OBJECT
public:
    TPropertiesDialog(const QList<QByteArray>& paths, QWidget* parent);
    ~TPropertiesDialog() override;
    // The figures last shown; for tests.
    const TItemProperties& Shown() const { return Current; }
    static constexpr int UpdateEveryMs = 250;  // count updates while a large folder is counted

Q_SIGNALS:
    void CountingFinished();

private:
    void Show(const TItemProperties& p);
    TWorkSlot Counting;  // the gather and count of the items; stopped with the window
    TItemProperties Current;
    QLabel *Name, *Type, *Location, *Size, *Modified, *Permissions, *LinkTarget;
};

// Opens a non-modal Properties window for the items.
TPropertiesDialog* ShowProperties(const QList<QByteArray>& paths, QWidget* parent);
