/*
 * Reads and writes a window's X11 properties and place directly over Qt's connection, beside what
 * Qt itself does. A request for the frame's size goes out as a message to the root window, and the
 * answer comes back as a property on the window, which is either polled for with a deadline or
 * noticed by a native event filter. The functions share one cache of interned atoms. The two that
 * write a dialog's hints and an empty title create the X window if need be; the others work only
 * on one that exists and otherwise report nothing.
 */
#include "components/internal/X11Frame.h"

#include <xcb/xcb.h>

#include <QByteArray>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QMetaObject>
#include <QWindow>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string_view>
#include <thread>
#include <utility>

#include "components/internal/X11.h"

namespace {

constexpr char ExtentsName[] = "_NET_FRAME_EXTENTS";

// The atoms the frame's calls name, interned once for the connection: each intern is a round
// trip, and the look at the answer before the first map is to be one round trip alone.
struct FrameAtoms {
    // The connection the atoms below were interned on, and so the cache's key; null until the
    // first fill.
    xcb_connection_t* Connection = nullptr;
    xcb_atom_t Extents = XCB_ATOM_NONE;
    xcb_atom_t Request = XCB_ATOM_NONE;
    xcb_atom_t Supported = XCB_ATOM_NONE;
    xcb_atom_t MotifHints = XCB_ATOM_NONE;
};

// Returns a reference to one static cache, refilled when the connection differs from the cached
// one. Callers rule out a null connection first: before the first fill it would match the empty
// cache and give back XCB_ATOM_NONE for each atom.
const FrameAtoms& AtomsOf(xcb_connection_t* Connection) {
    static FrameAtoms Atoms;
    if (Atoms.Connection == Connection) {
        return Atoms;
    }
    // All asked for before any answer is read: one round trip.
    static constexpr std::string_view Names[] = {ExtentsName, "_NET_REQUEST_FRAME_EXTENTS",
                                                 "_NET_SUPPORTED", "_MOTIF_WM_HINTS"};
    xcb_intern_atom_cookie_t Cookies[std::size(Names)];
    for (std::size_t Index = 0; Index < std::size(Names); ++Index) {
        // The 0 asks the server to create a name it does not know yet, so an atom is valid even if
        // no window manager has used the name so far.
        Cookies[Index] = xcb_intern_atom(
            Connection, 0, static_cast<std::uint16_t>(Names[Index].size()), Names[Index].data());
    }
    // Paired with Names by index: a name added there needs its field at the same place here.
    xcb_atom_t* Fields[] = {&Atoms.Extents, &Atoms.Request, &Atoms.Supported, &Atoms.MotifHints};
    for (std::size_t Index = 0; Index < std::size(Names); ++Index) {
        // A failed reply leaves XCB_ATOM_NONE, which stays cached for this connection; the callers
        // take it as the feature not being there.
        const X11Reply<xcb_intern_atom_reply_t> Atom(
            xcb_intern_atom_reply(Connection, Cookies[Index], nullptr));
        *Fields[Index] = Atom != nullptr ? Atom->atom : xcb_atom_t{XCB_ATOM_NONE};
    }
    Atoms.Connection = Connection;
    return Atoms;
}

// The X window of Window, if it has one already (winId() would make one).
std::optional<xcb_window_t> NativeWindow(QWindow* Window) {
    // handle() is null until Qt has created the platform window, so the test keeps a mere query
    // from creating one.
    if (Window == nullptr || Window->handle() == nullptr) {
        return std::nullopt;
    }
    return static_cast<xcb_window_t>(Window->winId());
}

}  // namespace

// Unlike the queries below, this calls winId() without looking for a handle first, so the X window
// is created here if needed and carries the hints before it is mapped.
void SetDialogFrameHints(QWindow* Window) {
    xcb_connection_t* Connection = X11Connection();
    if (Window == nullptr || Connection == nullptr) {
        return;
    }
    const xcb_atom_t Atom = AtomsOf(Connection).MotifHints;
    if (Atom == XCB_ATOM_NONE) {
        return;
    }
    // flags, functions, decorations, input mode, status: five 32-bit values.
    const std::uint32_t Hints[5] = {
        MotifHints::Functions | MotifHints::Decorations,
        MotifHints::FunctionMove | MotifHints::FunctionMinimize | MotifHints::FunctionClose,
        MotifHints::DecorationBorder | MotifHints::DecorationTitle,
        0,
        0,
    };
    // The atom serves as both the property's name and its type. Replacing the whole property drops
    // whatever hints Qt wrote before.
    xcb_change_property(Connection, XCB_PROP_MODE_REPLACE,
                        static_cast<xcb_window_t>(Window->winId()), Atom, Atom, 32, 5, Hints);
    xcb_flush(Connection);
}

