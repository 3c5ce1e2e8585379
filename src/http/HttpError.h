#pragma once

#include <string>

#include "core/Exception.h"

// What kind of failure ended an exchange, beside the message the user reads: code and tests
// tell failures apart by the kind, never by the words, which stay exactly as they are. The
// numbers travel in the fetch helper's answer (fetch/FetchFrame.h): a new kind takes the next
// one, after Coding, and the framing's version goes up.
enum class THttpErrorKind {
    Url = 1,          // the address is not an http:// or https:// URL the client can fetch
    Proxy = 2,        // the proxy's variable, its connect, its tunnel or its answer
    LookUp = 3,       // the server's name was not found
    Connect = 4,      // no connection to the server
    Timeout = 5,      // the server went silent, or the exchange ran past its bound
    Connection = 6,   // the connection failed or ended before the answer was complete
    Tls = 7,          // TLS could not be set up, or its handshake or records failed
    Certificate = 8,  // the server's certificate was not accepted
    Protocol = 9,     // the answer is not well-formed HTTP, or is larger than the bounds
    Status = 10,      // the server answered with a status other than a 2xx
    Coding = 11,      // the page came in a content or transfer coding the client cannot read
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
