/*
 * Keeps one process-wide table of icons that grows as names are asked for, so an index, once
 * handed out, keeps meaning the same icon. Every TSystemImageList reads and appends to that shared
 * table, and the small and large lists are the same object, so their indexes agree. An icon comes
 * from the current icon theme, or else from Qt's generic folder or file icon. InitializeIconTheme
 * sets the search paths and theme that QIcon::fromTheme then uses.
 */
#include "ImageLists.h"

#include <QApplication>
#include <QFileIconProvider>
#include <QHash>
#include <QStyle>
#include <vector>

const QString S_FOLDER = QStringLiteral("Folder");
const QString S_SHORTCUT = QStringLiteral("Shortcut");

namespace {
// Names and Icons are parallel vectors; ByName maps a name to its position in both.
struct TIconTable {
    std::vector<QString> Names;
    std::vector<QIcon> Icons;
    QHash<QString, int> ByName;
};
// A function-local static, so the table is built on first use and shared by every caller.
TIconTable& Table() {
    static TIconTable table;
    return table;
}
}  // namespace

void InitializeIconTheme() {
    QStringList paths = QIcon::themeSearchPaths();
    if (!paths.contains(QStringLiteral("/usr/share/icons")))
        paths << QStringLiteral("/usr/share/icons");
    QIcon::setThemeSearchPaths(paths);
    QIcon::setFallbackThemeName(QStringLiteral("Adwaita"));
    // An empty theme name or hicolor is replaced by Adwaita, which the fallback above also names.
    if (QIcon::themeName().isEmpty() || QIcon::themeName() == QLatin1String("hicolor"))
        QIcon::setThemeName(QStringLiteral("Adwaita"));
}

// A name seen before answers its stored index; a new name is resolved and appended, taking the
// next index. For example, asking for "folder", then "text-x-generic", then "folder" again answers
// 0, 1, 0. A name whose theme lookup failed still gets its own index, holding the fallback icon.
int TSystemImageList::IndexOfThemeIcon(const QString& name) const {
    TIconTable& t = Table();
    auto it = t.ByName.constFind(name);
    if (it != t.ByName.constEnd()) return *it;
    QIcon icon = QIcon::fromTheme(name);
    if (icon.isNull()) {
        QFileIconProvider provider;
        // The fallback depends only on the name's text: "folder-open" or "folder-documents" get
        // the folder icon, and any other name gets the file icon.
        icon = name.contains(QLatin1String("folder")) ? provider.icon(QFileIconProvider::Folder)
                                                      : provider.icon(QFileIconProvider::File);
    }
    const int index = int(t.Icons.size());
    t.Icons.push_back(icon);
    t.Names.push_back(name);
    t.ByName.insert(name, index);
    return index;
}

QIcon TSystemImageList::Icon(int index) const {
    const TIconTable& t = Table();
    // A negative or too-large index answers a null icon instead of failing.
    if (index < 0 || std::size_t(index) >= t.Icons.size()) return QIcon();
    return t.Icons[std::size_t(index)];
}

int TSystemImageList::Count() const { return int(Table().Icons.size()); }

TSystemImageList* SmallSysImages() {
    static TSystemImageList list;
    return &list;
}

// Both lists are one object, so an index from either shows the same icon.
TSystemImageList* LargeSysImages() { return SmallSysImages(); }

// diUnknownFile, and any value the switch does not name, fall through to the generic text icon.
int DefaultSystemImageIndex(TDefaultFolderIcon icon) {
    switch (icon) {
        case diNormalFolder: return SmallSysImages()->IndexOfThemeIcon(QStringLiteral("folder"));
        case diOpenFolder: return SmallSysImages()->IndexOfThemeIcon(QStringLiteral("folder-open"));
        case diLink: return SmallSysImages()->IndexOfThemeIcon(QStringLiteral("emblem-symbolic-link"));
        case diMyDocuments:
            return SmallSysImages()->IndexOfThemeIcon(QStringLiteral("folder-documents"));
        case diUnknownFile: break;
    }
    return SmallSysImages()->IndexOfThemeIcon(QStringLiteral("text-x-generic"));
}
