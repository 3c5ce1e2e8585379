// TTrayIcon: when the icon is added, in which tray host, and when it goes.

#include <QDBusConnection>
#include <QLatin1String>
#include <QMenu>

#include <utility>

#include "components/Menu.h"
#include "components/internal/Ownership.h"
#include "components/internal/Pictures.h"
#include "components/internal/Text.h"
#include "components/internal/TrayHostRequests.h"
#include "components/internal/TrayHosts.h"
#include "components/internal/TrayIconWindow.h"
#include "components/internal/Widgets.h"
#include "components/trayicon/TrayIconPrivate.h"

void TTrayIcon::Private::WatchHosts() {
    if (std::exchange(WatchingHosts, true)) {
        return;
    }
    // A StatusNotifierItem host goes with the bus name of its watcher.
    HostWatcher.setConnection(QDBusConnection::sessionBus());
    HostWatcher.setWatchMode(QDBusServiceWatcher::WatchForUnregistration);
    HostWatcher.addWatchedService(QLatin1String(StatusNotifierWatcherService));
    connect(&HostWatcher, &QDBusServiceWatcher::serviceUnregistered, this,
            [this] { Dispatch([this] { HostGone(); }); });
    WatchForTrayHosts(this, [this] { Dispatch([this] { HostMayHaveCome(); }); });
    // A StatusNotifierItem host may go while its watcher stays on the bus and claims it.
    WatchForItemReadersGoing(this, [this] { Dispatch([this] { HostGone(); }); });
}

void TTrayIcon::Private::AddIcon() {
    if (!Tray) {
        // Qt settles on its tray protocol for good when its first icon is made: made before
        // a StatusNotifierItem host is there, it would never use one.
        Tray = new QSystemTrayIcon(ApplicationIcon(), QtParentFor(Icon.Owner()));
        Tray->setObjectName(QString::fromStdString(Icon.Name()));
        if (!Icon.IconHint.empty()) {
            Tray->setToolTip(FromWindows1254(Icon.IconHint));
        }
        connect(Tray.data(), &QSystemTrayIcon::activated, this,
                [this](QSystemTrayIcon::ActivationReason Reason) {
                    Dispatch([this, Reason] { Activated(Reason); });
                });
    }
    ShowWithSmallWindowIcon(*Tray);
    GiveMenuToHost();
    // A StatusNotifierItem host's requests carry points worth reading; only then are the
    // program's incoming D-Bus calls looked at.
    if (!QtHoldsIconWindow()) {
        StartWatchingHostRequests();
    }
}

void TTrayIcon::Private::HostMayHaveCome() {
    if (!Icon.IsVisible || IconAdded()) {
        return;
    }
    // Watched from the first look on, so that no host coming or going after it is missed.
    WatchHosts();
    if (LookingForHosts) {
        LookAgain = true;
        return;
    }
    LookingForHosts = true;
    // The window and the first refresh go on meanwhile: a watcher may be slow to answer.
    LookForTrayHosts(
        this, [this](const TrayHosts& Hosts) { Dispatch([this, &Hosts] { HostsFound(Hosts); }); });
}

void TTrayIcon::Private::HostsFound(const TrayHosts& Hosts) {
    LookingForHosts = false;
    if (std::exchange(LookAgain, false)) {
        HostMayHaveCome();
        return;
    }
    if (!Icon.IsVisible || IconAdded() || !Hosts.Any()) {
        return;
    }
    // A panel that offers both protocols (MATE's) may announce its XEmbed tray before its
    // StatusNotifierItem host, and Qt, taking XEmbed then, would keep it for good.
    if (!Hosts.StatusNotifierHost && Hosts.StatusNotifierWatcher && !HostSettled) {
        if (!HostSettle.isActive()) {
            HostSettle.start();
        }
        return;
    }
    HostSettle.stop();
    // Qt takes the D-Bus protocol where a host is registered: the host's first reading of
    // the item is to be seen.
    if (Hosts.StatusNotifierHost) {
        StartWatchingHostRequests();
    }
    AddIcon();
}

void TTrayIcon::Private::GiveMenuToHost() {
    if (!Tray) {
        return;
    }
    // Under XEmbed Qt would open a menu it has on the right button's press; there the icon
    // opens it itself, on the release.
    QMenu* Menu = Icon.Menu != nullptr && !QtHoldsIconWindow()
                      ? qobject_cast<QMenu*>(WidgetOf(*Icon.Menu))
                      : nullptr;
    if (Tray->contextMenu() != Menu) {
        Tray->setContextMenu(Menu);
    }
}

void TTrayIcon::Private::RemoveIcon() {
    Mouse.Reset();
    HostGrace.stop();
    Icon.IsVisible = false;
    if (Tray) {
        Tray->hide();
    }
}

void TTrayIcon::Private::HostGone() {
    if (Icon.IsVisible && IconAdded()) {
        HostGrace.start();
    }
}
