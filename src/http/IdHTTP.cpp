#include "http/IdHTTP.h"

#include <unistd.h>

#include "core/Exception.h"

TIdHTTP::TIdHTTP() = default;

TIdHTTP::~TIdHTTP() {
    CloseConnection();
}

std::string TIdHTTP::Get(const std::string& Url) {
    CloseConnection();
    throw Exception("HTTP client not built yet: " + Url);
}

void TIdHTTP::CloseConnection() noexcept {
    if (ConnectionFd >= 0) {
        ::close(ConnectionFd);
        ConnectionFd = -1;
    }
}
