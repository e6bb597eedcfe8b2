#pragma once
// The shared system image lists: icons by MIME type and kind, named by index. The shell items
// and the MIME table name their icons; this is where a name becomes a picture.
#include <QString>

#include "shell/items/ShellTypes.h"
#include "toolkit/ImageList.h"

class TNamespace;

class TSystemImageList : public TCustomImageList {
public:
    QIcon Icon(int index) const override;
    int Count() const override;
    // The index of an icon of the theme, added on first use.
    int IndexOfThemeIcon(const QString& name) const;
};

TSystemImageList* SmallSysImages();
TSystemImageList* LargeSysImages();
int DefaultSystemImageIndex(TDefaultFolderIcon icon);
// The image index of a MIME type's icon (MimeTable index): the type's own icon, else its generic
// one, else a plain file; one theme look-up per type. GUI thread only.
int MimeImageIndex(quint32 mime);
// The image index and icon of a shell item: by its kind, else by its MIME type.
int ImageIndexOf(const TNamespace& item);
QIcon IconOf(const TNamespace& item);
// Makes sure icon themes are found under offscreen and bare X sessions; call once at start.
void InitializeIconTheme();

// Texts of the New submenu's fixed entries.
extern const QString S_FOLDER;
extern const QString S_SHORTCUT;
