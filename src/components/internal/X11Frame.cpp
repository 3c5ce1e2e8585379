#include "components/internal/X11Frame.h"

#include <xcb/xcb.h>

#include <QByteArray>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QMetaObject>
#include <QWindow>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <thread>
#include <utility>

#include "components/internal/X11.h"

namespace {

constexpr char ExtentsName[] = "_NET_FRAME_EXTENTS";

// The X window of Window, if it has one already (winId() would make one).
std::optional<xcb_window_t> NativeWindow(QWindow* Window) {
    if (Window == nullptr || Window->handle() == nullptr) {
        return std::nullopt;
    }
    return static_cast<xcb_window_t>(Window->winId());
}

}  // namespace

void SetDialogFrameHints(QWindow* Window) {
    xcb_connection_t* Connection = X11Connection();
    if (Window == nullptr || Connection == nullptr) {
        return;
    }
    static constexpr char Name[] = "_MOTIF_WM_HINTS";
    const xcb_atom_t Atom = InternAtom(Connection, Name);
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
    const xcb_atom_t Atom = InternAtom(Connection, ExtentsName);
    if (Atom == XCB_ATOM_NONE) {
        return std::nullopt;
    }
    const X11Reply<xcb_get_property_reply_t> Property(xcb_get_property_reply(
        Connection, xcb_get_property(Connection, 0, *Native, Atom, XCB_ATOM_CARDINAL, 0, 4),
        nullptr));
    if (Property == nullptr || Property->format != 32 ||
        xcb_get_property_value_length(Property.get()) != 4 * 4) {
        return std::nullopt;
    }
    // left, right, top, bottom
    const auto* Value = static_cast<const std::uint32_t*>(xcb_get_property_value(Property.get()));
    return QMargins(static_cast<int>(Value[0]), static_cast<int>(Value[2]),
                    static_cast<int>(Value[1]), static_cast<int>(Value[3]));
}

namespace {

// How long the window waits, before its first map, for the window manager to announce the
// frame it will draw. Window managers that offer the request answer within a few
// milliseconds; one that does not answer in this time has the frame put right after the map.
constexpr auto FrameExtentsAnswer = std::chrono::milliseconds(100);
constexpr auto FrameExtentsPoll = std::chrono::milliseconds(1);

xcb_window_t RootWindow(xcb_connection_t* Connection) {
    return xcb_setup_roots_iterator(xcb_get_setup(Connection)).data->root;
}

// Whether the window manager lists Atom in _NET_SUPPORTED.
bool WindowManagerSupports(xcb_connection_t* Connection, xcb_atom_t Atom) {
    static constexpr char SupportedName[] = "_NET_SUPPORTED";
    const xcb_atom_t Supported = InternAtom(Connection, SupportedName);
    if (Supported == XCB_ATOM_NONE || Atom == XCB_ATOM_NONE) {
        return false;
    }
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
    const int Count =
        xcb_get_property_value_length(Property.get()) / static_cast<int>(sizeof(xcb_atom_t));
    return std::find(Atoms, Atoms + Count, Atom) != Atoms + Count;
}

}  // namespace

std::optional<QMargins> AskFrameExtents(QWindow* Window) {
    xcb_connection_t* Connection = X11Connection();
    const std::optional<xcb_window_t> Native = NativeWindow(Window);
    if (!Native || Connection == nullptr) {
        return std::nullopt;
    }
    static constexpr char RequestName[] = "_NET_REQUEST_FRAME_EXTENTS";
    const xcb_atom_t Request = InternAtom(Connection, RequestName);
    if (!WindowManagerSupports(Connection, Request)) {
        return std::nullopt;
    }
    xcb_client_message_event_t Message = {};
    Message.response_type = XCB_CLIENT_MESSAGE;
    Message.format = 32;
    Message.window = *Native;
    Message.type = Request;
    xcb_send_event(Connection, 0, RootWindow(Connection),
                   XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                   reinterpret_cast<const char*>(&Message));
    xcb_flush(Connection);
    // The answer is a property on the window; each look at it is a round trip.
    const auto GiveUp = std::chrono::steady_clock::now() + FrameExtentsAnswer;
    while (true) {
        if (std::optional<QMargins> Extents = FrameExtents(Window)) {
            return Extents;
        }
        if (std::chrono::steady_clock::now() >= GiveUp) {
            return std::nullopt;
        }
        std::this_thread::sleep_for(FrameExtentsPoll);
    }
}

std::optional<QPoint> ClientOrigin(QWindow* Window) {
    xcb_connection_t* Connection = X11Connection();
    const std::optional<xcb_window_t> Native = NativeWindow(Window);
    if (!Native || Connection == nullptr) {
        return std::nullopt;
    }
    const xcb_screen_t* Screen = xcb_setup_roots_iterator(xcb_get_setup(Connection)).data;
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
    if (Property != nullptr && Property->format == 32) {
        const int Length = xcb_get_property_value_length(Property.get());
        const auto* Value =
            static_cast<const std::uint32_t*>(xcb_get_property_value(Property.get()));
        for (int Index = 0; Index < static_cast<int>(HintsLength) &&
                            Index < Length / static_cast<int>(sizeof(std::uint32_t));
             ++Index) {
            Hints[Index] = Value[Index];
        }
    }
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
    return Tree != nullptr && Tree->parent != Tree->root && Tree->parent != XCB_WINDOW_NONE;
}

FrameExtentsWatch::FrameExtentsWatch(QWindow* Window, FrameEvents Told)
    : Watched(Window), Events(std::move(Told)) {
    xcb_connection_t* Connection = X11Connection();
    if (Window == nullptr || Connection == nullptr) {
        return;
    }
    ExtentsAtom = InternAtom(Connection, ExtentsName);
    Root = RootWindow(Connection);
    QCoreApplication::instance()->installNativeEventFilter(this);
}

FrameExtentsWatch::~FrameExtentsWatch() {
    if (QCoreApplication::instance() != nullptr) {
        QCoreApplication::instance()->removeNativeEventFilter(this);
    }
}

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
            if (Change->atom == ExtentsAtom && Change->state == XCB_PROPERTY_NEW_VALUE &&
                Native == Change->window) {
                Tell(Events.Announced);
            }
            break;
        }
        case XCB_REPARENT_NOTIFY: {
            const auto* Reparent = static_cast<const xcb_reparent_notify_event_t*>(Message);
            if (Native == Reparent->window && Events.Reparented) {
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
    xcb_change_property(Connection, XCB_PROP_MODE_REPLACE, Id, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                        0, nullptr);
    if (NetWmName != XCB_ATOM_NONE && Utf8 != XCB_ATOM_NONE) {
        xcb_change_property(Connection, XCB_PROP_MODE_REPLACE, Id, NetWmName, Utf8, 8, 0, nullptr);
    }
    xcb_flush(Connection);
}
