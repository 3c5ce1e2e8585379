#include "components/internal/X11Frame.h"

#include <xcb/xcb.h>

#include <QGuiApplication>
#include <QWindow>

#include <cstdint>
#include <cstdlib>

void SetDialogFrameHints(QWindow* Window) {
    auto* X11 = qGuiApp != nullptr ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>()
                                   : nullptr;
    if (Window == nullptr || X11 == nullptr || X11->connection() == nullptr) {
        return;
    }
    xcb_connection_t* Connection = X11->connection();
    static constexpr char Name[] = "_MOTIF_WM_HINTS";
    xcb_intern_atom_reply_t* Atom = xcb_intern_atom_reply(
        Connection, xcb_intern_atom(Connection, 0, sizeof Name - 1, Name), nullptr);
    if (Atom == nullptr) {
        return;
    }
    // flags, functions, decorations, input mode, status: five 32-bit values.
    const std::uint32_t Hints[5] = {
        MotifHints::Functions | MotifHints::Decorations,
        MotifHints::FunctionMove | MotifHints::FunctionClose,
        MotifHints::DecorationBorder | MotifHints::DecorationTitle,
        0,
        0,
    };
    xcb_change_property(Connection, XCB_PROP_MODE_REPLACE,
                        static_cast<xcb_window_t>(Window->winId()), Atom->atom, Atom->atom, 32, 5,
                        Hints);
    xcb_flush(Connection);
    std::free(Atom);
}
