#pragma once

// Inside the component layer only, and its tests: whether a notification area can take an
// icon right now. The program always asks Qt. The layer's tests run on the offscreen
// platform, where Qt has no notification area at all; they set the answer themselves.

using TrayAvailabilityCheck = bool (*)();

bool TrayAvailable();

// For tests of the component layer only: Check answers instead of Qt (nullptr: Qt again).
void SetTrayAvailabilityCheck(TrayAvailabilityCheck Check);
