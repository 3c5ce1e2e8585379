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
#include <tuple>
#include <utility>

#include "components/internal/WindowPictures.h"

namespace {

// The sizes the icon is also stored at, besides MAINICON's own 32 x 32: those a Linux
// desktop asks for in task bars, window lists and switchers.
constexpr int OtherIconSizes[] = {16, 22, 24, 48, 64, 128, 256};
constexpr int MainIconSize = 32;

// A stored PNG by its path in the resources. Qt's reader, told the format but left to
// detect it, asks every image plugin whether it reads PNG, loading each (GIF, ICO, JPEG with
// libjpeg); told not to detect, it goes to its own PNG reader at once.
QImage ReadPng(const QString& Path) {
    QImageReader Reader(Path, "png");
    Reader.setAutoDetectImageFormat(false);
    return Reader.read();
}

// A window picture as stored, at the design's size.
QImage StoredDesign(const WindowPicture& Picture) {
    return ReadPng(QStringLiteral(":/kur/") + StoredFileName(Picture));
}

// A window picture at Multiplier / Divisor times its size, made anew.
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

// The window's pictures made since the event loop last ran, by name and scale. The window
// shows the table twice, and built together the two show one picture (a QImage shares its
// pixels) rather than two copies of some 60 KB each. Emptied when the loop next runs: kept
// longer, a picture no control shows any more would stay in memory.
using PictureKey = std::tuple<std::string, int, int>;
std::map<PictureKey, QImage>& PicturesMadeThisTurn() {
    static auto* const Made = new std::map<PictureKey, QImage>;
    return *Made;
}

}  // namespace

QImage StoredPicture(std::string_view Name, int Multiplier, int Divisor) {
    const WindowPicture* Picture = FindWindowPicture(Name);
    if (Picture == nullptr) {
        return {};
    }
    // Without an event loop to empty it, nothing is kept.
    if (QCoreApplication::instance() == nullptr) {
        return MadePicture(*Picture, Multiplier, Divisor);
    }
    std::map<PictureKey, QImage>& Made = PicturesMadeThisTurn();
    PictureKey Key{std::string(Name), Multiplier, Divisor};
    if (const auto Found = Made.find(Key); Found != Made.end()) {
        return Found->second;
    }
    if (Made.empty()) {
        QTimer::singleShot(0, [] { PicturesMadeThisTurn().clear(); });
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
        const QPixmap Read = QPixmap::fromImage(ReadPng(FileOf(Size)));
        Kept.emplace(Size, Read);
        return Read;
    }

    static QString FileOf(int Size) {
        return Size == MainIconSize ? QStringLiteral(":/kur/mainicon.png")
                                    : QStringLiteral(":/kur/icons/%1x%1/kur.png").arg(Size);
    }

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

QIcon ApplicationIcon(int Largest) {
    return QIcon(new StoredIconEngine(Largest));
}
