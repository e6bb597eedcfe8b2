#pragma once
// The columns a folder shows: "Name" first, then those of its kind (a folder on disk, Computer,
// the trash), each with the field it sorts by; and how a column writes sizes and dates.
#include <QDateTime>
#include <QString>
#include <vector>

#include "shell/listing/FolderSort.h"

class TNamespace;

struct TFolderColumn {
    const char* Caption;
    TSortField Field;
};

// The columns of a folder, in their order.
std::vector<TFolderColumn> FolderColumnsOf(const TNamespace& folder);
// A size as a column shows it; empty for a negative size (none known).
QString ColumnSizeText(qint64 size);
// A date as a column shows it, compact and the same width in every row; empty when invalid.
QString ColumnDateText(const QDateTime& time);
