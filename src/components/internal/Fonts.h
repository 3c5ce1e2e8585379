#pragma once

// Inside the component layer only: the Qt font a control's TFont stands for, and the free
// faces that stand in for the families the program asks for.

#include <QFont>

#include "components/Font.h"

// Starts, in a thread of its own, the part of registering that needs no application object:
// fontconfig's start and reading the faces' files. Called before Qt's application object is
// made, so that this overlaps Qt's connecting to the display; RegisterFonts waits for it.
void BeginFontWork();

// Registers the substitute faces with Qt from their Debian packages' fixed paths. A face
// whose file is missing is left out (Qt then falls back to the desktop's default face).
// Needs Qt's application object; registers once, however often it is called.
void RegisterFonts();

// The Qt font for Font: its family mapped to the face that stands in for it, the character
// height as the em's pixel size.
QFont ToQFont(const TFont& Font);

// The height of a line of text in Font, in pixels: the unit by which the window scales.
int TextHeight(const TFont& Font);
