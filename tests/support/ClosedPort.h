#pragma once

#include <string>

// A loopback port that nothing listens on (bound once, then released), so connecting
// to it is refused.
int ClosedLoopbackPort();
// The rates page's address on that port.
std::string ClosedLoopbackUrl();
