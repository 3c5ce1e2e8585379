#pragma once

#include <QImage>

// The application icon at Size x Size pixels: blue buildings with lit windows, using only the
// classic 16-colour palette on a transparent ground, the way a 16-colour icon with a mask does.
QImage DrawAppIcon(int Size);
