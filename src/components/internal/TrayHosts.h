#pragma once

// Inside the component layer only, and its tests: which tray hosts the desktop has, asked of
// the desktop itself, and the watch for a host coming. The program always asks the desktop
// (or Qt). The layer's tests run on the offscreen platform, where Qt has no notification area
// at all; they set the answers themselves.

#include <functional>

class QObject;

// The bus name of the StatusNotifierItem watcher, with which hosts register.
inline constexpr char StatusNotifierWatcherService[] = "org.kde.StatusNotifierWatcher";
// A watcher (or the bus) that does not answer this soon is taken for one without a host; it
// says when one registers. Milliseconds.
inline constexpr int WatcherAnswerMs = 2000;

using TrayAvailabilityCheck = bool (*)();
struct TrayHosts;
using TrayHostsCheck = TrayHosts (*)();

// Qt's answer for the protocol it took for its icons.
bool TrayAvailable();

// The tray hosts there are, asked of the desktop itself. Qt is not asked: it picks its
// protocol for good on its first look (the D-Bus one only where a StatusNotifierItem host
// is registered by then), which must not come before a host is there.
struct TrayHosts {
    // An owner of the screen's XEmbed tray selection.
    bool XEmbed = false;
    // A StatusNotifierItem watcher on the session bus, and whether a host registered with it.
    bool StatusNotifierWatcher = false;
    bool StatusNotifierHost = false;

    bool Any() const { return XEmbed || StatusNotifierHost; }
};
// They are looked for without waiting on the session bus: Found runs with the answer from the
// event loop, while Context lives, once the StatusNotifierItem watcher has answered (or has
// not within a bound, and is then taken for one without a host). Where the answer is known
// without asking the bus (the tests' checks below, no session bus), Found runs at once.
void LookForTrayHosts(QObject* Context, const std::function<void(const TrayHosts&)>& Found);

// Runs Check from the event loop, while Context lives, whenever a tray host may have come:
// a StatusNotifierItem watcher or host registered on the session bus, or a new owner of
// the XEmbed tray selection.
void WatchForTrayHosts(QObject* Context, const std::function<void()>& Check);
// For tests of the component layer only: as if a tray host had come.
void ReportTrayHostChange();

// For tests of the component layer only: Check answers instead of the desktop and Qt
// (nullptr: they again); to LookForTrayHosts, its answer is whether a StatusNotifierItem
// host (and its watcher) is there.
void SetTrayAvailabilityCheck(TrayAvailabilityCheck Check);
// For tests of the component layer only: Check answers LookForTrayHosts (nullptr: as above).
void SetTrayHostsCheck(TrayHostsCheck Check);
