#pragma once

// Inside the component layer only: the heap's free pages given back to the system once the
// work that freed them is done, so that a window that stays open all day holds only what it
// uses. The C library's allocator keeps pages it has been given back until it is asked to
// return them; glibc returns only the top of its heap by itself.

#include <functional>

class QWidget;

// Once Window's first paint has gone to the screen and the work queued behind it has run
// (the tray icon's look for a host, which start-up leaves until then).
void TrimHeapAfterFirstPaint(QWidget* Window);

// Once the events pending now have been handled: the repaints that a timer's tick brought
// about go first, so the trim comes after the tick's paint. A trim asked for while one is
// pending is that one.
void TrimHeapAfterPendingWork();

// What a trim does: glibc's malloc_trim, and nothing with a C library that has none. Tests
// put their own in its place to see when trims run; an empty one restores the layer's.
void SetHeapTrimmer(std::function<void()> Trimmer);
