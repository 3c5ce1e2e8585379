#pragma once

#include <QImage>

class Lettering;

// The rate-table picture behind both tables of the main window, 201 x 79.
// Words sets the headings and currency names, Signs the red currency signs.
QImage DrawTablePicture(const Lettering& Words, const Lettering& Signs);

// The fixed trend marks, 13 x 24 each, on white.
QImage DrawUpArrow();
QImage DrawDownArrow();
QImage DrawFlatMark();

// The application icon at Size x Size pixels: blue buildings with lit windows, using only the
// classic 16-colour palette on a transparent ground, the way a 16-colour icon with a mask does.
QImage DrawAppIcon(int Size);
