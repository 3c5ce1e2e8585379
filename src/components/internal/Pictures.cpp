#include "components/internal/Pictures.h"

#include <QString>

#include "components/internal/WindowPictures.h"

namespace {

// The sizes the icon is also stored at, besides MAINICON's own 32 x 32: those a Linux
// desktop asks for in task bars, window lists and switchers.
constexpr int OtherIconSizes[] = {16, 22, 24, 48, 64, 128, 256};

QString FileName(std::string_view Name) {
    return QString::fromUtf8(Name.data(), static_cast<qsizetype>(Name.size())) +
           QStringLiteral(".png");
}

}  // namespace

QImage StoredPicture(std::string_view Name) {
    return QImage(QStringLiteral(":/kur/") + FileName(Name));
}

QImage StoredPicture(std::string_view Name, int Multiplier, int Divisor) {
    const QImage Design = StoredPicture(Name);
    if (Design.isNull() || Multiplier == Divisor) {
        return Design;
    }
    const Scale At{Multiplier, Divisor};
    if (Name == "up") {
        return DrawUpArrow(At);
    }
    if (Name == "down") {
        return DrawDownArrow(At);
    }
    if (Name == "flat") {
        return DrawFlatMark(At);
    }
    if (Name == "table" && TableLetteringAvailable()) {
        return DrawTablePicture(At);
    }
    // Without the font the lettering cannot be set anew; a blurred table still keeps every
    // cell where the fields and marks expect it.
    return Design.scaled(At.Of(Design.width()), At.Of(Design.height()), Qt::IgnoreAspectRatio,
                         Qt::SmoothTransformation);
}

QIcon ApplicationIcon() {
    QIcon Icon;
    Icon.addFile(QStringLiteral(":/kur/mainicon.png"));
    for (const int Size : OtherIconSizes) {
        Icon.addFile(QStringLiteral(":/kur/icons/%1x%1/kur.png").arg(Size));
    }
    return Icon;
}
