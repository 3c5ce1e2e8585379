#pragma once

// Inside the component layer only: the few X11 calls the layer makes on Qt's own connection.

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>
#include <string_view>

// Qt's connection to the X server; none off X11 (offscreen, Wayland).
xcb_connection_t* X11Connection();

// An xcb reply, freed when it goes.
struct FreeX11Reply {
    void operator()(void* Reply) const { std::free(Reply); }
};
template <class T>
using X11Reply = std::unique_ptr<T, FreeX11Reply>;

// The atom named Name on Connection, or XCB_ATOM_NONE if the server gave none.
xcb_atom_t InternAtom(xcb_connection_t* Connection, std::string_view Name);
