#include <QColor>
#include <QImage>

#include "components/internal/WindowPictures.h"

namespace {

constexpr int MarkWidth = 13;
constexpr int MarkHeight = 24;
constexpr int MiddleColumn = MarkWidth / 2;

// The head widens by one pixel on each side every two rows until it spans the full width.
constexpr int HeadRows = MarkWidth + 1;
constexpr int RowsPerStep = 2;
constexpr int ShaftFirstColumn = 5;
constexpr int ShaftLastColumn = 7;
// One pixel of the head is left white: a gap that belongs to the up mark's picture (and,
// mirrored, to the down mark's), which the window shows pixel for pixel.
constexpr int GapColumn = 5;
constexpr int GapRow = 7;

constexpr int FlatBlueFirstRow = 10;
constexpr int FlatRedFirstRow = 12;
constexpr int FlatBandRows = 2;

const QColor White(255, 255, 255);
const QColor Blue(0, 0, 255);
const QColor Red(255, 0, 0);

// The arrow pointing up, in Colour on white, at the design's own pixels.
QImage DrawArrow(const QColor& Colour) {
    QImage Mark(MarkWidth, MarkHeight, QImage::Format_RGB888);
    Mark.fill(White);
    for (int Y = 0; Y < HeadRows; ++Y) {
        const int Reach = Y / RowsPerStep;
        for (int X = MiddleColumn - Reach; X <= MiddleColumn + Reach; ++X) {
            Mark.setPixelColor(X, Y, Colour);
        }
    }
    for (int Y = HeadRows; Y < MarkHeight; ++Y) {
        for (int X = ShaftFirstColumn; X <= ShaftLastColumn; ++X) {
            Mark.setPixelColor(X, Y, Colour);
        }
    }
    Mark.setPixelColor(GapColumn, GapRow, White);
    return Mark;
}

QImage DrawFlat() {
    QImage Mark(MarkWidth, MarkHeight, QImage::Format_RGB888);
    Mark.fill(White);
    for (int Y = 0; Y < FlatBandRows; ++Y) {
        for (int X = 0; X < MarkWidth; ++X) {
            Mark.setPixelColor(X, FlatBlueFirstRow + Y, Blue);
            Mark.setPixelColor(X, FlatRedFirstRow + Y, Red);
        }
    }
    return Mark;
}

// Each pixel of Design becomes a solid block; the blocks' edges are the design's pixel
// edges scaled and rounded, so no colour is mixed and no pixel of the design is lost.
QImage Enlarged(const QImage& Design, Scale At) {
    QImage Mark(At.Of(Design.width()), At.Of(Design.height()), QImage::Format_RGB888);
    for (int Y = 0; Y < Design.height(); ++Y) {
        for (int X = 0; X < Design.width(); ++X) {
            const QColor Colour = Design.pixelColor(X, Y);
            for (int ToY = At.Of(Y); ToY < At.Of(Y + 1); ++ToY) {
                for (int ToX = At.Of(X); ToX < At.Of(X + 1); ++ToX) {
                    Mark.setPixelColor(ToX, ToY, Colour);
                }
            }
        }
    }
    return Mark;
}

}  // namespace

QImage DrawUpArrow(Scale At) {
    return Enlarged(DrawArrow(Blue), At);
}

QImage DrawDownArrow(Scale At) {
    // Mirrored top to bottom, so its white pixel lands on row 16. Qt 6.9 renamed mirrored()
    // to flipped() and deprecated the old name.
#if QT_VERSION >= QT_VERSION_CHECK(6, 9, 0)
    return Enlarged(DrawArrow(Red).flipped(Qt::Vertical), At);
#else
    return Enlarged(DrawArrow(Red).mirrored(false, true), At);
#endif
}

QImage DrawFlatMark(Scale At) {
    return Enlarged(DrawFlat(), At);
}
