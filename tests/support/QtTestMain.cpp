// Test main for tests of the component layer and the form: Qt's application object for
// the whole run (the offscreen platform, set by the test's environment), set up as the
// program sets it up.

#include <QApplication>

#include <gtest/gtest.h>

#include "components/Application.h"
#include "components/internal/TrayAvailability.h"
#include "components/internal/TrayHosts.h"
#include "support/ReportWatcher.h"

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    QApplication QtApplication(argc, argv);
    Application->Initialize();
    // The offscreen platform has no notification area at all. The tests act on a desktop
    // that has one, as the program needs; those about its absence say so for themselves.
    SetTrayAvailabilityCheck([] { return true; });
    SetIconHostedCheck([] { return true; });
    // A report that no test answers would wait for a user forever: this one closes it
    // after ReportWatcher::MaxOpen and fails the test instead.
    ReportWatcher SafetyNet([](QMessageBox&) { return false; });
    return RUN_ALL_TESTS();
}