std::optional<QMargins> FrameExtents(QWindow* Window) {
    xcb_connection_t* Connection = X11Connection();
    const std::optional<xcb_window_t> Native = NativeWindow(Window);
    if (!Native || Connection == nullptr) {
        return std::nullopt;
    }
    const xcb_atom_t Atom = AtomsOf(Connection).Extents;
    if (Atom == XCB_ATOM_NONE) {
        return std::nullopt;
    }
    // The length asked for counts 32-bit units, so 4 means four values, while the reply's length
    // below counts bytes: 4 * 4 = 16.
    const X11Reply<xcb_get_property_reply_t> Property(xcb_get_property_reply(
        Connection, xcb_get_property(Connection, 0, *Native, Atom, XCB_ATOM_CARDINAL, 0, 4),
        nullptr));
    // A property that is not set comes back with format 0, so this also covers a window whose
    // frame has not been announced.
    if (Property == nullptr || Property->format != 32 ||
        xcb_get_property_value_length(Property.get()) != 4 * 4) {
        return std::nullopt;
    }
    // left, right, top, bottom
    const auto* Value = static_cast<const std::uint32_t*>(xcb_get_property_value(Property.get()));
    // QMargins takes left, top, right, bottom, hence the swapped middle indices: announced values
    // 1, 2, 30, 4 become left 1, top 30, right 2, bottom 4.
    return QMargins(static_cast<int>(Value[0]), static_cast<int>(Value[2]),
                    static_cast<int>(Value[1]), static_cast<int>(Value[3]));
}

namespace {

// How often the answer is looked at while it is waited for.
constexpr auto FrameExtentsPoll = std::chrono::milliseconds(1);

xcb_window_t RootWindow(xcb_connection_t* Connection) {
    return xcb_setup_roots_iterator(xcb_get_setup(Connection)).data->root;
}

// Whether the window manager lists Atom in _NET_SUPPORTED.
bool WindowManagerSupports(xcb_connection_t* Connection, xcb_atom_t Atom) {
    const xcb_atom_t Supported = AtomsOf(Connection).Supported;
    if (Supported == XCB_ATOM_NONE || Atom == XCB_ATOM_NONE) {
        return false;
    }
    // Counted in 32-bit units, one per atom. An atom listed beyond the first 4096 would not be
    // found and would count as unsupported.
    constexpr std::uint32_t MostAtoms = 4096;
    const X11Reply<xcb_get_property_reply_t> Property(
        xcb_get_property_reply(Connection,
                               xcb_get_property(Connection, 0, RootWindow(Connection), Supported,
                                                XCB_ATOM_ATOM, 0, MostAtoms),
                               nullptr));
    if (Property == nullptr || Property->format != 32) {
        return false;
    }
    const auto* Atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(Property.get()));
    // The reply's length is in bytes: 240 bytes are 60 atoms.
    const int Count =
        xcb_get_property_value_length(Property.get()) / static_cast<int>(sizeof(xcb_atom_t));
    return std::find(Atoms, Atoms + Count, Atom) != Atoms + Count;
}

}  // namespace

// True means only that the request was sent. The check for support costs a round trip, and without
// it a caller would wait out its whole deadline under a window manager that never answers.
bool RequestFrameExtents(QWindow* Window) {
    xcb_connection_t* Connection = X11Connection();
    const std::optional<xcb_window_t> Native = NativeWindow(Window);
    if (!Native || Connection == nullptr) {
        return false;
    }
    const FrameAtoms& Atoms = AtomsOf(Connection);
    if (!WindowManagerSupports(Connection, Atoms.Request)) {
        return false;
    }
    // The server handles the two in order: an announcement seen after them is the answer.
    xcb_delete_property(Connection, *Native, Atoms.Extents);
    // Zeroed, so the data fields go out as 0: the request's whole content is its type and the
    // window it names.
    xcb_client_message_event_t Message = {};
    Message.response_type = XCB_CLIENT_MESSAGE;
    Message.format = 32;
    Message.window = *Native;
    Message.type = Atoms.Request;
    // Sent to the root window with the substructure masks, because that is where a window manager
    // listens for clients' messages.
    xcb_send_event(Connection, 0, RootWindow(Connection),
                   XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                   reinterpret_cast<const char*>(&Message));
    // Nothing here waits for a reply, so without the flush the request could sit in xcb's buffer
    // while the caller already counts down its time.
    xcb_flush(Connection);
    return true;
}

