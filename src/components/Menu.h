#pragma once

#include <memory>
#include <string>
#include <vector>

#include "components/Component.h"

class QWidget;
class TMenu;

// One entry of a menu. Its caption is Windows-1254 like every caption; '&' marks the
// mnemonic, and the caption "-" draws a separator line instead of an entry. Choosing the
// entry, or calling Click, runs OnClick through the dispatch point.
class TMenuItem : public TComponent {
public:
    explicit TMenuItem(TComponent* Owner);
    ~TMenuItem() override;

    const std::string& Caption() const { return ItemCaption; }
    void SetCaption(std::string Caption);
    // Whether the item is a separator line (its caption is "-").
    bool IsLine() const;

    // The menu the item stands in (nullptr: none yet, or that menu is gone).
    TMenu* Menu() const { return ParentMenu; }

    void Click();

    TNotifyEvent OnClick;

protected:
    void NameChanged() override;

private:
    friend class TMenu;

    struct Private;
    std::unique_ptr<Private> Data;
    std::string ItemCaption;
    TMenu* ParentMenu = nullptr;
};

// A list of menu items, shown top to bottom in a pop-up menu or left to right in a menu
// bar. The menu does not own its items; their owner does (the form).
class TMenu : public TComponent {
public:
    ~TMenu() override;

    int Count() const { return static_cast<int>(MenuItems.size()); }
    TMenuItem* Items(int Index) const { return MenuItems.at(static_cast<std::size_t>(Index)); }
    // Appends Item at the end, taking it out of any menu it stood in before.
    void Add(TMenuItem* Item);

protected:
    // Takes ownership of Widget (a QMenu or a QMenuBar).
    TMenu(TComponent* Owner, QWidget* Widget);
    // The Qt widget that shows the items, for the menu's own code; the rest of the layer and
    // its tests reach it through internal/Widgets.h.
    QWidget* Widget() const;
    void NameChanged() override;

private:
    friend class TMenuItem;
    friend struct TLayerWidgets;
    void Remove(TMenuItem* Item) noexcept;

    struct Private;
    std::unique_ptr<Private> Data;
    std::vector<TMenuItem*> MenuItems;
};

// A menu that opens at a point of the screen: a control's right-click menu, a tray icon's
// menu. One pop-up menu can serve several of them.
class TPopupMenu : public TMenu {
public:
    explicit TPopupMenu(TComponent* Owner);

    // Opens the menu with its top-left corner at (X, Y) in screen pixels; where it would
    // not fit on the screen, it opens to the left of and/or above the point instead, never
    // over it. Returns at once; a chosen item's OnClick runs from the event loop.
    void Popup(int X, int Y);
};

// A form's menu bar: the items side by side in one row, none with a submenu. It shows in
// the form it is given to (TForm::SetMenu), above the client area and in the form's font.
class TMainMenu : public TMenu {
public:
    explicit TMainMenu(TComponent* Owner);

    // Room at each side of an entry's caption, in pixels: little, so that the bar of the
    // 201-pixel window holds its three entries in one row.
    static constexpr int ItemPadding = 3;
    // Room above and below an entry's caption, in pixels.
    static constexpr int ItemVerticalPadding = 3;
};
