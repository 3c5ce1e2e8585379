#pragma once

#include <string>

// A loopback port that refuses every connection for as long as this object lives: a socket
// bound to it that never listens. Holding it keeps any other test from taking the port
// meanwhile, so a refused connection is refused for the reason the test means.
class ClosedLoopbackPort {
public:
    ClosedLoopbackPort();
    ~ClosedLoopbackPort();
    ClosedLoopbackPort(const ClosedLoopbackPort&) = delete;
    ClosedLoopbackPort& operator=(const ClosedLoopbackPort&) = delete;

    int Port() const { return PortNumber; }
    // An address on that port, the rates page's path unless told otherwise.
    std::string Url(const std::string& Path = "/kurlar/today.html") const;

private:
    int Fd = -1;
    int PortNumber = 0;
};