// Blocks the calling thread and runs no event loop meanwhile. It looks before it checks the time,
// so a GiveUp already past still gets one look.
std::optional<QMargins> AnsweredFrameExtents(QWindow* Window,
                                             std::chrono::steady_clock::time_point GiveUp) {
    // The answer is a property on the window; each look at it is a round trip.
    while (true) {
        if (std::optional<QMargins> Extents = FrameExtents(Window)) {
            return Extents;
        }
        if (X11Connection() == nullptr || std::chrono::steady_clock::now() >= GiveUp) {
            return std::nullopt;
        }
        std::this_thread::sleep_for(FrameExtentsPoll);
    }
}

std::optional<QMargins> AskFrameExtents(QWindow* Window) {
    // Taken before the request, so the round trips made while asking count against the limit too.
    const auto GiveUp = std::chrono::steady_clock::now() + FrameExtentsAnswer;
    if (!RequestFrameExtents(Window)) {
        return std::nullopt;
    }
    return AnsweredFrameExtents(Window, GiveUp);
}

std::optional<QPoint> ClientOrigin(QWindow* Window) {
    xcb_connection_t* Connection = X11Connection();
    const std::optional<xcb_window_t> Native = NativeWindow(Window);
    if (!Native || Connection == nullptr) {
        return std::nullopt;
    }
    const xcb_screen_t* Screen = xcb_setup_roots_iterator(xcb_get_setup(Connection)).data;
    // Translates the client area's own corner (0, 0) into root coordinates, which gives the right
    // place however many frame windows lie between the two.
    const X11Reply<xcb_translate_coordinates_reply_t> Origin(xcb_translate_coordinates_reply(
        Connection, xcb_translate_coordinates(Connection, *Native, Screen->root, 0, 0), nullptr));
    if (Origin == nullptr) {
        return std::nullopt;
    }
    return QPoint(Origin->dst_x, Origin->dst_y);
}

void MoveClientOrigin(QWindow* Window, QPoint Origin) {
    xcb_connection_t* Connection = X11Connection();
    const std::optional<xcb_window_t> Native = NativeWindow(Window);
    if (!Native || Connection == nullptr) {
        return;
    }
    // The window manager reads the request as the client area's place on the screen.
    const std::uint32_t Values[2] = {static_cast<std::uint32_t>(Origin.x()),
                                     static_cast<std::uint32_t>(Origin.y())};
    // The values must stand in the order of the mask's bits, x before y. A negative coordinate
    // survives the unsigned cast: -5 goes out as 4294967291 and is read as -5 again.
    xcb_configure_window(Connection, *Native, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, Values);
    xcb_flush(Connection);
}

void MapMinimisedNext(QWindow* Window) {
    xcb_connection_t* Connection = X11Connection();
    const std::optional<xcb_window_t> Native = NativeWindow(Window);
    if (!Native || Connection == nullptr) {
        return;
    }
    // WM_HINTS: flags, input, initial state, icon pixmap, icon window, icon x and y, icon
    // mask, window group. The other fields are kept as Qt wrote them.
    constexpr std::uint32_t HintsLength = 9;
    constexpr std::uint32_t StateHint = 1U << 1;
    constexpr std::uint32_t IconicState = 3;
    std::uint32_t Hints[HintsLength] = {};
    const X11Reply<xcb_get_property_reply_t> Property(
        xcb_get_property_reply(Connection,
                               xcb_get_property(Connection, 0, *Native, XCB_ATOM_WM_HINTS,
                                                XCB_ATOM_WM_HINTS, 0, HintsLength),
                               nullptr));
    // With no WM_HINTS to read, the array stays zero and the flags set below mark the initial
    // state as the one valid field.
    if (Property != nullptr && Property->format == 32) {
        const int Length = xcb_get_property_value_length(Property.get());
        const auto* Value =
            static_cast<const std::uint32_t*>(xcb_get_property_value(Property.get()));
        // Bounded by both lengths: a property of 8 values (32 bytes) fills 8 and leaves the last
        // at 0.
        for (int Index = 0; Index < static_cast<int>(HintsLength) &&
                            Index < Length / static_cast<int>(sizeof(std::uint32_t));
             ++Index) {
            Hints[Index] = Value[Index];
        }
    }
    // The flag makes the initial state field count; or-ing it in keeps the other fields' flags
    // valid.
    Hints[0] |= StateHint;
    Hints[2] = IconicState;
    xcb_change_property(Connection, XCB_PROP_MODE_REPLACE, *Native, XCB_ATOM_WM_HINTS,
                        XCB_ATOM_WM_HINTS, 32, HintsLength, Hints);
    xcb_flush(Connection);
}

