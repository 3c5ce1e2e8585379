#pragma once

// Inside the component layer only: the window Qt makes for a tray icon under XEmbed, which
// the tray host embeds and on which the icon's mouse buttons arrive.

class QObject;
class QSystemTrayIcon;
class QWidget;

// Whether Object is Qt's window of a tray icon (by the name Qt gives it: QtDetails).
bool IsIconWindow(const QObject* Object);
// Qt's window of the icon, if Qt holds one (XEmbed); nullptr otherwise (StatusNotifierItem).
QWidget* QtIconWindow();
inline bool QtHoldsIconWindow() {
    return QtIconWindow() != nullptr;
}

// Shows Tray. Where the notification area embeds the icon in a window of the icon's own, that
// window is made with the application's icon and hands the X server every size of it
// (decoded, some 350 KB), though nothing shows that window's icon: the icon it draws is the
// tray icon's. While no window of the program has been made (at start-up) it is made with one
// small size and keeps it; later the application's icon is left alone, since every window
// made would take each change of it.
void ShowWithSmallWindowIcon(QSystemTrayIcon& Tray);
