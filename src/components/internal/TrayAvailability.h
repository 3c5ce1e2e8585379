#pragma once

// Inside the component layer only, and its tests: whether the program's tray icon is in a
// tray host right now, and where Qt holds it. The program always asks the desktop (or Qt);
// the layer's tests, on the offscreen platform, set the answers themselves. Which hosts
// there are is TrayHosts's, what a StatusNotifierItem host asks TrayHostRequests's.

#include <QRect>

class QSystemTrayIcon;
class QWidget;

using TrayIconHostedCheck = bool (*)();
using TrayGeometryCheck = QRect (*)();

// Whether an icon of the program's is hosted right now, whatever a watcher or the owner of
// the tray selection claims. IconWindow: Qt's window of the icon (XEmbed), hosted while it is
// embedded in a tray; nullptr: the StatusNotifierItem, hosted while the item is read
// (ItemRead).
bool IconHosted(const QWidget* IconWindow);

// The icon's place on the screen. Qt knows it only when it holds a window of the icon's
// own in the tray host (XEmbed); otherwise (a StatusNotifierItem host) it is empty.
QRect TrayIconGeometry(const QSystemTrayIcon* Tray);

// For tests of the component layer only: Check answers instead of Qt (nullptr: Qt again).
void SetTrayGeometryCheck(TrayGeometryCheck Check);
// For tests of the component layer only: Check answers IconHosted (nullptr: who reads the
// item, or where Qt's window of the icon is). What the other checks claim does not count
// there, as a watcher's or a selection owner's claim does not.
void SetIconHostedCheck(TrayIconHostedCheck Check);
