#include "components/internal/TrayAvailability.h"

#include <QSystemTrayIcon>

namespace {

TrayAvailabilityCheck Override = nullptr;
TrayGeometryCheck GeometryOverride = nullptr;

}  // namespace

bool TrayAvailable() {
    return Override != nullptr ? Override() : QSystemTrayIcon::isSystemTrayAvailable();
}

QRect TrayIconGeometry(const QSystemTrayIcon* Tray) {
    if (GeometryOverride != nullptr) {
        return GeometryOverride();
    }
    return Tray != nullptr ? Tray->geometry() : QRect();
}

void SetTrayAvailabilityCheck(TrayAvailabilityCheck Check) {
    Override = Check;
}

void SetTrayGeometryCheck(TrayGeometryCheck Check) {
    GeometryOverride = Check;
}
