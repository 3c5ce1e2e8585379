/*
 * Builds one icon from a base picture and a separate file for each drawn size.
 */
#include "components/internal/AppIcon.h"

#include <QString>

namespace {

// The sizes resources/kur.qrc holds under :/kur/icons/.
constexpr int DrawnSizes[] = {16, 22, 24, 32, 48, 64, 128, 256};

}  // namespace

QIcon ApplicationIcon() {
    QIcon Icon(QStringLiteral(":/kur/mainicon.png"));
    for (const int Size : DrawnSizes) {
        // Both %1 take the size: 16 gives 16x16/kur.png.
        Icon.addFile(QStringLiteral(":/kur/icons/%1x%1/kur.png").arg(Size), QSize(Size, Size));
    }
    return Icon;
}
