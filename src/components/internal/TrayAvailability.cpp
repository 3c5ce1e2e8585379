#include "components/internal/TrayAvailability.h"

#include <xcb/xcb.h>

#include <QSystemTrayIcon>
#include <QWidget>
#include <QWindow>

#include "components/internal/TrayHostRequests.h"
#include "components/internal/X11.h"

namespace {

TrayGeometryCheck GeometryOverride = nullptr;
TrayIconHostedCheck HostedOverride = nullptr;

// Whether Qt's window of the icon sits in a tray host's window on the screen. Off X11 (the
// tests' offscreen platform) Qt's own idea of it is all there is.
bool Embedded(const QWidget* IconWindow) {
    xcb_connection_t* Connection = X11Connection();
    if (Connection == nullptr || IconWindow->windowHandle() == nullptr ||
        IconWindow->windowHandle()->handle() == nullptr) {
        return IconWindow->isVisible();
    }
    const auto Native = static_cast<xcb_window_t>(IconWindow->winId());
    const X11Reply<xcb_query_tree_reply_t> Tree(
        xcb_query_tree_reply(Connection, xcb_query_tree(Connection, Native), nullptr));
    const X11Reply<xcb_get_window_attributes_reply_t> Attributes(xcb_get_window_attributes_reply(
        Connection, xcb_get_window_attributes(Connection, Native), nullptr));
    // A tray host takes the window into a window of its own and maps it there; one that only
    // owns the selection leaves it a child of the root window, unmapped.
    return Tree != nullptr && Attributes != nullptr && Tree->parent != Tree->root &&
           Attributes->map_state == XCB_MAP_STATE_VIEWABLE;
}

}  // namespace

bool IconHosted(const QWidget* IconWindow) {
    if (HostedOverride != nullptr) {
        return HostedOverride();
    }
    return IconWindow != nullptr ? Embedded(IconWindow) : ItemRead();
}

QRect TrayIconGeometry(const QSystemTrayIcon* Tray) {
    if (GeometryOverride != nullptr) {
        return GeometryOverride();
    }
    return Tray != nullptr ? Tray->geometry() : QRect();
}

void SetTrayGeometryCheck(TrayGeometryCheck Check) {
    GeometryOverride = Check;
}

void SetIconHostedCheck(TrayIconHostedCheck Check) {
    HostedOverride = Check;
}
