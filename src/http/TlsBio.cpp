#include "http/TlsBio.h"

#include <openssl/bio.h>
#include <openssl/ssl.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>

#include "http/HttpError.h"

namespace {

constexpr std::size_t FirstBytesKept = 5;

TSocketBio* StateOf(BIO* Bio) {
    return static_cast<TSocketBio*>(BIO_get_data(Bio));
}

int BioWrite(BIO* Bio, const char* Data, std::size_t Size, std::size_t* Written) {
    TSocketBio* State = StateOf(Bio);
    BIO_clear_retry_flags(Bio);
    State->LastErrno = 0;
    const ssize_t Sent = ::send(State->Fd, Data, Size, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (Sent >= 0) {
        *Written = static_cast<std::size_t>(Sent);
        return 1;
    }
    State->LastErrno = errno;
    if (errno == EAGAIN || errno == EINTR) {
        BIO_set_retry_write(Bio);
    }
    return 0;
}

int BioRead(BIO* Bio, char* Data, std::size_t Size, std::size_t* Read) {
    TSocketBio* State = StateOf(Bio);
    BIO_clear_retry_flags(Bio);
    State->LastErrno = 0;
    // The library reads record after record inside one call for as long as they carry no
    // data (key updates, requests to renegotiate), so a peer that sends nothing else could
    // hold a single read without end. Past the deadline it gets nothing more, as if the
    // socket were empty, and the caller's wait ends the exchange.
    if (TClock::now() >= State->Deadline) {
        BIO_set_retry_read(Bio);
        return 0;
    }
    const ssize_t Got = ::recv(State->Fd, Data, Size, MSG_DONTWAIT);
    if (Got > 0) {
        const std::size_t Keep =
            std::min(FirstBytesKept - State->FirstBytes.size(), static_cast<std::size_t>(Got));
        State->FirstBytes.append(Data, Keep);
        *Read = static_cast<std::size_t>(Got);
        return 1;
    }
    if (Got == 0) {
        State->AtEnd = true;
        return 0;
    }
    State->LastErrno = errno;
    if (errno == EAGAIN || errno == EINTR) {
        BIO_set_retry_read(Bio);
    }
    return 0;
}

long BioControl(BIO* Bio, int Command, long, void*) {
    switch (Command) {
        case BIO_CTRL_EOF:
            return StateOf(Bio)->AtEnd ? 1 : 0;
        case BIO_CTRL_FLUSH:
            return 1;  // nothing is buffered here
        default:
            return 0;
    }
}

int BioCreate(BIO* Bio) {
    BIO_set_data(Bio, new TSocketBio);
    BIO_set_init(Bio, 1);
    return 1;
}

int BioDestroy(BIO* Bio) {
    delete StateOf(Bio);
    BIO_set_data(Bio, nullptr);
    return 1;
}

// The method is made once and kept for the program's life.
const BIO_METHOD* SocketBioMethod() {
    static BIO_METHOD* const Method = [] {
        BIO_METHOD* Made =
            BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "kur non-blocking socket");
        if (Made == nullptr) {
            throw EHttpError(THttpErrorKind::Tls, "TLS could not be set up: out of memory.");
        }
        BIO_meth_set_write_ex(Made, BioWrite);
        BIO_meth_set_read_ex(Made, BioRead);
        BIO_meth_set_ctrl(Made, BioControl);
        BIO_meth_set_create(Made, BioCreate);
        BIO_meth_set_destroy(Made, BioDestroy);
        return Made;
    }();
    return Method;
}

}  // namespace

bio_st* NewDeadlineBio(int Fd, TClock::time_point Deadline) {
    BIO* Made = BIO_new(SocketBioMethod());
    if (Made != nullptr) {
        StateOf(Made)->Fd = Fd;
        StateOf(Made)->Deadline = Deadline;
    }
    return Made;
}

TSocketBio* SocketOf(ssl_st* Session) {
    return StateOf(SSL_get_rbio(Session));
}
