#include "components/internal/TrayMouse.h"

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
