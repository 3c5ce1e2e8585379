#include <QColor>
#include <QList>
#include <QPainter>
#include <QRect>
#include <QRgb>
#include <QSize>
#include <algorithm>
#include <cmath>

#include "Pictures.h"
#include "core/Exception.h"

namespace {

// The design is laid out on a 32 x 32 grid, the size of the icon the program shows; every other
// size scales the grid and then lays the windows out anew so that small sizes keep them visible.
constexpr int DesignGrid = 32;

// The classic 16-colour palette, in its usual order.
const QRgb Palette[] = {
    qRgb(0, 0, 0),       qRgb(128, 0, 0),   qRgb(0, 128, 0),   qRgb(128, 128, 0),
    qRgb(0, 0, 128),     qRgb(128, 0, 128), qRgb(0, 128, 128), qRgb(192, 192, 192),
    qRgb(128, 128, 128), qRgb(255, 0, 0),   qRgb(0, 255, 0),   qRgb(255, 255, 0),
    qRgb(0, 0, 255),     qRgb(255, 0, 255), qRgb(0, 255, 255), qRgb(255, 255, 255),
};
constexpr QRgb Black = qRgb(0, 0, 0);
constexpr QRgb Navy = qRgb(0, 0, 128);
constexpr QRgb Red = qRgb(255, 0, 0);
constexpr QRgb Yellow = qRgb(255, 255, 0);
constexpr QRgb Blue = qRgb(0, 0, 255);
// Pixels outside the drawing are masked out, as a 16-colour icon's mask does.
constexpr QRgb Masked = qRgba(0, 0, 0, 0);

struct GridRect {
    int Left, Top, Right, Bottom;  // grid units, right and bottom exclusive
};

struct Building {
    GridRect Outline;
    QRgb Body;
    QRgb DarkWindow;
};

// Back to front: the two lower blocks, then the tower in front of them.
const Building Buildings[] = {
    {{1, 12, 11, 32}, Navy, Black},
    {{21, 16, 31, 32}, Navy, Black},
    {{9, 5, 23, 32}, Blue, Navy},
};
// A mast on the tower, with a red light on its tip.
constexpr GridRect Mast{15, 1, 17, 5};

// Every few windows one is dark, so the lit ones read as windows rather than as a stripe.
constexpr int DarkWindowCycle = 4;

class IconCanvas {
public:
    explicit IconCanvas(int Size) : Size(Size), Image(Size, Size, QImage::Format_ARGB32) {
        Image.fill(Masked);
        Painter.begin(&Image);
    }

    int Scaled(int GridUnits) const {
        return static_cast<int>(std::lround(static_cast<double>(GridUnits) * Size / DesignGrid));
    }
    QRect Pixels(const GridRect& R) const {
        return QRect(QPoint(Scaled(R.Left), Scaled(R.Top)),
                     QPoint(Scaled(R.Right) - 1, Scaled(R.Bottom) - 1));
    }
    // The outline and window sizes follow the scale but never vanish.
    int Stroke() const { return std::max(1, Size / DesignGrid); }
    int WindowSize() const { return std::max(1, Size * 2 / DesignGrid); }

    void Fill(const QRect& R, QRgb Colour) { Painter.fillRect(R, QColor(Colour)); }

    QImage Finish() {
        Painter.end();
        return Image;
    }

private:
    int Size;
    QImage Image;
    QPainter Painter;
};

// Lays the windows out on a regular lattice centred in the building's inside.
void DrawWindows(IconCanvas& Canvas, const QRect& Inside, const Building& Block, int Index) {
    const int Window = Canvas.WindowSize();
    const int Pitch = 2 * Window;
    // Keep the windows off the outline, or the small sizes merge them into it.
    const int Margin = std::max(1, Window / 2);
    const int Least = Window + 2 * Margin;
    if (Inside.width() < Least || Inside.height() < Least) {
        throw Exception("icon building too small for its windows");
    }
    const int Columns = (Inside.width() - Least) / Pitch + 1;
    const int Rows = (Inside.height() - Least) / Pitch + 1;
    const int Left = Inside.left() + (Inside.width() - (Columns - 1) * Pitch - Window) / 2;
    const int Top = Inside.top() + (Inside.height() - (Rows - 1) * Pitch - Window) / 2;
    for (int Row = 0; Row < Rows; ++Row) {
        for (int Column = 0; Column < Columns; ++Column) {
            const bool Lit = (Column * 5 + Row * 3 + Index) % DarkWindowCycle != 0;
            Canvas.Fill(QRect(Left + Column * Pitch, Top + Row * Pitch, Window, Window),
                        Lit ? Yellow : Block.DarkWindow);
        }
    }
}

void DrawBuilding(IconCanvas& Canvas, const Building& Block, int Index) {
    const QRect Outer = Canvas.Pixels(Block.Outline);
    const int Stroke = Canvas.Stroke();
    const QRect Inside = Outer.adjusted(Stroke, Stroke, -Stroke, -Stroke);
    Canvas.Fill(Outer, Black);
    Canvas.Fill(Inside, Block.Body);
    DrawWindows(Canvas, Inside, Block, Index);
}

// Stores the drawing as an indexed image over the 16 colours plus the mask entry, and refuses
// any pixel outside them: the icon must stay a 16-colour one at every size.
QImage Indexed(const QImage& Drawn) {
    QList<QRgb> Table(std::begin(Palette), std::end(Palette));
    Table.append(Masked);
    QImage Result(Drawn.size(), QImage::Format_Indexed8);
    Result.setColorTable(Table);
    for (int Y = 0; Y < Drawn.height(); ++Y) {
        for (int X = 0; X < Drawn.width(); ++X) {
            const QRgb Pixel = Drawn.pixel(X, Y);
            const qsizetype Entry = qAlpha(Pixel) == 0 ? Table.size() - 1 : Table.indexOf(Pixel);
            if (Entry < 0) {
                throw Exception("icon pixel outside the 16-colour palette");
            }
            Result.setPixel(X, Y, static_cast<uint>(Entry));
        }
    }
    return Result;
}

}  // namespace

QImage DrawAppIcon(int Size) {
    IconCanvas Canvas(Size);
    for (int Index = 0; Index < static_cast<int>(std::size(Buildings)); ++Index) {
        DrawBuilding(Canvas, Buildings[Index], Index);
    }
    const QRect MastPixels = Canvas.Pixels(Mast);
    Canvas.Fill(MastPixels, Black);
    Canvas.Fill(QRect(MastPixels.topLeft(), QSize(MastPixels.width(), Canvas.Stroke())), Red);
    return Indexed(Canvas.Finish());
}
