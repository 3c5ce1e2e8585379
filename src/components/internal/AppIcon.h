#pragma once

// Inside the component layer only: the application's own icon.

#include <QIcon>

// MAINICON, the program's icon, with the sizes drawn for the desktop beside it, so that a
// notification area or a frame picks a drawn size instead of scaling the 32 x 32 one.
QIcon ApplicationIcon();
