#include "components/internal/MenuPlacement.h"

#include <algorithm>

namespace {

// One axis: the menu's start for a cursor at Cursor on the screen's span [First, End).
int Place(int Cursor, int Length, int First, int End) {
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
