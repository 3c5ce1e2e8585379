/*
 * Writes a rectangle as "x,y WxH", a size as "WxH" and a point as "x,y": QRect(1, 2, 30, 40)
 * prints as 1,2 30x40.
 */
#pragma once

// How GoogleTest prints Qt's geometry types in failure messages.

#include <QPoint>
#include <QRect>
#include <QSize>

#include <ostream>

inline void PrintTo(const QRect& Rect, std::ostream* Out) {
    *Out << Rect.x() << "," << Rect.y() << " " << Rect.width() << "x" << Rect.height();
}

inline void PrintTo(const QSize& Size, std::ostream* Out) {
    *Out << Size.width() << "x" << Size.height();
}

inline void PrintTo(const QPoint& Point, std::ostream* Out) {
    *Out << Point.x() << "," << Point.y();
}
