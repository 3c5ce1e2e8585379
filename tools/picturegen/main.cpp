// picturegen: draws the program's pictures from their geometry and writes them as PNG files.
//   picturegen <resources folder>
// The output is committed; scripts/make-pictures.sh rebuilds and reruns this by hand.
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QString>
#include <cstdio>

#include "Pictures.h"
#include "components/internal/WindowPictures.h"
#include "core/Exception.h"

namespace {

// The program shows the 32 x 32 icon; a Linux desktop asks for the others.
constexpr int ProgramIconSize = 32;
constexpr int DesktopIconSizes[] = {16, 22, 24, 32, 48, 64, 128, 256};

void Write(const QImage& Picture, const QDir& Folder, const QString& Name) {
    const QString Path = Folder.filePath(Name);
    if (!QDir().mkpath(QFileInfo(Path).path()) || !Picture.save(Path, "PNG")) {
        throw Exception("cannot write " + Path.toStdString());
    }
}

void WriteAll(const QDir& Folder) {
    // The window's pictures at the design's size; the program draws other sizes itself.
    for (const WindowPicture& Picture : WindowPictures()) {
        Write(Picture.Draw(Scale{}), Folder, StoredFileName(Picture));
    }
    Write(DrawAppIcon(ProgramIconSize), Folder, QStringLiteral("mainicon.png"));
    for (const int Size : DesktopIconSizes) {
        Write(DrawAppIcon(Size), Folder,
              QStringLiteral("icons/hicolor/%1x%1/apps/kur.png").arg(Size));
    }
}

}  // namespace

int main(int argc, char** argv) {
    // The font engine that reads the font files belongs to the GUI application object.
    QGuiApplication Application(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: picturegen <resources folder>\n");
        return 2;
    }
    try {
        WriteAll(QDir(QString::fromLocal8Bit(argv[1])));
    } catch (const Exception& Failure) {
        std::fprintf(stderr, "picturegen: %s\n", Failure.what());
        return 1;
    }
    return 0;
}