bool IsFramed(QWindow* Window) {
    xcb_connection_t* Connection = X11Connection();
    const std::optional<xcb_window_t> Native = NativeWindow(Window);
    if (!Native || Connection == nullptr) {
        return false;
    }
    const X11Reply<xcb_query_tree_reply_t> Tree(
        xcb_query_tree_reply(Connection, xcb_query_tree(Connection, *Native), nullptr));
    // A failed query counts as unframed.
    return Tree != nullptr && Tree->parent != Tree->root && Tree->parent != XCB_WINDOW_NONE;
}

FrameExtentsWatch::FrameExtentsWatch(QWindow* Window, FrameEvents Told)
    : Watched(Window), Events(std::move(Told)) {
    xcb_connection_t* Connection = X11Connection();
    if (Window == nullptr || Connection == nullptr) {
        return;
    }
    // Kept here so that the filter needs no round trip per event. Left at 0, it turns the whole
    // filter off, the reparent and configure events included.
    ExtentsAtom = AtomsOf(Connection).Extents;
    Root = RootWindow(Connection);
    QCoreApplication::instance()->installNativeEventFilter(this);
}

FrameExtentsWatch::~FrameExtentsWatch() {
    if (QCoreApplication::instance() != nullptr) {
        QCoreApplication::instance()->removeNativeEventFilter(this);
    }
}

// Queues Call on the watched window, so calls run in the order they were queued and are dropped if
// the window is destroyed first. Each holds its own copy of the function, so one already queued
// still runs after the watch is gone.
void FrameExtentsWatch::Tell(std::function<void()> Call) {
    QMetaObject::invokeMethod(
        Watched.data(),
        [Call = std::move(Call)] {
            if (Call) {
                Call();
            }
        },
        Qt::QueuedConnection);
}

// Returns false in every case, so Qt still handles each event itself. With no X window, Native is
// empty and equals no event's window.
bool FrameExtentsWatch::nativeEventFilter(const QByteArray& EventType, void* Message, qintptr*) {
    if (EventType != "xcb_generic_event_t" || Watched == nullptr || ExtentsAtom == 0) {
        return false;
    }
    const std::optional<xcb_window_t> Native = NativeWindow(Watched);
    const auto* Event = static_cast<const xcb_generic_event_t*>(Message);
    // The top bit marks an event that another client sent (the window manager's own
    // ConfigureNotify, say).
    switch (Event->response_type & 0x7F) {
        case XCB_PROPERTY_NOTIFY: {
            const auto* Change = static_cast<const xcb_property_notify_event_t*>(Message);
            // Only a new value counts: the deletion made by RequestFrameExtents also raises this
            // event and must not pass for an announcement.
            if (Change->atom == ExtentsAtom && Change->state == XCB_PROPERTY_NEW_VALUE &&
                Native == Change->window) {
                Tell(Events.Announced);
            }
            break;
        }
        case XCB_REPARENT_NOTIFY: {
            const auto* Reparent = static_cast<const xcb_reparent_notify_event_t*>(Message);
            // Tested here because the lambda handed to Tell is never empty, so Tell's own test
            // would miss an empty Reparented.
            if (Native == Reparent->window && Events.Reparented) {
                // Worked out now, as the event's memory may not outlast the filter call while the
                // told function runs later.
                const bool IntoFrame = Reparent->parent != Root;
                Tell([Call = Events.Reparented, IntoFrame] { Call(IntoFrame); });
            }
            break;
        }
        case XCB_CONFIGURE_NOTIFY: {
            const auto* Configure = static_cast<const xcb_configure_notify_event_t*>(Message);
            if (Native == Configure->window) {
                Tell(Events.Configured);
            }
            break;
        }
        default:
            break;
    }
    return false;
}

void SetEmptyTitle(QWindow* Window) {
    xcb_connection_t* Connection = X11Connection();
    if (Window == nullptr || Connection == nullptr) {
        return;
    }
    static constexpr char NetName[] = "_NET_WM_NAME";
    static constexpr char Utf8Name[] = "UTF8_STRING";
    const xcb_atom_t NetWmName = InternAtom(Connection, NetName);
    const xcb_atom_t Utf8 = InternAtom(Connection, Utf8Name);
    const auto Id = static_cast<xcb_window_t>(Window->winId());
    // Zero elements leave the property present but empty, which differs from deleting it. This one
    // uses predefined atoms, so it is written even if interning the others failed.
    xcb_change_property(Connection, XCB_PROP_MODE_REPLACE, Id, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                        0, nullptr);
    if (NetWmName != XCB_ATOM_NONE && Utf8 != XCB_ATOM_NONE) {
        xcb_change_property(Connection, XCB_PROP_MODE_REPLACE, Id, NetWmName, Utf8, 8, 0, nullptr);
    }
    xcb_flush(Connection);
}
