#pragma once

// Inside the component layer only: which of a tray icon's mouse commands a report of Qt's
// stands for.

#include <QSystemTrayIcon>

#include "components/TrayIcon.h"

// SeesDoubleClicks: whether the desktop's tray protocol reports double-clicks (XEmbed,
// where Qt holds the icon's window) or not (StatusNotifierItem, where the host only
// passes on its requests). On XEmbed a double-click arrives as Trigger, then DoubleClick:
// Trigger then stands for nothing. Without double-clicks, the host's activation (Trigger)
// is the only way back to the window, so it stands for the double-click.
TTrayIconMouse TrayMouseCommandOf(QSystemTrayIcon::ActivationReason Reason, bool SeesDoubleClicks);
