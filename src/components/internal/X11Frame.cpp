#include "components/internal/X11Frame.h"

#include <xcb/xcb.h>

#include <QGuiApplication>
#include <QWindow>

#include <cstdint>
#include <cstdlib>
#include <cstring>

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

namespace {

// The atom of Name on Connection, or XCB_ATOM_NONE if the server gave none.
xcb_atom_t InternAtom(xcb_connection_t* Connection, const char* Name) {
    xcb_intern_atom_reply_t* Reply = xcb_intern_atom_reply(
        Connection,
        xcb_intern_atom(Connection, 0, static_cast<std::uint16_t>(std::strlen(Name)), Name),
        nullptr);
    if (Reply == nullptr) {
        return XCB_ATOM_NONE;
    }
    const xcb_atom_t Atom = Reply->atom;
    std::free(Reply);
    return Atom;
}

}  // namespace

void SetEmptyTitle(QWindow* Window) {
    auto* X11 = qGuiApp != nullptr ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>()
                                   : nullptr;
    if (Window == nullptr || X11 == nullptr || X11->connection() == nullptr) {
        return;
    }
    xcb_connection_t* Connection = X11->connection();
    const xcb_atom_t NetName = InternAtom(Connection, "_NET_WM_NAME");
    const xcb_atom_t Utf8 = InternAtom(Connection, "UTF8_STRING");
    const auto Id = static_cast<xcb_window_t>(Window->winId());
    xcb_change_property(Connection, XCB_PROP_MODE_REPLACE, Id, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                        0, nullptr);
    if (NetName != XCB_ATOM_NONE && Utf8 != XCB_ATOM_NONE) {
        xcb_change_property(Connection, XCB_PROP_MODE_REPLACE, Id, NetName, Utf8, 8, 0, nullptr);
    }
    xcb_flush(Connection);
}
