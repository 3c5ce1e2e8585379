#include "components/internal/Pictures.h"

#include <QApplication>
#include <QCoreApplication>
#include <QIconEngine>
#include <QImageReader>
#include <QPainter>
#include <QPixmap>
#include <QString>
#include <QStyle>
#include <QStyleOption>
#include <QTimer>

#include <algorithm>
#include <map>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>

#include "components/internal/WindowPictures.h"

namespace {

// The sizes the icon is also stored at, besides MAINICON's own 32 x 32: those a Linux
// desktop asks for in task bars, window lists and switchers.
constexpr int OtherIconSizes[] = {16, 22, 24, 48, 64, 128, 256};
constexpr int MainIconSize = 32;
// The sizes each window hands the X server as it first shows (those up to its largest, 48).
constexpr int StartupIconSizes[] = {16, 22, 24, 32, 48};

// A stored PNG by its path in the resources. Qt's reader, told the format but left to
// detect it, asks every image plugin whether it reads PNG, loading each (GIF, ICO, JPEG with
// libjpeg); told not to detect, it goes to its own PNG reader at once.
QImage ReadPng(const QString& Path) {
    QImageReader Reader(Path, "png");
    Reader.setAutoDetectImageFormat(false);
    return Reader.read();
}

// What PreparePictures decoded ahead: the window pictures' stored designs, and the icon's
// sizes that each window hands the X server as it shows. Each is taken by its first read;
// whatever is left once the event loop runs (a screen where the pictures are drawn anew) is
// dropped.
struct PreparedPictures {
    std::map<std::string_view, QImage> Designs;
    std::map<int, QImage> IconSizes;
};

PreparedPictures& Prepared() {
    // Never destroyed, as the other stores of pictures here.
    static auto* const Decoded = new PreparedPictures;
    return *Decoded;
}

void DropPreparedOnceRunning() {
    static bool Scheduled = false;
    if (!Scheduled && QCoreApplication::instance() != nullptr) {
        Scheduled = true;
        QTimer::singleShot(0, [] { Prepared() = PreparedPictures(); });
    }
}

// A window picture as stored, at the design's size.
QImage StoredDesign(const WindowPicture& Picture) {
    std::map<std::string_view, QImage>& Designs = Prepared().Designs;
    if (const auto Found = Designs.find(Picture.Name); Found != Designs.end()) {
        QImage Design = std::move(Found->second);
        Designs.erase(Found);
        DropPreparedOnceRunning();
        return Design;
    }
    return ReadPng(QStringLiteral(":/kur/") + StoredFileName(Picture));
}

// A window picture at one scale: the stored one at 1, else drawn anew.
QImage MadePicture(const WindowPicture& Picture, int Multiplier, int Divisor) {
    if (Multiplier == Divisor) {
        return StoredDesign(Picture);
    }
    const Scale At{Multiplier, Divisor};
    if (Picture.CanDraw()) {
        return Picture.Draw(At);
    }
    // Where it cannot be drawn (the table without its font) the stored one is stretched: a
    // blurred table still keeps every cell where the fields and marks expect it.
    const QImage Design = StoredDesign(Picture);
    return Design.scaled(At.Of(Design.width()), At.Of(Design.height()), Qt::IgnoreAspectRatio,
                         Qt::SmoothTransformation);
}

// The pictures made while a window is built, by name and scale, kept only until the event
// loop next runs: both rate tables show the table and two marks point up, so each is read
// (or drawn) once and the controls share its pixels (QImage is shared on copy), and nothing
// but those controls holds them afterwards.
using PictureKey = std::tuple<std::string, int, int>;
std::map<PictureKey, QImage>& MadePictures() {
    // Never destroyed: a static destructor would run after Qt's application object.
    static auto* const Made = new std::map<PictureKey, QImage>;
    return *Made;
}

}  // namespace

QImage StoredPicture(std::string_view Name, int Multiplier, int Divisor) {
    const WindowPicture* Picture = FindWindowPicture(Name);
    if (Picture == nullptr) {
        return {};
    }
    if (Multiplier == Divisor) {
        Multiplier = Divisor = 1;
    }
    if (QCoreApplication::instance() == nullptr) {
        return MadePicture(*Picture, Multiplier, Divisor);
    }
    std::map<PictureKey, QImage>& Made = MadePictures();
    PictureKey Key{std::string(Name), Multiplier, Divisor};
    const auto Found = Made.find(Key);
    if (Found != Made.end()) {
        return Found->second;
    }
    if (Made.empty()) {
        QTimer::singleShot(0, [] { MadePictures().clear(); });
    }
    QImage Result = MadePicture(*Picture, Multiplier, Divisor);
    Made.emplace(std::move(Key), Result);
    return Result;
}

