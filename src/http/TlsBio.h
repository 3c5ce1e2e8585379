#pragma once

#include <string>

#include "http/Socket.h"

// The socket under a TLS session, as an OpenSSL BIO of the client's own. OpenSSL's socket BIO
// writes with write(), which raises SIGPIPE when the server has gone; this one sends with
// MSG_NOSIGNAL, as the plain client does, reads nothing past the exchange's deadline, and
// keeps the first bytes the server sent to tell a plain-HTTP answer apart.

struct bio_st;
struct ssl_st;

// What the BIO saw of its socket.
struct TSocketBio {
    int Fd = -1;
    bool AtEnd = false;      // the server ended the stream (a read returned 0)
    int LastErrno = 0;       // of the last send or receive, 0 if it went through
    std::string FirstBytes;  // the first few bytes received
    // The end of the exchange: past it nothing more is read.
    TClock::time_point Deadline = TClock::time_point::max();
};

// A new BIO on the socket Fd (which it does not own), reading nothing past Deadline; nullptr
// when out of memory. The session it is given to frees it.
bio_st* NewDeadlineBio(int Fd, TClock::time_point Deadline);

// The state of the BIO Session reads through.
TSocketBio* SocketOf(ssl_st* Session);
