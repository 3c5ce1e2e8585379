#pragma once

#include <string>

#include "core/Exception.h"

// What kind of failure ended an exchange, beside the message the user reads: code and tests
// tell failures apart by the kind, never by the words, which stay exactly as they are.
enum class THttpErrorKind {
    Url,          // the address is not an http:// or https:// URL the client can fetch
    Proxy,        // the proxy's variable, its connect, its tunnel or its answer
    LookUp,       // the server's name was not found
    Connect,      // no connection to the server
    Timeout,      // the server went silent, or the exchange ran past its bound
    Connection,   // the connection failed or ended before the answer was complete
    Tls,          // TLS could not be set up, or its handshake or records failed
    Certificate,  // the server's certificate was not accepted
    Protocol,     // the answer is not well-formed HTTP, or is larger than the bounds
    Status,       // the server answered with a status other than a 2xx
    Coding,       // the page came in a content or transfer coding the client cannot read
};

// The kind's name, as "certificate": for logs and test output.
const char* HttpErrorKindName(THttpErrorKind Kind) noexcept;

// A failure of the HTTP client. Still an Exception, so everything that catches the program's
// one exception class catches this one with the same message.
class EHttpError : public Exception {
public:
    EHttpError(THttpErrorKind Kind, std::string Message);

    THttpErrorKind Kind() const noexcept { return ErrorKind; }

private:
    THttpErrorKind ErrorKind;
};
