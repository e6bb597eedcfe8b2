#pragma once
// The first pane's incremental-search comparison: the typed text against the start of an item's
// name, ignoring case. 0 means the item matches.
#include <QString>

int IncrementalSearchResult(const QString& searchText, QString name);
