#include "http/SocketError.h"

#include <cerrno>

namespace {

struct TSocketErrorName {
    int Errno;
    int Winsock;
    const char* Description;
};

// errno values a socket call can give, with the message's number for the same failure.
// Linux errors with no number of their own go to the nearest one (EPIPE: the peer has
// dropped the connection, which the messages call a reset).
constexpr TSocketErrorName SocketErrors[] = {
    {EINTR, 10004, "Interrupted system call."},
    {EBADF, 10009, "Bad file descriptor."},
    {EACCES, 10013, "Permission denied."},
    {EPERM, 10013, "Permission denied."},
    {EFAULT, 10014, "Bad address."},
    {EINVAL, 10022, "Invalid argument."},
    {EMFILE, 10024, "Too many open files."},
    {ENFILE, 10024, "Too many open files."},
    {EWOULDBLOCK, 10035, "Operation would block."},
    {EINPROGRESS, 10036, "Operation now in progress."},
    {EALREADY, 10037, "Operation already in progress."},
    {ENOTSOCK, 10038, "Socket operation on non-socket."},
    {EDESTADDRREQ, 10039, "Destination address required."},
    {EMSGSIZE, 10040, "Message too long."},
    {EPROTOTYPE, 10041, "Protocol wrong type for socket."},
    {ENOPROTOOPT, 10042, "Bad protocol option."},
    {EPROTONOSUPPORT, 10043, "Protocol not supported."},
    {ESOCKTNOSUPPORT, 10044, "Socket type not supported."},
    {EOPNOTSUPP, 10045, "Operation not supported on socket."},
    {EPFNOSUPPORT, 10046, "Protocol family not supported."},
    {EAFNOSUPPORT, 10047, "Address family not supported by protocol family."},
    {EADDRINUSE, 10048, "Address already in use."},
    {EADDRNOTAVAIL, 10049, "Cannot assign requested address."},
    {ENETDOWN, 10050, "Network is down."},
    {ENETUNREACH, 10051, "Network is unreachable."},
    {ENONET, 10051, "Network is unreachable."},
    {ENETRESET, 10052, "Network dropped connection on reset."},
    {ECONNABORTED, 10053, "Software caused connection abort."},
    {ECONNRESET, 10054, "Connection reset by peer."},
    {EPIPE, 10054, "Connection reset by peer."},
    {EPROTO, 10054, "Connection reset by peer."},
    {ENOBUFS, 10055, "No buffer space available."},
    {ENOMEM, 10055, "No buffer space available."},
    {EISCONN, 10056, "Socket is already connected."},
    {ENOTCONN, 10057, "Socket is not connected."},
    {ESHUTDOWN, 10058, "Cannot send after socket shutdown."},
    {ETOOMANYREFS, 10059, "Too many references."},
    {ETIMEDOUT, 10060, "Connection timed out."},
    {ECONNREFUSED, 10061, "Connection refused."},
    {ELOOP, 10062, "Too many levels of symbolic links."},
    {ENAMETOOLONG, 10063, "Name too long."},
    {EHOSTDOWN, 10064, "Host is down."},
    {EHOSTUNREACH, 10065, "No route to host."},
};

// The message's number for "host not found".
constexpr int NameLookupFailed = 11001;

std::string Format(int Number, const char* Description) {
    return "Socket Error # " + std::to_string(Number) + "\r\n" + Description;
}

}  // namespace

std::string SocketErrorMessage(int Errno) {
    for (const TSocketErrorName& Entry : SocketErrors) {
        if (Entry.Errno == Errno) {
            return Format(Entry.Winsock, Entry.Description);
        }
    }
    // A number the client has no text for: its own number and an empty description, so
    // the message ends with the line break.
    return Format(Errno, "");
}

void ThrowSocketError(int Errno, THttpErrorKind Kind) {
    throw EHttpError(Kind, SocketErrorMessage(Errno));
}

std::string NameLookupErrorMessage() {
    return Format(NameLookupFailed, "");
}
