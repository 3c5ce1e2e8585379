#pragma once

#include <string>

// Socket failures are reported as "Socket Error # " + number + CRLF + description, with
// the Winsock error numbers, so that the messages read the same on every platform.

// The message for a failed socket call's errno.
std::string SocketErrorMessage(int Errno);

[[noreturn]] void ThrowSocketError(int Errno);

// A failed name lookup: number 11001 and no description, so the message ends with CRLF.
std::string NameLookupErrorMessage();
