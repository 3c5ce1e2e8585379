#include "components/internal/TrayAvailability.h"

#include <QSystemTrayIcon>

namespace {

TrayAvailabilityCheck Override = nullptr;

}  // namespace

bool TrayAvailable() {
    return Override != nullptr ? Override() : QSystemTrayIcon::isSystemTrayAvailable();
}

void SetTrayAvailabilityCheck(TrayAvailabilityCheck Check) {
    Override = Check;
}
