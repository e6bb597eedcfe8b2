#pragma once
// Menu items with the behaviours the program relies on: AutoCheck, radio groups per parent,
// check marks that persist between popups, image indexes into an image list, and a popup menu
// that records its popup point before its OnPopup handler runs.
#include <QAction>
#include <QKeySequence>
#include <QMenu>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <functional>
#include <vector>

class TCustomImageList;
class TPopupMenu;

class TMenuItem : public QObject {
    Q_OBJECT
public:
    // owner: the QObject that destroys the item; the item is placed in a submenu with Add.
    TMenuItem(QObject* owner, const QString& name = QString(), const QString& caption = QString());
    ~TMenuItem() override;

    QString Caption() const { return CaptionText; }
    void SetCaption(const QString& caption) { CaptionText = caption; }
    bool IsSeparator() const { return CaptionText == QLatin1String("-"); }

    bool Checked() const { return IsChecked; }
    // Setting a radio item's mark clears the marks of the other radio items of its group under
    // the same parent.
    void SetChecked(bool value);

    bool AutoCheck = false;
    bool RadioItem = false;
    int GroupIndex = 0;
    int ImageIndex = -1;
    bool Enabled = true;
    QObject* Action = nullptr;  // a shared action; the program never assigns one
    // The key that does the same where the menu was opened, shown on the right of the caption.
    QKeySequence ShortCut;
    std::function<void(QObject*)> OnClick;

    TMenuItem* Parent() const { return ParentItem; }
    int Count() const { return int(Children.size()); }
    TMenuItem* Items(int index) const { return Children.at(std::size_t(index)); }
    int IndexOf(const TMenuItem* item) const;
    void Add(TMenuItem* item);
    void Remove(TMenuItem* item);
    // Removes and destroys every child.
    void Clear();

    // As choosing the item: AutoCheck toggles the mark, then OnClick runs in the guard.
    virtual void Click();

    // The Qt action shown for this item in the popup last built (null when not shown).
    QAction* ShownAction() const { return Shown; }

private:
    friend class TPopupMenu;
    QString CaptionText;
    bool IsChecked = false;
    TMenuItem* ParentItem = nullptr;
    std::vector<TMenuItem*> Children;
    QPointer<QAction> Shown;
};

// Shows keys on the right of a menu entry without binding them anywhere but in that menu.
void SetShortcutHint(QAction* action, const QKeySequence& keys);

class TPopupMenu : public QObject {
    Q_OBJECT
public:
    TPopupMenu(QObject* owner, const QString& name);
    ~TPopupMenu() override;

    TMenuItem* Items() const { return Root; }
    const TCustomImageList* Images = nullptr;
    std::function<void(QObject*)> OnPopup;

    // The screen point of the last popup, recorded before OnPopup runs.
    QPoint PopupPoint() const { return Point; }

    // Records the point, runs OnPopup in the guard, then shows the menu at the point (unless
    // OnPopup failed). Returns at once; the menu is shown non-modally.
    void Popup(int x, int y);
    // The menu last shown, while it is open.
    QMenu* ShownMenu() const { return Menu; }
    void CloseMenu();

private:
    void Build(QMenu* menu, TMenuItem* parent);
    TMenuItem* Root;
    QPoint Point;
    QPointer<QMenu> Menu;
};
