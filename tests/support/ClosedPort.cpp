/*
 * Binds a TCP socket to a loopback port the kernel picks and reads the number back for the URL;
 * the descriptor stays open, unlistened, until destruction.
 */
#include "support/ClosedPort.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

#include "core/RatesAddress.h"

ClosedLoopbackPort::ClosedLoopbackPort() : Fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in Address{};
    Address.sin_family = AF_INET;
    Address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t Length = sizeof Address;
    // sin_port is still zero here, so bind picks a free port and getsockname writes its number
    // into Address.
    if (Fd < 0 || ::bind(Fd, reinterpret_cast<sockaddr*>(&Address), sizeof Address) != 0 ||
        ::getsockname(Fd, reinterpret_cast<sockaddr*>(&Address), &Length) != 0) {
        if (Fd >= 0) {
            ::close(Fd);
        }
        throw std::runtime_error("no free loopback port");
    }
    PortNumber = ntohs(Address.sin_port);
}

ClosedLoopbackPort::~ClosedLoopbackPort() {
    ::close(Fd);
}

std::string ClosedLoopbackPort::Url() const {
    return RatesPageUrlFor("http", "127.0.0.1", PortNumber);
}
