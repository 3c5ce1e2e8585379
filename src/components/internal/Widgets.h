#pragma once

// Inside the component layer only, and its tests: the Qt widget behind a control or a menu.
// The public headers keep it to the component's own code, so that the program's units never
// reach Qt. Defined beside the components (Control.cpp, Menu.cpp).

class QWidget;
class TControl;
class TMenu;

struct TLayerWidgets {
    static QWidget* Widget(const TControl& Control);
    static QWidget* ClientWidget(const TControl& Control);
    static QWidget* Widget(const TMenu& Menu);
};

// The control's widget; the one that holds its child controls (a form's client area); the
// menu's QMenu or QMenuBar.
inline QWidget* WidgetOf(const TControl& Control) {
    return TLayerWidgets::Widget(Control);
}
inline QWidget* ClientWidgetOf(const TControl& Control) {
    return TLayerWidgets::ClientWidget(Control);
}
inline QWidget* WidgetOf(const TMenu& Menu) {
    return TLayerWidgets::Widget(Menu);
}
