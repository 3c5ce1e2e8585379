#pragma once

// Inside the component layer only: the pictures compiled into the program.

#include <QIcon>
#include <QImage>

#include <string_view>

// One of the window's pictures ("table", "up", "down", "flat": those WindowPictures lists)
// at Multiplier / Divisor times its size (rounded as controls round their bounds): the stored
// one at 1, else drawn anew for that scale, so that it stays sharp. The table's lettering
// needs Debian's fonts-wine; without it the stored table is stretched smoothly instead. Null
// when the window has no picture of that name. Asked again before the event loop next runs,
// it gives the same picture, not a second one read or drawn.
QImage StoredPicture(std::string_view Name, int Multiplier, int Divisor);

// Decodes ahead what the window's first show reads of the stored pictures: the window
// pictures' designs and the icon's sizes up to 48 pixels. Safe in a thread of its own before
// Qt's application object is made (internal/StartupWork), as long as no picture is read
// meanwhile; what it decoded is taken by the first reads, and dropped once the event loop
// runs.
void PreparePictures();

// The application's icon MAINICON, with every size stored for it up to Largest pixels.
QIcon ApplicationIcon(int Largest = 256);
