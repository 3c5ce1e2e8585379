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
