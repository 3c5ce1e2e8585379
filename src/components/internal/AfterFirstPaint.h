#pragma once

// Inside the component layer only: work that can wait until the user sees the window.

#include <functional>

class QObject;
class QWidget;

// Runs Then once Window has painted for the first time and that paint has gone to the
// screen (the event loop's next turn after its first paint), or at once where Window is
// on the screen already. Nothing runs once Context is gone.
void AfterFirstPaint(QWidget* Window, QObject* Context, std::function<void()> Then);
