/*
 * Finds out which tray hosts are present and signals when one may have come, for two protocols:
 * XEmbed through an X11 selection and StatusNotifierItem through the session bus. FindTrayHosts
 * takes a snapshot, while WatchForTrayHosts connects its callers to one shared timer, which bus
 * signals, an X11 event filter and ReportTrayHostChange start. Separately, a D-Bus hook keeps the
 * point of a host's menu request until TakeHostMenuPoint collects it. The override pointers, where
 * set, are asked before the desktop or Qt.
 */
#include "components/internal/TrayAvailability.h"

#include <xcb/xcb.h>

#include <QAbstractNativeEventFilter>
#include <QByteArray>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QGuiApplication>
#include <QLatin1String>
#include <QPointer>
#include <QSystemTrayIcon>
#include <QTimer>

#include <cstdint>
#include <utility>

#include "components/internal/X11.h"

// QtDBus runs every registered function on each method call reaching the program, on the
// main thread, before the call itself is delivered.
extern void qDBusAddSpyHook(void (*Hook)(const QDBusMessage&));

namespace {

TrayAvailabilityCheck Override = nullptr;
TrayGeometryCheck GeometryOverride = nullptr;
TrayHostsCheck HostsOverride = nullptr;
std::optional<QPoint> HostMenuPoint;

const QLatin1String WatcherService("org.kde.StatusNotifierWatcher");

bool StatusNotifierWatcherThere() {
    QDBusConnection Bus = QDBusConnection::sessionBus();
    return Bus.isConnected() && Bus.interface() != nullptr &&
           Bus.interface()->isServiceRegistered(WatcherService);
}

bool StatusNotifierHostRegistered() {
    QDBusConnection Bus = QDBusConnection::sessionBus();
    QDBusMessage Get = QDBusMessage::createMethodCall(
        WatcherService, QStringLiteral("/StatusNotifierWatcher"),
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    // The watcher's service name is also the name of its interface, which Get expects as its first
    // argument.
    Get << QString(WatcherService) << QStringLiteral("IsStatusNotifierHostRegistered");
    // A watcher that does not answer soon is taken for one without a host; it says when one
    // registers.
    constexpr int AnswerMs = 2000;
    // This blocks the calling thread until the answer comes or the time is up.
    const QDBusMessage Reply = Bus.call(Get, QDBus::Block, AnswerMs);
    if (Reply.type() != QDBusMessage::ReplyMessage || Reply.arguments().isEmpty()) {
        return false;
    }
    // Get wraps the property's value in a D-Bus variant, so it is unwrapped before it is read. An
    // argument of another type ends as an invalid variant, which reads as false.
    return Reply.arguments().first().value<QDBusVariant>().variant().toBool();
}

// The XEmbed tray selection of the display's default screen (DISPLAY's ".N", else 0).
xcb_atom_t TraySelection(xcb_connection_t* Connection) {
    const QByteArray Display = qgetenv("DISPLAY");
    const int Dot = Display.lastIndexOf('.');
    const int Colon = Display.lastIndexOf(':');
    // ":0.1" gives "1", so the name ends in S1; ":0" has no dot and gives S0, as does an unset
    // DISPLAY. Comparing with the colon keeps a dot in a host name, as in "my.host:0", from being
    // taken for the screen's.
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
    // A failed request leaves the reply null and counts as no owner.
    return Owner != nullptr && Owner->owner != XCB_WINDOW_NONE;
}

// What tells of a tray host coming. A new XEmbed tray host announces itself with a MANAGER
// message to the root window, which Qt listens to already.
class HostWatch : public QAbstractNativeEventFilter {
public:
    HostWatch() {
        // With a zero interval the checks run from the event loop, not inside the event filter or
        // a bus handler. Starting the timer while it is pending only restarts it, so a burst of
        // announcements leads to one timeout.
        Check = new QTimer(qApp);
        Check->setSingleShot(true);
        Check->setInterval(0);
        QDBusConnection Bus = QDBusConnection::sessionBus();
        auto* Watcher = new QDBusServiceWatcher(WatcherService, Bus,
                                                QDBusServiceWatcher::WatchForRegistration, qApp);
        QObject::connect(Watcher, &QDBusServiceWatcher::serviceRegistered, Check,
                         [Timer = Check] { Timer->start(); });
        Bus.connect(WatcherService, QStringLiteral("/StatusNotifierWatcher"), WatcherService,
                    QStringLiteral("StatusNotifierHostRegistered"), Check, SLOT(start()));
        // Without an X11 connection only the session bus is watched, and no filter is installed.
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
        // The top bit marks an event sent by another client, as MANAGER messages are; it is masked
        // off to leave the event's code.
        if ((Event->response_type & 0x7f) == XCB_CLIENT_MESSAGE) {
            const auto* Client = static_cast<const xcb_client_message_event_t*>(Message);
            // A MANAGER message carries a time stamp in data32[0] and the claimed selection in
            // data32[1], so managers of other selections or of other screens' trays are passed
            // over.
            if (Client->type == Manager && Client->format == 32 &&
                Client->data.data32[1] == Selection) {
                Check->start();
            }
        }
        // False lets Qt go on to handle the message itself.
        return false;
    }

    // The application object owns the timer and deletes it while this filter lives on. The
    // QPointer then becomes null, so test it before each use.
    QPointer<QTimer> Check;

private:
    xcb_atom_t Manager = XCB_ATOM_NONE;
    xcb_atom_t Selection = XCB_ATOM_NONE;
};

// The first call must come after the application object exists, because the constructor makes it
// the parent of the timer and the bus watcher.
HostWatch& Watch() {
    // Lives as long as the program; its timer and bus watcher go with the application.
    static HostWatch* const Instance = new HostWatch;
    return *Instance;
}

}  // namespace

bool TrayAvailable() {
    return Override != nullptr ? Override() : QSystemTrayIcon::isSystemTrayAvailable();
}

TrayHosts FindTrayHosts() {
    if (HostsOverride != nullptr) {
        return HostsOverride();
    }
    TrayHosts Hosts;
    if (Override != nullptr) {
        Hosts.StatusNotifierWatcher = Hosts.StatusNotifierHost = Override();
        return Hosts;
    }
    Hosts.XEmbed = XEmbedTrayOwned();
    Hosts.StatusNotifierWatcher = StatusNotifierWatcherThere();
    // The host is asked for only when a watcher is there, which spares the blocking call
    // otherwise.
    Hosts.StatusNotifierHost = Hosts.StatusNotifierWatcher && StatusNotifierHostRegistered();
    return Hosts;
}

void WatchForTrayHosts(QObject* Context, const std::function<void()>& Check) {
    if (QTimer* Timer = Watch().Check) {
        // Each call adds a connection, so registering the same check twice runs it twice per
        // timeout.
        QObject::connect(Timer, &QTimer::timeout, Context, Check);
    }
}

void ReportTrayHostChange() {
    if (QTimer* Timer = Watch().Check) {
        Timer->start();
    }
}

QRect TrayIconGeometry(const QSystemTrayIcon* Tray) {
    if (GeometryOverride != nullptr) {
        return GeometryOverride();
    }
    return Tray != nullptr ? Tray->geometry() : QRect();
}

void StartWatchingHostRequests() {
    // The static's initialiser runs once, so repeated calls still add a single hook.
    static const bool Started = [] {
        qDBusAddSpyHook(NoteHostRequest);
        return true;
    }();
    (void)Started;
}

// Sees every method call that reaches the program, so it must stay quick and pick out menu
// requests by type, interface, member and argument count. A later request replaces a point not yet
// taken.
void NoteHostRequest(const QDBusMessage& Request) {
    const QList<QVariant> Arguments = Request.arguments();
    if (Request.type() == QDBusMessage::MethodCallMessage &&
        Request.interface() == QLatin1String("org.kde.StatusNotifierItem") &&
        Request.member() == QLatin1String("ContextMenu") && Arguments.size() == 2) {
        HostMenuPoint = QPoint(Arguments.at(0).toInt(), Arguments.at(1).toInt());
    }
}

std::optional<QPoint> TakeHostMenuPoint() {
    // Clearing the point as it is read keeps an old request from placing a later menu.
    return std::exchange(HostMenuPoint, std::nullopt);
}

void SetTrayAvailabilityCheck(TrayAvailabilityCheck Check) {
    Override = Check;
}

void SetTrayGeometryCheck(TrayGeometryCheck Check) {
    GeometryOverride = Check;
}

void SetTrayHostsCheck(TrayHostsCheck Check) {
    HostsOverride = Check;
}
