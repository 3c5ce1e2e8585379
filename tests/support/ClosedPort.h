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
    // "http://127.0.0.1:PORT/kurlar/today.html"
    std::string Url() const;

private:
    int Fd = -1;
    int PortNumber = 0;
};
