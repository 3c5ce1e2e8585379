#include "components/internal/Pictures.h"

#include <QString>

namespace {

// The sizes the icon is also stored at, besides MAINICON's own 32 x 32: those a Linux
// desktop asks for in task bars, window lists and switchers.
constexpr int OtherIconSizes[] = {16, 22, 24, 48, 64, 128, 256};

}  // namespace

QImage StoredPicture(std::string_view Name) {
    const QString Path = QStringLiteral(":/kur/") +
                         QString::fromUtf8(Name.data(), static_cast<qsizetype>(Name.size())) +
                         QStringLiteral(".png");
    return QImage(Path);
}

QIcon ApplicationIcon() {
    QIcon Icon;
    Icon.addFile(QStringLiteral(":/kur/mainicon.png"));
    for (const int Size : OtherIconSizes) {
        Icon.addFile(QStringLiteral(":/kur/icons/%1x%1/kur.png").arg(Size));
    }
    return Icon;
}
