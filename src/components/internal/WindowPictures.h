#pragma once

// Inside the component layer only: drawing the window's pictures at any scale. The program
// shows the drawings stored at the design's size and draws them itself only at another
// scale; tools/picturegen draws the stored ones with the same code.

#include <QImage>
#include <QString>

#include <span>
#include <string_view>

#include "core/MulDiv.h"

// The factor a picture is drawn at: Multiplier / Divisor. A length of the design becomes
// Of(length) pixels, rounded as the window rounds its controls, so the pictures and the
// controls they fill scale alike.
struct Scale {
    int Multiplier = 1;
    int Divisor = 1;

    int Of(int Length) const { return MulDiv(Length, Multiplier, Divisor); }
    double Factor() const { return static_cast<double>(Multiplier) / Divisor; }
};

// The rate-table picture behind both tables of the main window, 201 x 79 at scale 1, its
// lettering set from the outlines of Debian's fonts-wine Tahoma at the scaled size. Throws
// Exception when a font file is missing.
QImage DrawTablePicture(Scale At);
// Whether the font files of the table's lettering are there.
bool TableLetteringAvailable();

// The fixed trend marks, 13 x 24 each on white at scale 1. They are pixel art: each pixel of
// the design becomes the block from Of(x) to Of(x + 1), so integer factors repeat pixels
// exactly and other factors keep the shapes' proportions and their solid colours.
QImage DrawUpArrow(Scale At);
QImage DrawDownArrow(Scale At);
QImage DrawFlatMark(Scale At);

// One of the window's pictures: stored as <Name>.png, drawn at the design's size by
// tools/picturegen and at other scales by the program, where CanDraw says it can be.
struct WindowPicture {
    std::string_view Name;
    QImage (*Draw)(Scale At);
    bool (*CanDraw)();
};

// The file it is stored in, "<Name>.png".
QString StoredFileName(const WindowPicture& Picture);

// Every picture the window shows, each with its drawing.
std::span<const WindowPicture> WindowPictures();
// The picture of that name; nullptr when the window has none.
const WindowPicture* FindWindowPicture(std::string_view Name);
