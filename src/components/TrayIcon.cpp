#include "components/TrayIcon.h"

#include <QApplication>
#include <QEvent>
#include <QMouseEvent>
#include <QSessionManager>
#include <QWidget>

#include <utility>

#include "components/Application.h"
#include "components/Form.h"
#include "components/Menu.h"
#include "components/internal/AfterFirstPaint.h"
#include "components/internal/Text.h"
#include "components/internal/TrayAvailability.h"
#include "components/internal/TrayIconWindow.h"
#include "components/internal/Widgets.h"
#include "components/trayicon/TrayIconPrivate.h"
#include "core/StartupTrace.h"

// The tray's policy. This file is its public face, and sorts Qt's events to the concern they
// belong to; the concerns are each in a file of their own in trayicon/ (when the icon is
// added, what each mouse command does, the window hidden in the icon), on one state
// (trayicon/TrayIconPrivate.h). What they stand on is in internal/ (TrayHosts,
// TrayHostRequests, TrayAvailability, TrayIconWindow, TrayMouse).

TTrayIcon::Private::Private(TTrayIcon& Icon)
    : Icon(Icon),
      Mouse(
          this,
          [this](bool MenuWasOpen) {
              Dispatch([this, MenuWasOpen] { DoubleClicked(MenuWasOpen); });
          },
          [this] { Dispatch([this] { OpenPopup(); }); }) {
    // The session's end: the icon goes at once. Doing nothing more agrees to the end.
    connect(qApp, &QGuiApplication::commitDataRequest, this,
            [this](QSessionManager&) { Dispatch([this] { SessionEnding(); }); });
    // The program's end: the icon goes with the loop; the window stays as it is.
    connect(qApp, &QCoreApplication::aboutToQuit, this,
            [this] { Dispatch([this] { RemoveIcon(); }); });
    HostGrace.setSingleShot(true);
    HostGrace.setInterval(TTrayIcon::HostGraceMs);
    connect(&HostGrace, &QTimer::timeout, this, [this] { Dispatch([this] { CheckIconKept(); }); });
    HostSettle.setSingleShot(true);
    HostSettle.setInterval(HostSettleMs);
    connect(&HostSettle, &QTimer::timeout, this, [this] {
        Dispatch([this] {
            HostSettled = true;
            HostMayHaveCome();
        });
    });
    qApp->installEventFilter(this);
}

bool TTrayIcon::Private::eventFilter(QObject* Object, QEvent* Event) {
    switch (Event->type()) {
        case QEvent::WindowStateChange: {
            const TForm* Form = MainWindowForm();
            // A minimise is the user's, of a window on the screen. A window manager may
            // report a window minimised for a moment while it is still mapping it: mutter 48
            // sets WM_STATE Iconic before the window was ever viewable, then Normal again,
            // and Qt's X11 platform passes each on as a state change (seen on Qt 6.8). Taken
            // for a minimise, that would hide the window at every start and restore.
            if (Icon.IsVisible && Form != nullptr && Object == WidgetOf(*Form) &&
                WidgetOf(*Form)->isMinimized() && Form->ShownSinceMap()) {
                // Once the minimise has run its course: hiding in the middle of it would
                // leave the window manager with a half-done state change.
                QMetaObject::invokeMethod(
                    this, [this] { Dispatch([this] { HideInIcon(); }); }, Qt::QueuedConnection);
            }
            break;
        }
        case QEvent::Show:
            // Qt shows the icon's window when an XEmbed host docks it: the menu is the
            // icon's own to open there.
            if (IsIconWindow(Object)) {
                GiveMenuToHost();
            }
            break;
        case QEvent::Hide:
            // Qt hides the icon's window when its tray host goes, and shows it again in
            // the next one.
            if (IsIconWindow(Object)) {
                HostGone();
            }
            break;
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseButtonRelease:
            // The same event comes to the window's widget; that is where it counts.
            if (auto* Widget = qobject_cast<QWidget*>(Object)) {
                return Mouse.Event(Widget, static_cast<QMouseEvent*>(Event), IsIconWindow(Widget),
                                   TrayIconGeometry(Tray));
            }
            break;
        default:
            break;
    }
    return false;
}

void TTrayIcon::Private::SessionEnding() {
    // The log-off may yet be cancelled; the icon stays away even then.
    Icon.SetVisible(false);
}

TTrayIcon::TTrayIcon(TComponent* Owner)
    : TComponent(Owner), Data(std::make_unique<Private>(*this)) {}

TTrayIcon::~TTrayIcon() {
    delete Data->Tray.data();
}

void TTrayIcon::SetVisible(bool Visible) {
    if (Visible == IsVisible) {
        return;
    }
    if (!Visible) {
        Data->RemoveIcon();
        // A window hidden in the icon would be lost without it: it comes back as a
        // minimised window with its task-bar entry.
        Data->BringBackFromIcon();
        return;
    }
    IsVisible = true;
    // Asked for while its window is built: that window's first paint goes first.
    auto* Form = dynamic_cast<TForm*>(Owner());
    if (Application->BuildingDesign() && Form != nullptr) {
        AfterFirstPaint(WidgetOf(*Form), Data.get(),
                        [this] { Data->Dispatch([this] { Data->HostMayHaveCome(); }); });
        return;
    }
    // Without a host the window starts as usual; the icon comes with the first host.
    Data->HostMayHaveCome();
    KUR_STARTUP_MARK("tray: notification area looked for");
}

void TTrayIcon::SetPopupMenu(TPopupMenu* Menu) {
    if (this->Menu != nullptr) {
        RemoveFreeNotification(this->Menu);
    }
    this->Menu = Menu;
    if (this->Menu != nullptr) {
        FreeNotification(this->Menu);
    }
    Data->GiveMenuToHost();
}

void TTrayIcon::SetHint(std::string Hint) {
    IconHint = std::move(Hint);
    if (Data->Tray) {
        Data->Tray->setToolTip(FromWindows1254(IconHint));
    }
}

void TTrayIcon::Restore() {
    Data->RestoreWindow();
}

void TTrayIcon::NameChanged() {
    if (Data->Tray) {
        Data->Tray->setObjectName(QString::fromStdString(Name()));
    }
}

void TTrayIcon::Notification(TComponent* Component) {
    TComponent::Notification(Component);
    if (Component == Menu) {
        Menu = nullptr;
        Data->GiveMenuToHost();
    }
}
