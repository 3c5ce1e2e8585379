#pragma once

// Inside the component layer only: what a window's frame tells an X11 window manager, and
// what the window manager tells of the frame it drew.

#include <QAbstractNativeEventFilter>
#include <QMargins>
#include <QPoint>
#include <QPointer>

#include <chrono>
#include <functional>
#include <optional>

class QWindow;

// _MOTIF_WM_HINTS of a dialog frame, as the window manager reads it when the window maps:
// functions move, minimise and close, decorations a border and a title bar only (no resize
// handles, no window-menu button, no minimise or maximise box). Minimising must be among
// the functions: some window managers refuse every minimise request (the task bar's, the
// keyboard's) of a window without it. Qt's own hints always carry resizing, so they are
// replaced. Does nothing off X11 (offscreen, Wayland).
void SetDialogFrameHints(QWindow* Window);

// An empty title as an empty title: Qt hands the window manager the application's name
// (the executable's file name) for a window whose title is empty, so WM_NAME and
// _NET_WM_NAME are written again, empty. Call it once the window exists, before it maps.
// Does nothing off X11.
void SetEmptyTitle(QWindow* Window);

// The values written, as the window manager reads them.
namespace MotifHints {
constexpr unsigned Functions = 1U << 0;
constexpr unsigned Decorations = 1U << 1;
constexpr unsigned FunctionMove = 1U << 2;
constexpr unsigned FunctionMinimize = 1U << 3;
constexpr unsigned FunctionClose = 1U << 5;
constexpr unsigned DecorationBorder = 1U << 1;
constexpr unsigned DecorationTitle = 1U << 3;
}  // namespace MotifHints

// The frame the window manager drew around Window, as it announces it (_NET_FRAME_EXTENTS:
// the frame's width on the left, its height on top, and so on). Nothing off X11, before the
// window manager has framed the window, and while it is withdrawn from window managers that
// take the announcement back then.
std::optional<QMargins> FrameExtents(QWindow* Window);

// Asks the window manager for the frame it will draw around Window, before the window is
// first mapped (_NET_REQUEST_FRAME_EXTENTS), and returns at once: the frame can then be placed
// before the map, as it is for every later map. A frame announced on Window before is taken
// back first, so that what AnsweredFrameExtents reads later is the answer to this request (or
// to a later one), made by what the window manager reads of Window now. False where nothing was
// asked: off X11, and where the window manager does not offer the request.
bool RequestFrameExtents(QWindow* Window);

// The window manager's answer to RequestFrameExtents: one look where it is there already,
// else looked for until GiveUp. Nothing where it has not answered by then, and off X11.
std::optional<QMargins> AnsweredFrameExtents(QWindow* Window,
                                             std::chrono::steady_clock::time_point GiveUp);

// How long a show waits at most for the answer: from the request where the show asks, from
// the show where the request went out earlier. Window managers that offer the request answer
// within a few milliseconds; one that does not answer in this time has the frame put right
// after the map.
constexpr std::chrono::milliseconds FrameExtentsAnswer{100};

// RequestFrameExtents, then AnsweredFrameExtents for as long as FrameExtentsAnswer allows.
std::optional<QMargins> AskFrameExtents(QWindow* Window);

// Where Window's client area stands on the screen, as the X server has it right now (Qt's
// own idea of it may lag behind the window manager's last move). Nothing off X11.
std::optional<QPoint> ClientOrigin(QWindow* Window);

// Asks for Window's client area to stand at Origin on the screen, whatever Qt believes of
// where it stands: Qt leaves out a move to the place it last heard of, and that may be a
// place the window manager has moved the window away from since. Does nothing off X11.
void MoveClientOrigin(QWindow* Window, QPoint Origin);

// Has the window manager map Window minimised the next time it maps (WM_HINTS' initial state
// Iconic). Qt writes that state only when it changes the window's state itself, never when the
// window manager minimised the window, so what a withdrawn window maps as would otherwise
// depend on how it was last restored. Call it while the window is withdrawn. Does nothing off
// X11.
void MapMinimisedNext(QWindow* Window);

// Whether Window sits in a frame of the window manager's now: its parent is not the root
// window. False off X11 and while the window is withdrawn.
bool IsFramed(QWindow* Window);

// What the window manager does with Window's frame, each told from the event loop (not inside
// Qt's event handling), in the order the X server sent it. Does nothing off X11.
struct FrameEvents {
    // The frame's extents announced anew (_NET_FRAME_EXTENTS).
    std::function<void()> Announced;
    // The window taken into a frame (true) or given back to the root (false).
    std::function<void(bool)> Reparented;
    // The window moved or resized (ConfigureNotify, the window manager's own or the server's).
    std::function<void()> Configured;
};

class FrameExtentsWatch : public QAbstractNativeEventFilter {
public:
    FrameExtentsWatch(QWindow* Window, FrameEvents Events);
    ~FrameExtentsWatch() override;
    FrameExtentsWatch(const FrameExtentsWatch&) = delete;
    FrameExtentsWatch& operator=(const FrameExtentsWatch&) = delete;

    bool nativeEventFilter(const QByteArray& EventType, void* Message, qintptr* Result) override;

private:
    void Tell(std::function<void()> Call);

    QPointer<QWindow> Watched;
    FrameEvents Events;
    unsigned ExtentsAtom = 0;
    unsigned Root = 0;
};
