/*
 * Serves one fetch over a socket, from reading the request to sending the answer. ServeFetch reads
 * and decodes the request, confines the process to the ports and paths that this request needs,
 * and only then creates the client and runs its Get. Whatever Get returns or throws becomes one
 * answer frame. If the client still holds its connection after that, the function stays in a
 * receive loop, which keeps the client alive until the other end closes.
 */
#include "fetch/FetchHelper.h"

#include <sys/socket.h>

#include <cerrno>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "core/Exception.h"
#include "fetch/Confinement.h"
#include "fetch/FetchFrame.h"
#include "http/HttpError.h"
#include "http/HttpUrl.h"
#include "http/IdHTTP.h"
#include "http/Proxy.h"

extern char** environ;

namespace {

// The request, or nullopt when the program went away first.
std::optional<std::string> ReadRequestFrame(int Fd) {
    std::string Received;
    for (;;) {
        const TFetchFrameScan Frame = ScanFetchFrame(Received, true);
        // A malformed frame becomes an empty string, which splits into no fields;
        // DecodeFetchRequest then refuses it and ServeFetch sends its failure.
        if (Frame.Status != TFetchFrameScan::TStatus::Incomplete) {
            // A malformed request is answered as one that cannot be read.
            return Frame.Status == TFetchFrameScan::TStatus::Complete ? std::string(Frame.Payload)
                                                                      : std::string();
        }
        char Buffer[4096];
        const ssize_t Got = ::recv(Fd, Buffer, sizeof Buffer, 0);
        if (Got > 0) {
            Received.append(Buffer, static_cast<std::size_t>(Got));
        } else if (Got == 0 || errno != EINTR) {
            return std::nullopt;
        }
    }
}

bool SendAll(int Fd, const std::string& Bytes) {
    for (std::size_t Sent = 0; Sent < Bytes.size();) {
        // With MSG_NOSIGNAL, a peer that has gone makes send fail with an error instead of raising
        // SIGPIPE, which by default would end the process.
        const ssize_t Now = ::send(Fd, Bytes.data() + Sent, Bytes.size() - Sent, MSG_NOSIGNAL);
        if (Now < 0 && errno != EINTR) {
            return false;
        }
        // An interrupted send returns -1 and counts as nothing sent, so the same bytes are tried
        // again.
        Sent += Now > 0 ? static_cast<std::size_t>(Now) : 0;
    }
    return true;
}

// The only TCP port the exchange connects to (the proxy's or the server's), and the name
// server's. An address the client would refuse gets none: its Get fails before connecting.
std::vector<std::uint16_t> PortsFor(const std::string& Url) {
    try {
        const THttpUrl Target = ParseHttpUrl(Url);
        const std::optional<THttpProxy> Proxy = ChooseProxy(ProxyEnvironment(), Target);
        // With a proxy on port 3128, an https address gets 3128 and the name server's port, not
        // 443.
        return {Proxy ? Proxy->Port : Target.Port, NameServerPort};
    } catch (...) {
        return {};
    }
}

}  // namespace

int ServeFetch(int Fd) {
    const std::optional<std::string> Payload = ReadRequestFrame(Fd);
    if (!Payload) {
        return 1;
    }
    const std::optional<TFetchRequest> Request = DecodeFetchRequest(*Payload);
    if (!Request) {
        SendAll(Fd, EncodeFetchAnswer({TFetchFrameKind::Failure,
                                       "The fetch helper could not read the program's request "
                                       "(are Kur and kur-fetch of one version?).",
                                       false}));
        return 1;
    }
    // Has to come after decoding, since the ports depend on the address, and before the client
    // exists, so that the whole exchange runs confined.
    ConfineProcess(PortsFor(Request->Url), FetchReadablePaths(environ));

    TIdHTTP Client(Request->Timeouts);
    Client.Request.Accept = Request->Accept;
    Client.Request.UserAgent = Request->UserAgent;
    TFetchAnswer Answer;
    try {
        Answer.Text = Client.Get(Request->Url);
        Answer.Kind = TFetchFrameKind::Body;
    } catch (const EHttpError& Error) {
        // Handlers are tried in order; this one comes first because it alone passes on the error's
        // kind.
        Answer = {TFetchFrameKind::KindedFailure, Error.Message(), false, Error.Kind()};
    } catch (const Exception& Error) {
        Answer = {TFetchFrameKind::Failure, Error.Message(), false};
    } catch (const std::exception& Error) {
        Answer = {TFetchFrameKind::ForeignFailure, Error.what(), false};
    } catch (...) {
        Answer = {TFetchFrameKind::ForeignFailure, "", false};
    }
    // Asked after success and failure alike, replacing the false that the handlers filled in.
    Answer.HoldsConnection = Client.HoldsConnection();
    if (!SendAll(Fd, EncodeFetchAnswer(Answer)) || !Answer.HoldsConnection) {
        return 0;
    }
    // Holds the connection until the program ends the requests; the client then closes it.
    for (;;) {
        char Buffer[256];
        // Bytes that still arrive are discarded; only the end of the stream or an error other than
        // EINTR ends the wait.
        const ssize_t Got = ::recv(Fd, Buffer, sizeof Buffer, 0);
        if (Got == 0 || (Got < 0 && errno != EINTR)) {
            return 0;
        }
    }
}
