#pragma once

// Inside the component layer only: the pictures compiled into the program.

#include <QIcon>
#include <QImage>

#include <string_view>

// A stored picture by its name ("table", "up", "down", "flat"); a null image when the
// program has none of that name.
QImage StoredPicture(std::string_view Name);

// The same picture at Multiplier / Divisor times its size (rounded as controls round their
// bounds): the stored one at 1, else drawn anew for that scale, so that it stays sharp. The
// table's lettering needs Debian's fonts-wine; without it the stored table is stretched
// smoothly instead. Null when there is no such picture.
QImage StoredPicture(std::string_view Name, int Multiplier, int Divisor);

// The application's icon MAINICON, with every size stored for it.
QIcon ApplicationIcon();
