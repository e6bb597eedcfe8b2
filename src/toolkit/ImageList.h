#pragma once
// An image list: icons named by index, shared by menus and views.
#include <QIcon>

class TCustomImageList {
public:
    virtual ~TCustomImageList() = default;
    virtual QIcon Icon(int index) const = 0;
    virtual int Count() const = 0;
};
