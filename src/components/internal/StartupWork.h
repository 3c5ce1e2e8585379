#pragma once

// Inside the component layer only: the start-up's work that needs no application object,
// done in a thread of its own while Qt connects to the display (the longest step of the
// start, in which a second core is otherwise idle): fontconfig's start and the faces' files
// (PrepareFonts), the window's stored pictures decoded (PreparePictures).

// Starts that work. Called once, before Qt's application object is made.
void BeginStartupWork();

// Waits for the work begun, so that its results are where the fonts and the pictures look
// for them. Without work begun it does nothing: each part is then done where it is first
// needed, as before.
void FinishStartupWork();
