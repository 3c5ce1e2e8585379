#pragma once

// Inside the component layer only: the Qt font a control's TFont stands for, and the free
// faces that stand in for the families the program asks for.

#include <QFont>

#include "components/Font.h"

// The part of registering that needs no application object: fontconfig's start (it reads
// its configuration and maps its caches, some 3 ms) and the faces' files read. Safe in a
// thread of its own before Qt's application object is made (internal/StartupWork), as long
// as nothing else registers meanwhile; RegisterFonts does it where it has not been done.
void PrepareFonts();

// Registers the substitute faces with Qt from their Debian packages' fixed paths. A face
// whose file is missing is left out (Qt then falls back to the desktop's default face).
// Needs Qt's application object; registers once, however often it is called.
void RegisterFonts();

// The Qt font for Font: its family mapped to the face that stands in for it, the character
// height as the em's pixel size.
QFont ToQFont(const TFont& Font);

// The height of a line of text in Font, in pixels: the unit by which the window scales.
int TextHeight(const TFont& Font);
