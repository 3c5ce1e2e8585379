/*
 * Places a menu by solving the same one-dimensional problem for width and height separately, and
 * tells from Qt's platform name, unless a check is set, whether the icon opens its menu.
 */
#include "components/internal/MenuPlacement.h"

#include <QGuiApplication>

#include <algorithm>

namespace {

bool (*OpensMenuOverride)() = nullptr;

// One axis: the menu's start for a cursor at Cursor on the screen's span [First, End).
int Place(int Cursor, int Length, int First, int End) {
    // End is exclusive: on [0, 100) a length of 30 stays at cursor 70, but at 71 starts at 41.
    if (Cursor + Length <= End) {
        return Cursor;
    }
    if (Cursor - Length >= First) {
        return Cursor - Length;
    }
    return std::max(First, End - Length);
}

}  // namespace

QPoint PopupMenuPosition(QPoint Cursor, QSize Size, QRect Screen) {
    return {Place(Cursor.x(), Size.width(), Screen.left(), Screen.left() + Screen.width()),
            Place(Cursor.y(), Size.height(), Screen.top(), Screen.top() + Screen.height())};
}

bool IconOpensMenuForHost() {
    if (OpensMenuOverride != nullptr) {
        return OpensMenuOverride();
    }
    return !QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

void SetIconOpensMenuForHostCheck(bool (*Check)()) {
    OpensMenuOverride = Check;
}
