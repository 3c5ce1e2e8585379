/*
 * Gives each failure kind a short printable name and builds the exception that carries a kind
 * beside its message.
 */
#include "http/HttpError.h"

#include <utility>

const char* HttpErrorKindName(THttpErrorKind Kind) noexcept {
    switch (Kind) {
        case THttpErrorKind::Url:
            return "URL";
        case THttpErrorKind::Proxy:
            return "proxy";
        case THttpErrorKind::LookUp:
            return "look-up";
        case THttpErrorKind::Connect:
            return "connect";
        case THttpErrorKind::Timeout:
            return "timeout";
        case THttpErrorKind::Connection:
            return "connection";
        case THttpErrorKind::Tls:
            return "TLS";
        case THttpErrorKind::Certificate:
            return "certificate";
        case THttpErrorKind::Protocol:
            return "protocol";
        case THttpErrorKind::Status:
            return "status";
        case THttpErrorKind::Coding:
            return "coding";
    }
    // Reached only by a value outside the enumerators, such as a number cast to the type. With no
    // default in the switch, compilers can warn when a new kind has no case.
    return "unknown";
}

EHttpError::EHttpError(THttpErrorKind Kind, std::string Message)
    : Exception(std::move(Message)), ErrorKind(Kind) {}