namespace {

// The icon's sizes are read from the resources when a size is first asked for, and kept only
// until the event loop next runs: at start-up each window hands every size to the X server
// (_NET_WM_ICON) as it is made and again as it takes the icon, and after that the tray
// draws one small size now and then, so holding all eight decoded (some 350 KB) for the
// life of the program would serve nobody.
std::map<int, QPixmap>& DecodedIconSizes() {
    // Never destroyed: no pixmap may outlive Qt's application object in a static destructor.
    static auto* const Decoded = new std::map<int, QPixmap>;
    return *Decoded;
}

class StoredIconEngine final : public QIconEngine {
public:
    explicit StoredIconEngine(int Largest = 256) : Largest(Largest) {}

    QPixmap pixmap(const QSize& Size, QIcon::Mode Mode, QIcon::State State) override {
        QPixmap Shown = Decoded(StoredSizeFor(Size));
        // As Qt's own icons: never larger than asked, the stored size shrunk to fit.
        if (Shown.width() > Size.width() || Shown.height() > Size.height()) {
            Shown = Shown.scaled(Size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        }
        if (Mode != QIcon::Normal && Mode != QIcon::Active && !Shown.isNull()) {
            QStyleOption Option;
            Option.palette = QApplication::palette();
            Shown = QApplication::style()->generatedIconPixmap(Mode, Shown, &Option);
        }
        static_cast<void>(State);
        return Shown;
    }

    QSize actualSize(const QSize& Size, QIcon::Mode, QIcon::State) override {
        const int Stored = StoredSizeFor(Size);
        return QSize(Stored, Stored).boundedTo(Size);
    }

    void paint(QPainter* Painter, const QRect& Rect, QIcon::Mode Mode,
               QIcon::State State) override {
        const QPixmap Shown = pixmap(Rect.size(), Mode, State);
        const QRect At(Rect.x() + (Rect.width() - Shown.width()) / 2,
                       Rect.y() + (Rect.height() - Shown.height()) / 2, Shown.width(),
                       Shown.height());
        Painter->drawPixmap(At, Shown);
    }

    QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override {
        QList<QSize> Sizes;
        if (MainIconSize <= Largest) {
            Sizes.append(QSize(MainIconSize, MainIconSize));
        }
        for (const int Size : OtherIconSizes) {
            if (Size <= Largest) {
                Sizes.append(QSize(Size, Size));
            }
        }
        return Sizes;
    }

    QIconEngine* clone() const override { return new StoredIconEngine(Largest); }
    QString key() const override { return QStringLiteral("StoredIconEngine"); }

private:
    int Largest;

    static QPixmap Decoded(int Size) {
        std::map<int, QPixmap>& Kept = DecodedIconSizes();
        const auto Found = Kept.find(Size);
        if (Found != Kept.end()) {
            return Found->second;
        }
        if (Kept.empty()) {
            QTimer::singleShot(0, [] { DecodedIconSizes().clear(); });
        }
        QImage Image;
        if (const auto Ready = Prepared().IconSizes.find(Size);
            Ready != Prepared().IconSizes.end()) {
            Image = std::move(Ready->second);
            Prepared().IconSizes.erase(Ready);
            DropPreparedOnceRunning();
        } else {
            Image = ReadPng(FileOf(Size));
        }
        const QPixmap Read = QPixmap::fromImage(Image);
        Kept.emplace(Size, Read);
        return Read;
    }

public:
    static QString FileOf(int Size) {
        return Size == MainIconSize ? QStringLiteral(":/kur/mainicon.png")
                                    : QStringLiteral(":/kur/icons/%1x%1/kur.png").arg(Size);
    }

private:
    // The smallest stored size that covers the request, else the largest.
    static int StoredSizeFor(const QSize& Size) {
        const int Wanted = std::max(Size.width(), Size.height());
        int Best = MainIconSize;
        int Largest = MainIconSize;
        bool Covered = MainIconSize >= Wanted;
        for (const int Stored : OtherIconSizes) {
            Largest = std::max(Largest, Stored);
            if (Stored >= Wanted && (!Covered || Stored < Best)) {
                Best = Stored;
                Covered = true;
            }
        }
        return Covered ? Best : Largest;
    }
};

}  // namespace

void PreparePictures() {
    PreparedPictures& Decoded = Prepared();
    for (const WindowPicture& Picture : WindowPictures()) {
        Decoded.Designs.emplace(Picture.Name, StoredDesign(Picture));
    }
    for (const int Size : StartupIconSizes) {
        Decoded.IconSizes.emplace(Size, ReadPng(StoredIconEngine::FileOf(Size)));
    }
}

QIcon ApplicationIcon(int Largest) {
    return QIcon(new StoredIconEngine(Largest));
}
