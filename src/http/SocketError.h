#pragma once

#include <string>

#include "http/HttpError.h"

// Socket failures are reported as "Socket Error # " + number + CRLF + description. The
// numbers are the program's own, one per kind of failure (10061: refused, 11001: name not
// found), so that a message means the same whatever errno the system gave.

// The message for a failed socket call's errno.
std::string SocketErrorMessage(int Errno);

// Throws the message for Errno as an EHttpError of Kind.
[[noreturn]] void ThrowSocketError(int Errno, THttpErrorKind Kind = THttpErrorKind::Connection);

// A failed name lookup: number 11001 and no description, so the message ends with CRLF.
std::string NameLookupErrorMessage();
