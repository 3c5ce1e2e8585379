// picturegen: draws the program's pictures from their geometry and writes them as PNG files.
//   picturegen <resources folder>
// The output is committed; scripts/make-pictures.sh rebuilds and reruns this by hand.
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QSaveFile>
#include <QString>
#include <QStringList>
#include <cstdio>

#include "Lettering.h"
#include "Pictures.h"
#include "core/Exception.h"

namespace {

// Tahoma look-alikes from Debian's fonts-wine, loaded by path so that no other font on the
// machine can stand in for them.
const QString WordsFont = QStringLiteral("/usr/share/wine/fonts/tahoma.ttf");
const QString SignsFont = QStringLiteral("/usr/share/wine/fonts/tahomabd.ttf");
constexpr int WordsPixelSize = 11;
constexpr int SignsPixelSize = 12;

// The window scales by its font's new line height / 13, so its factors are n / 13. Stored:
// every factor from the first step above 1 up to 2 (14 / 13 at 108 dpi, 16 / 13 at 120,
// 20 / 13 at 144, 25 / 13 at 192, 26 / 13 exactly twice), and 3 (288 dpi). Scales between
// and above are made at run time from the nearest larger stored one.
constexpr int ScaleDivisor = 13;
constexpr int StoredMultipliers[] = {14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 39};

// The program shows the 32 x 32 icon; a Linux desktop asks for the others.
constexpr int ProgramIconSize = 32;
constexpr int DesktopIconSizes[] = {16, 22, 24, 32, 48, 64, 128, 256};

void Write(const QImage& Picture, const QDir& Folder, const QString& Name) {
    const QString Path = Folder.filePath(Name);
    if (!QDir().mkpath(QFileInfo(Path).path()) || !Picture.save(Path, "PNG")) {
        throw Exception("cannot write " + Path.toStdString());
    }
}

// The window's four pictures at one scale, under Prefix; returns the names written.
QStringList WriteWindowPictures(const QDir& Folder, const QString& Prefix, Scale At) {
    const Lettering Words(WordsFont, WordsPixelSize * At.Factor());
    const Lettering Signs(SignsFont, SignsPixelSize * At.Factor());
    const QStringList Names = {
        Prefix + QStringLiteral("table.png"), Prefix + QStringLiteral("up.png"),
        Prefix + QStringLiteral("down.png"), Prefix + QStringLiteral("flat.png")};
    Write(DrawTablePicture(Words, Signs, At), Folder, Names[0]);
    Write(DrawUpArrow(At), Folder, Names[1]);
    Write(DrawDownArrow(At), Folder, Names[2]);
    Write(DrawFlatMark(At), Folder, Names[3]);
    return Names;
}

// The resource list of the scaled pictures, so that it always names what was drawn.
void WriteScaledList(const QDir& Folder, const QStringList& Names) {
    QString Text = QStringLiteral(
        "<!DOCTYPE RCC>\n<RCC version=\"1.0\">\n"
        "    <!-- Written by tools/picturegen (scripts/make-pictures.sh); do not edit. -->\n"
        "    <qresource prefix=\"/kur\">\n");
    for (const QString& Name : Names) {
        Text += QStringLiteral("        <file>%1</file>\n").arg(Name);
    }
    Text += QStringLiteral("    </qresource>\n</RCC>\n");
    QSaveFile File(Folder.filePath(QStringLiteral("scaled.qrc")));
    if (!File.open(QIODevice::WriteOnly) || File.write(Text.toUtf8()) < 0 || !File.commit()) {
        throw Exception("cannot write " + File.fileName().toStdString());
    }
}

void WriteAll(const QDir& Folder) {
    WriteWindowPictures(Folder, QString(), Scale{});
    QStringList Scaled;
    for (const int Multiplier : StoredMultipliers) {
        Scaled += WriteWindowPictures(
            Folder, QStringLiteral("scaled/%1-%2/").arg(Multiplier).arg(ScaleDivisor),
            Scale{Multiplier, ScaleDivisor});
    }
    WriteScaledList(Folder, Scaled);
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
