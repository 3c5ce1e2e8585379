#include "components/internal/Fonts.h"

#include <QApplication>

QFont ToQFont(const TFont& Font) {
    QFont Result = QApplication::font();
    if (!Font.Name.empty()) {
        Result.setFamilies({QString::fromStdString(Font.Name)});
    }
    if (Font.Height > 0) {
        Result.setPixelSize(Font.Height);
    }
    Result.setBold(Font.Bold);
    return Result;
}
