#pragma once

// Inside the component layer only: what a dialog frame tells an X11 window manager.

class QWindow;

// _MOTIF_WM_HINTS of a dialog frame, as the window manager reads it when the window maps:
// functions move and close only, decorations a border and a title bar only (no resize
// handles, no window-menu button, no minimise or maximise box). Qt's own hints always carry
// resizing, so they are replaced. Does nothing off X11 (offscreen, Wayland).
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
constexpr unsigned FunctionClose = 1U << 5;
constexpr unsigned DecorationBorder = 1U << 1;
constexpr unsigned DecorationTitle = 1U << 3;
}  // namespace MotifHints
