#pragma once

// Inside the component layer only, and its tests: whether a notification area can take an
// icon right now, and where Qt holds the icon. The program always asks Qt. The layer's
// tests run on the offscreen platform, where Qt has no notification area at all; they set
// the answers themselves.

#include <QRect>

class QSystemTrayIcon;

using TrayAvailabilityCheck = bool (*)();
using TrayGeometryCheck = QRect (*)();

bool TrayAvailable();

// The icon's place on the screen. Qt knows it only when it holds a window of the icon's
// own in the tray host (XEmbed); otherwise (a StatusNotifierItem host) it is empty.
QRect TrayIconGeometry(const QSystemTrayIcon* Tray);

// For tests of the component layer only: Check answers instead of Qt (nullptr: Qt again).
void SetTrayAvailabilityCheck(TrayAvailabilityCheck Check);
void SetTrayGeometryCheck(TrayGeometryCheck Check);
