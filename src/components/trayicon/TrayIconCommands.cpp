// TTrayIcon: what each mouse command on the icon does.

#include <QApplication>
#include <QCursor>
#include <QWidget>

#include "components/Menu.h"
#include "components/internal/MenuPlacement.h"
#include "components/internal/TrayAvailability.h"
#include "components/internal/TrayHostRequests.h"
#include "components/internal/Widgets.h"
#include "components/trayicon/TrayIconPrivate.h"

void TTrayIcon::Private::Activated(QSystemTrayIcon::ActivationReason Reason) {
    // Qt knows where the icon is only when it holds the icon's own window (XEmbed); only
    // then are its mouse buttons seen, double-clicks among them.
    const bool SeesDoubleClicks = TrayIconGeometry(Tray).isValid();
    // The point of a StatusNotifierItem host's menu request belongs to that request alone.
    HostMenuPoint = TakeHostMenuPoint();
    if (Reason != QSystemTrayIcon::Context) {
        HostMenuPoint.reset();
    }
    Command(TrayMouseCommandOf(Reason, SeesDoubleClicks));
    HostMenuPoint.reset();
}

void TTrayIcon::Private::Command(TTrayIconMouse Command) {
    if (Command == imNone) {
        return;
    }
    if (Command == Icon.RestoreCommand) {
        RestoreWindow();
    }
    if (Command == Icon.PopupOn) {
        PopupOnRelease();
    }
}

void TTrayIcon::Private::DoubleClicked(bool MenuWasOpen) {
    Command(imDoubleClick);
    // Qt closes every open menu when it shows a window; the menu comes back where it was.
    if (MenuWasOpen && Icon.Menu != nullptr && !WidgetOf(*Icon.Menu)->isVisible()) {
        Icon.Menu->Popup(PopupAt.x(), PopupAt.y());
    }
}

void TTrayIcon::Private::PopupOnRelease() {
    // XEmbed reports the right button's press; its release comes to the icon's window
    // afterwards. Other reports come with no button held.
    if (QGuiApplication::mouseButtons() & Qt::RightButton) {
        Mouse.AwaitRelease();
    } else {
        OpenPopup();
    }
}

void TTrayIcon::Private::OpenPopup() {
    if (Icon.Menu == nullptr || !IconOpensMenuForHost()) {
        return;
    }
    if (QWidget* Active = QApplication::activeWindow()) {
        Active->raise();
        Active->activateWindow();
    }
    // Where the host's pointer is may be unknown to the program (its panel another client's
    // surface, as under Xwayland): the host's own point wins.
    PopupAt = HostMenuPoint.value_or(QCursor::pos());
    Icon.Menu->Popup(PopupAt.x(), PopupAt.y());
}

TTrayIconMouse TrayMouseCommandOf(QSystemTrayIcon::ActivationReason Reason, bool SeesDoubleClicks) {
    switch (Reason) {
        case QSystemTrayIcon::Context:
            return imRightClickUp;
        case QSystemTrayIcon::DoubleClick:
            return imDoubleClick;
        case QSystemTrayIcon::Trigger:
            return SeesDoubleClicks ? imNone : imDoubleClick;
        case QSystemTrayIcon::MiddleClick:
        case QSystemTrayIcon::Unknown:
            break;
    }
    return imNone;
}
