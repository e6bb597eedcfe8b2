/*
 * Turns icon names into lasting integer indexes held in one process-wide table, so that lists and
 * views can name a picture by its index. Each name is looked up in the icon theme only once, and a
 * name the theme lacks falls back to the platform's folder or file icon. The small and large lists
 * are one and the same list. MIME types map to theme icon names through a per-type cache, and a
 * shell item uses its own icon name before its MIME type. Entries are only ever added, so an index
 * once handed out keeps naming the same icon.
 */
#include "ImageLists.h"

#include <QApplication>
#include <QFileIconProvider>
#include <QHash>
#include <QStyle>
#include <vector>

#include "shell/items/MimeTable.h"
#include "shell/items/Namespace.h"

const QString S_FOLDER = QStringLiteral("Folder");
const QString S_SHORTCUT = QStringLiteral("Shortcut");

namespace {
// Names and Icons share positions, and ByName maps a name to its position; nothing is ever
// removed.
struct TIconTable {
    std::vector<QString> Names;
    std::vector<QIcon> Icons;
    QHash<QString, int> ByName;
};
TIconTable& Table() {
    static TIconTable table;
    return table;
}
}  // namespace

// Appends /usr/share/icons if it is missing, and uses Adwaita as the fallback theme, and as the
// theme itself when none is set or only hicolor is.
void InitializeIconTheme() {
    QStringList paths = QIcon::themeSearchPaths();
    if (!paths.contains(QStringLiteral("/usr/share/icons")))
        paths << QStringLiteral("/usr/share/icons");
    QIcon::setThemeSearchPaths(paths);
    QIcon::setFallbackThemeName(QStringLiteral("Adwaita"));
    if (QIcon::themeName().isEmpty() || QIcon::themeName() == QLatin1String("hicolor"))
        QIcon::setThemeName(QStringLiteral("Adwaita"));
}

int TSystemImageList::IndexOfThemeIcon(const QString& name) const {
    TIconTable& t = Table();
    auto it = t.ByName.constFind(name);
    if (it != t.ByName.constEnd())
        return *it;
    // A name the theme lacks still gets its own entry holding the fallback icon, so a later call
    // returns the cached index without asking the theme again.
    QIcon icon = QIcon::fromTheme(name);
    if (icon.isNull()) {
        QFileIconProvider provider;
        icon = name.contains(QLatin1String("folder")) ? provider.icon(QFileIconProvider::Folder)
                                                      : provider.icon(QFileIconProvider::File);
    }
    // The new index is the size before the push: the third new name gets index 2.
    const int index = int(t.Icons.size());
    t.Icons.push_back(icon);
    t.Names.push_back(name);
    t.ByName.insert(name, index);
    return index;
}

QIcon TSystemImageList::Icon(int index) const {
    const TIconTable& t = Table();
    // An index outside the table gives a null icon.
    if (index < 0 || std::size_t(index) >= t.Icons.size())
        return QIcon();
    return t.Icons[std::size_t(index)];
}

int TSystemImageList::Count() const {
    return int(Table().Icons.size());
}

TSystemImageList* SmallSysImages() {
    static TSystemImageList list;
    return &list;
}

TSystemImageList* LargeSysImages() {
    // Large and small share one list and one table.
    return SmallSysImages();
}

int DefaultSystemImageIndex(TDefaultFolderIcon icon) {
    switch (icon) {
        case diNormalFolder:
            return SmallSysImages()->IndexOfThemeIcon(QStringLiteral("folder"));
        case diOpenFolder:
            return SmallSysImages()->IndexOfThemeIcon(QStringLiteral("folder-open"));
        case diLink:
            return SmallSysImages()->IndexOfThemeIcon(QStringLiteral("emblem-symbolic-link"));
        case diMyDocuments:
            return SmallSysImages()->IndexOfThemeIcon(QStringLiteral("folder-documents"));
        case diUnknownFile:
            break;
    }
    return SmallSysImages()->IndexOfThemeIcon(QStringLiteral("text-x-generic"));
}

int MimeImageIndex(quint32 mime) {
    // GUI thread only, like the image list itself; -1 until looked up.
    static std::vector<int> images;
    // A number past the table is treated as Unknown, so the cache never grows beyond the table's
    // count.
    if (mime >= MimeTable::Count())
        mime = MimeTable::Unknown;
    // Grows with -1 (not looked up) entries: mime 5 on an empty cache makes 6 entries.
    if (images.size() <= mime)
        images.resize(std::size_t(mime) + 1, -1);
    if (images[mime] >= 0)
        return images[mime];
    const TMimeInfo info = MimeTable::Info(mime);
    QString name;
    // A directory always takes the theme's folder icon, whatever the table names for it.
    if (mime == MimeTable::Directory)
        name = QStringLiteral("folder");
    else if (!info.IconName.isEmpty() && QIcon::hasThemeIcon(info.IconName))
        name = info.IconName;
    else if (!info.GenericIcon.isEmpty() && QIcon::hasThemeIcon(info.GenericIcon))
        name = info.GenericIcon;
    else
        name = QStringLiteral("text-x-generic");
    const int image = SmallSysImages()->IndexOfThemeIcon(name);
    images[mime] = image;
    return image;
}

int ImageIndexOf(const TNamespace& item) {
    const QString name = item.IconName();
    if (!name.isEmpty())
        return SmallSysImages()->IndexOfThemeIcon(name);
    return MimeImageIndex(item.Mime());
}

QIcon IconOf(const TNamespace& item) {
    return SmallSysImages()->Icon(ImageIndexOf(item));
}
