/*
 * Works out which tray hosts the desktop has and notices when one may have come. A look takes a
 * test's answer first if one is set. Otherwise it waits for the X server to say who owns the tray
 * selection, then puts a question to the session bus, whose answer arrives later through the event
 * loop. Separately, a single watch, made on first use, turns bus signals and X client messages
 * into starts of one shared timer, whose timeout runs the registered checks. The timeout carries
 * no result, so a check has to look again to learn what is there.
 */
#include "components/internal/TrayHosts.h"

#include <xcb/xcb.h>

#include <QAbstractNativeEventFilter>
#include <QByteArray>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QLatin1String>
#include <QPointer>
#include <QSystemTrayIcon>
#include <QTimer>

#include "components/internal/X11.h"

namespace {

TrayAvailabilityCheck Override = nullptr;
TrayHostsCheck HostsOverride = nullptr;

const QLatin1String WatcherService(StatusNotifierWatcherService);

QDBusMessage HostRegisteredQuestion() {
    QDBusMessage Get = QDBusMessage::createMethodCall(
        WatcherService, QStringLiteral("/StatusNotifierWatcher"),
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    // Get takes an interface and a property; the watcher's interface has the same name as its
    // service.
    Get << QString(WatcherService) << QStringLiteral("IsStatusNotifierHostRegistered");
    // Only a watcher that is there counts: asking must not start one.
    Get.setAutoStartService(false);
    return Get;
}

// The watcher's answer: whether it is there, and whether it says a host registered.
void ReadHostRegistered(const QDBusMessage& Reply, TrayHosts& Hosts) {
    if (Reply.type() == QDBusMessage::ReplyMessage) {
        Hosts.StatusNotifierWatcher = true;
        // Get wraps the value in a variant, hence the unwrapping; an empty reply or one of another
        // type ends up as false.
        Hosts.StatusNotifierHost =
            !Reply.arguments().isEmpty() &&
            Reply.arguments().first().value<QDBusVariant>().variant().toBool();
        return;
    }
    // Any other failure (no answer in time, a watcher without the property) is a watcher
    // without a host.
    const QString Error = Reply.errorName();
    Hosts.StatusNotifierWatcher =
        Error != QLatin1String("org.freedesktop.DBus.Error.ServiceUnknown") &&
        Error != QLatin1String("org.freedesktop.DBus.Error.NameHasNoOwner") &&
        Error != QLatin1String("org.freedesktop.DBus.Error.Disconnected");
    Hosts.StatusNotifierHost = false;
}

// The XEmbed tray selection of the display's default screen (DISPLAY's ".N", else 0).
xcb_atom_t TraySelection(xcb_connection_t* Connection) {
    const QByteArray Display = qgetenv("DISPLAY");
    const int Dot = Display.lastIndexOf('.');
    const int Colon = Display.lastIndexOf(':');
    // ":0.1" gives "1". In "a.b:0" the last dot (1) lies before the colon (3), so it belongs to
    // the host name and the screen is "0"; an unset DISPLAY gives -1 for both and also "0".
    const QByteArray Screen = Dot > Colon ? Display.mid(Dot + 1) : QByteArray("0");
    const QByteArray Name = "_NET_SYSTEM_TRAY_S" + Screen;
    return InternAtom(Connection, std::string_view(Name.constData(), Name.size()));
}

bool XEmbedTrayOwned() {
    xcb_connection_t* Connection = X11Connection();
    if (Connection == nullptr) {
        return false;
    }
    const xcb_atom_t Selection = TraySelection(Connection);
    if (Selection == XCB_ATOM_NONE) {
        return false;
    }
    const X11Reply<xcb_get_selection_owner_reply_t> Owner(xcb_get_selection_owner_reply(
        Connection, xcb_get_selection_owner(Connection, Selection), nullptr));
    // A failed request leaves no reply and counts as no owner.
    return Owner != nullptr && Owner->owner != XCB_WINDOW_NONE;
}

// What tells of a tray host coming. A new XEmbed tray host announces itself with a MANAGER
// message to the root window, which Qt listens to already.
class HostWatch : public QAbstractNativeEventFilter {
public:
    HostWatch() {
        Check = new QTimer(qApp);
        Check->setSingleShot(true);
        // Signals that come close together restart the one pending shot, so the checks run once
        // for them, from the event loop.
        Check->setInterval(0);
        QDBusConnection Bus = QDBusConnection::sessionBus();
        auto* Watcher = new QDBusServiceWatcher(WatcherService, Bus,
                                                QDBusServiceWatcher::WatchForRegistration, qApp);
        QObject::connect(Watcher, &QDBusServiceWatcher::serviceRegistered, Check,
                         [Timer = Check] { Timer->start(); });
        // Needed beside the service watcher: a host may register with a watcher that has long been
        // running.
        Bus.connect(WatcherService, QStringLiteral("/StatusNotifierWatcher"), WatcherService,
                    QStringLiteral("StatusNotifierHostRegistered"), Check, SLOT(start()));
        if (xcb_connection_t* Connection = X11Connection()) {
            Manager = InternAtom(Connection, "MANAGER");
            Selection = TraySelection(Connection);
            qApp->installNativeEventFilter(this);
        }
    }

    bool nativeEventFilter(const QByteArray& Type, void* Message, qintptr*) override {
        if (Type != "xcb_generic_event_t" || Check == nullptr) {
            return false;
        }
        const auto* Event = static_cast<const xcb_generic_event_t*>(Message);
        // The top bit marks an event sent by another client, as MANAGER messages are: 161 & 0x7f
        // is 33, a client message.
        if ((Event->response_type & 0x7f) == XCB_CLIENT_MESSAGE) {
            const auto* Client = static_cast<const xcb_client_message_event_t*>(Message);
            // The second data word names the selection taken; managers of other selections are
            // ignored.
            if (Client->type == Manager && Client->format == 32 &&
                Client->data.data32[1] == Selection) {
                Check->start();
            }
        }
        // The event is only observed, so Qt still gets it.
        return false;
    }

    // Becomes null when the application deletes the timer, while this object lives on; users test
    // it first.
    QPointer<QTimer> Check;

private:
    xcb_atom_t Manager = XCB_ATOM_NONE;
    xcb_atom_t Selection = XCB_ATOM_NONE;
};

// The first call needs the application object, which becomes the timer's parent.
HostWatch& Watch() {
    // Lives as long as the program; its timer and bus watcher go with the application.
    static HostWatch* const Instance = new HostWatch;
    return *Instance;
}

}  // namespace

bool TrayAvailable() {
    return Override != nullptr ? Override() : QSystemTrayIcon::isSystemTrayAvailable();
}

void LookForTrayHosts(QObject* Context, const std::function<void(const TrayHosts&)>& Found) {
    if (HostsOverride != nullptr) {
        Found(HostsOverride());
        return;
    }
    TrayHosts Hosts;
    if (Override != nullptr) {
        // XEmbed stays false, so Any() equals the test's answer.
        Hosts.StatusNotifierWatcher = Hosts.StatusNotifierHost = Override();
        Found(Hosts);
        return;
    }
    // Asked before the bus, so that an XEmbed host is reported even without a session bus.
    Hosts.XEmbed = XEmbedTrayOwned();
    QDBusConnection Bus = QDBusConnection::sessionBus();
    if (!Bus.isConnected()) {
        Found(Hosts);
        return;
    }
    auto* Answer =
        new QDBusPendingCallWatcher(Bus.asyncCall(HostRegisteredQuestion(), WatcherAnswerMs));
    // With Context as receiver, Found is dropped if Context dies first; the lambda completes its
    // own copy of Hosts, XEmbed already filled in.
    QObject::connect(Answer, &QDBusPendingCallWatcher::finished, Context,
                     [Hosts, Found](QDBusPendingCallWatcher* Call) mutable {
                         ReadHostRegistered(Call->reply(), Hosts);
                         Found(Hosts);
                     });
    // Freed once answered, whether Context still lives or not.
    QObject::connect(Answer, &QDBusPendingCallWatcher::finished, Answer, &QObject::deleteLater);
}

void WatchForTrayHosts(QObject* Context, const std::function<void()>& Check) {
    // Each call adds a connection, so a check registered twice runs twice.
    if (QTimer* Timer = Watch().Check) {
        QObject::connect(Timer, &QTimer::timeout, Context, Check);
    }
}

void ReportTrayHostChange() {
    if (QTimer* Timer = Watch().Check) {
        Timer->start();
    }
}

void SetTrayAvailabilityCheck(TrayAvailabilityCheck Check) {
    Override = Check;
}

void SetTrayHostsCheck(TrayHostsCheck Check) {
    HostsOverride = Check;
}
