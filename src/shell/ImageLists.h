#pragma once
// The shared system image lists: icons by MIME type and kind, named by index.
#include <QString>

#include "shell/ShellTypes.h"
#include "toolkit/ImageList.h"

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
// Makes sure icon themes are found under offscreen and bare X sessions; call once at start.
void InitializeIconTheme();

// Texts of the New submenu's fixed entries.
extern const QString S_FOLDER;
extern const QString S_SHORTCUT;
