#pragma once

// Inside the component layer only: the pictures compiled into the program.

#include <QIcon>
#include <QImage>

#include <string_view>

// A stored picture by its name ("table", "up", "down", "flat"); a null image when the
// program has none of that name.
QImage StoredPicture(std::string_view Name);

// The same picture at Multiplier / Divisor times its size (Of(width) x Of(height), rounded as
// controls round their bounds). The pictures are stored ready drawn at the scales the window
// takes on common screens; another scale is made from the nearest larger stored one, or the
// largest, shrunk or grown smoothly, except the pixel-art marks, which are enlarged from
// their own pixels so that their colours stay solid. Null when there is no such picture.
QImage StoredPicture(std::string_view Name, int Multiplier, int Divisor);

// The application's icon MAINICON, with every size stored for it.
QIcon ApplicationIcon();
