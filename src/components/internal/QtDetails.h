#pragma once

// Inside the component layer only: every detail of Qt's that the layer relies on and that is
// not Qt's public API, each in this one place. Each was checked on Qt 6.4 (Debian 12) and
// Qt 6.8 (Debian 13); the Wayland plugin's file names also on Qt 6.11. A test fails where one
// stops holding: it names the test.

#include <QtDBus/qtdbusglobal.h>

#include <string_view>

QT_BEGIN_NAMESPACE
class QDBusMessage;
QT_END_NAMESPACE

namespace QtDetails {

// The object name of the window Qt makes for a tray icon under XEmbed, which the tray host
// embeds (Qt's QSystemTrayIconSys class). Only on a real tray host does Qt make that window:
// the end-to-end double-click with every button under an XEmbed host (tray_scenarios) fails
// without the name, since the middle and right buttons are read only on that window.
inline constexpr char IconWindowName[] = "QSystemTrayIconSys";

// The object name of the label that shows a QMessageBox's text (test_error_report).
inline constexpr char MessageBoxLabelName[] = "qt_msgbox_label";

// What Qt writes on its log, matched as a part of the line: its X11 platform when the
// connection to the X server breaks (the start of the line; the end-to-end session scenario
// that ends the X server), and Qt when its platform cannot start (tests/no_display.sh,
// tests/no_platform.sh).
inline constexpr char X11ConnectionBroke[] = "The X11 connection broke";
inline constexpr char NoXDisplay[] = "could not connect to display";
inline constexpr char PlatformNotFound[] = "Could not find the Qt platform plugin";
inline constexpr char PlatformNotLoaded[] = "Could not load the Qt platform plugin";
inline constexpr char NoPlatformStarted[] = "no Qt platform plugin could be initialized";

// The file names of Qt's platform plugins in its "platforms" plugin folder: X11's, and
// Wayland's, several up to Qt 6.8 (libqwayland-egl.so, libqwayland-generic.so) and one
// (libqwayland.so) from Qt 6.10 on, as Debian's packages ship them: the stem, then nothing
// or "-" and a name, then the suffix (test_platform looks in Qt's own folder).
inline constexpr char XcbPluginFile[] = "libqxcb.so";
inline constexpr std::string_view WaylandPluginStem = "libqwayland";
inline constexpr std::string_view PluginSuffix = ".so";

}  // namespace QtDetails

// QtDBus runs every function registered here on each method call that reaches the program
// from the bus, on the main thread, before the call itself is delivered. Exported by QtDBus
// but declared in no header of Qt's: declared as Qt's own test of it declares it. The tray
// checks once that it fires (TrayHostRequests) and does without it where it does not;
// test_tray_icon_bus checks it fires on a call to the program's own object, and
// test_tray_icon_bus_silent_hook the tray where it never fires.
QT_BEGIN_NAMESPACE
extern Q_DBUS_EXPORT void qDBusAddSpyHook(void (*Hook)(const QDBusMessage&));
QT_END_NAMESPACE
