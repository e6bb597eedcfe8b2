#pragma once
// The desktop's bookmarks, as GTK file choosers and file managers keep them
// ("gtk-3.0/bookmarks" in the user's configuration folder): local folders and places on other
// machines, each with the label the user gave it, if any.
#include <QList>
#include <QString>

struct TDesktopBookmark {
    QString ParsingName;  // a path (decoded as names are) or a remote place's URI
    QString Label;        // empty: none given
};

// In the file's order; lines that name no place a pane opens are left out. Reads a small local
// file.
QList<TDesktopBookmark> DesktopBookmarks();
