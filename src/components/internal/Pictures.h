#pragma once

// Inside the component layer only: the pictures compiled into the program.

#include <QIcon>
#include <QImage>

#include <string_view>

// A stored picture by its name ("table", "up", "down", "flat"); a null image when the
// program has none of that name.
QImage StoredPicture(std::string_view Name);

// The application's icon MAINICON, with every size stored for it.
QIcon ApplicationIcon();
