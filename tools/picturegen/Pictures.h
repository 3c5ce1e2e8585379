#pragma once

#include <QImage>

#include "core/MulDiv.h"

class Lettering;

// The factor a picture is drawn at: Multiplier / Divisor. A length of the design becomes
// Of(length) pixels, rounded as the window rounds its controls, so the pictures and the
// controls they fill scale alike.
struct Scale {
    int Multiplier = 1;
    int Divisor = 1;

    int Of(int Length) const { return MulDiv(Length, Multiplier, Divisor); }
    double Factor() const { return static_cast<double>(Multiplier) / Divisor; }
};

// The rate-table picture behind both tables of the main window, 201 x 79 at scale 1.
// Words sets the headings and currency names, Signs the red currency signs, both at the
// scaled size.
QImage DrawTablePicture(const Lettering& Words, const Lettering& Signs, Scale At);

// The fixed trend marks, 13 x 24 each on white at scale 1. They are pixel art: each pixel of
// the design becomes the block from Of(x) to Of(x + 1), so integer factors repeat pixels
// exactly and other factors keep the shapes' proportions and their solid colours.
QImage DrawUpArrow(Scale At);
QImage DrawDownArrow(Scale At);
QImage DrawFlatMark(Scale At);

// The application icon at Size x Size pixels: blue buildings with lit windows, using only the
// classic 16-colour palette on a transparent ground, the way a 16-colour icon with a mask does.
QImage DrawAppIcon(int Size);
