#pragma once

// Inside the component layer only: where a pop-up menu opens.

#include <QPoint>
#include <QRect>
#include <QSize>

// The top-left corner of a menu of Size opened at Cursor on a screen of Screen (all in
// screen pixels). One corner of the menu lies at the cursor: by default the top-left one;
// where the menu would run past the screen's right or bottom edge, it opens to the left of
// or above the cursor instead, ending right before it. It is never slid across the
// cursor, except that a menu which fits on neither side is pushed back onto the screen.
QPoint PopupMenuPosition(QPoint Cursor, QSize Size, QRect Screen);

// Whether the tray icon opens its menu itself at a tray host's request. On Wayland a pop-up
// menu needs a parent surface of the program's and the serial of an input event on it; a
// host's request (its click was on its own surface) brings neither, and Qt shows such a menu
// as a titled toplevel window of its own until the program has had input (seen on Qt 6.4 and
// 6.8 under sway and weston). There the menu is left to the host, which reads it over D-Bus
// (com.canonical.dbusmenu) if it shows menus at all. Off Wayland: always.
bool IconOpensMenuForHost();
// For tests of the component layer only: Check answers instead (nullptr: the platform).
void SetIconOpensMenuForHostCheck(bool (*Check)());
