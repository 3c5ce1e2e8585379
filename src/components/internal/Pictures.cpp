#include "components/internal/Pictures.h"

#include <QImageReader>
#include <QPixmap>
#include <QString>

namespace {

// The sizes the icon is also stored at, besides MAINICON's own 32 x 32: those a Linux
// desktop asks for in task bars, window lists and switchers.
constexpr int OtherIconSizes[] = {16, 22, 24, 48, 64, 128, 256};

// Every stored picture is a PNG. Reading it as nothing else keeps Qt from loading each of its
// image-format plugins (and libjpeg with them) to ask whether it can read the file, which it
// otherwise does for every picture, even one named .png.
QImage ReadPng(const QString& Path) {
    QImageReader Reader(Path, "PNG");
    Reader.setAutoDetectImageFormat(false);
    return Reader.read();
}

}  // namespace

QImage StoredPicture(std::string_view Name) {
    const QString Path = QStringLiteral(":/kur/") +
                         QString::fromUtf8(Name.data(), static_cast<qsizetype>(Name.size())) +
                         QStringLiteral(".png");
    return ReadPng(Path);
}

QIcon ApplicationIcon() {
    QIcon Icon;
    Icon.addPixmap(QPixmap::fromImage(ReadPng(QStringLiteral(":/kur/mainicon.png"))));
    for (const int Size : OtherIconSizes) {
        Icon.addPixmap(
            QPixmap::fromImage(ReadPng(QStringLiteral(":/kur/icons/%1x%1/kur.png").arg(Size))));
    }
    return Icon;
}
