/*
 * Borrows Qt's own xcb connection and looks atoms up on it, one blocking round trip for each call.
 */
#include "components/internal/X11.h"

#include <QGuiApplication>

#include <cstdint>

xcb_connection_t* X11Connection() {
    auto* X11 = qGuiApp != nullptr ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>()
                                   : nullptr;
    return X11 != nullptr ? X11->connection() : nullptr;
}

xcb_atom_t InternAtom(xcb_connection_t* Connection, std::string_view Name) {
    // The 0 lets the server create an unknown name; a failed request gives a null reply.
    const X11Reply<xcb_intern_atom_reply_t> Atom(xcb_intern_atom_reply(
        Connection,
        xcb_intern_atom(Connection, 0, static_cast<std::uint16_t>(Name.size()), Name.data()),
        nullptr));
    return Atom != nullptr ? Atom->atom : xcb_atom_t{XCB_ATOM_NONE};
}
