/*
 * Splits an absolute URL into scheme flag, host, port and path, and builds the Host header back
 * from those parts. Parsing checks the scheme, then every byte, and only then cuts the text into
 * views of Url, copying when the result is filled. Each refusal throws an EHttpError of kind Url
 * that quotes the address.
 */
#include "http/HttpUrl.h"

#include <string_view>
#include <utility>

#include "http/HttpAuthority.h"
#include "http/HttpError.h"

namespace {

constexpr std::string_view PlainScheme = "http://";
constexpr std::string_view SecureScheme = "https://";

[[noreturn]] void Invalid(const char* What, const std::string& Url) {
    throw EHttpError(THttpErrorKind::Url, std::string(What) + " in URL '" + Url + "'.");
}

}  // namespace

std::string THttpUrl::HostHeader() const {
    std::string Header = BracketedHost(Host);
    // The scheme decides which port goes unsaid: 443 is dropped for https but written as ":443"
    // for http.
    if (Port != (Secure ? HttpsDefaultPort : HttpDefaultPort)) {
        Header += ":" + std::to_string(Port);
    }
    return Header;
}

THttpUrl ParseHttpUrl(const std::string& Url) {
    const bool Secure = StartsWithIgnoringCase(Url, SecureScheme);
    if (!Secure && !StartsWithIgnoringCase(Url, PlainScheme)) {
        throw EHttpError(THttpErrorKind::Url,
                         "Only http:// and https:// URLs are supported, not '" + Url + "'.");
    }
    // The path goes into the request line as it stands, so a blank or line break in it
    // would change the request.
    for (unsigned char C : Url) {
        if (C <= 0x20 || C == 0x7F) {
            Invalid("Blank or control character", Url);
        }
    }
    std::string_view Rest =
        std::string_view(Url).substr(Secure ? SecureScheme.size() : PlainScheme.size());
    Rest = Rest.substr(0, Rest.find('#'));  // a fragment is never sent
    const std::size_t AuthorityEnd = Rest.find_first_of("/?");
    const std::string_view Authority = Rest.substr(0, AuthorityEnd);
    const std::string_view PathAndQuery =
        AuthorityEnd == std::string_view::npos ? std::string_view() : Rest.substr(AuthorityEnd);

    THttpUrl Result;
    Result.Secure = Secure;
    THostPort HostPort;
    // Invalid never returns, so neither fault case falls through to the next.
    switch (ParseAuthority(Authority, Secure ? HttpsDefaultPort : HttpDefaultPort, HostPort)) {
        case TAuthorityFault::Host:
            Invalid("Invalid host", Url);
        case TAuthorityFault::Port:
            Invalid("Invalid port", Url);
        case TAuthorityFault::None:
            break;
    }
    Result.Host = std::move(HostPort.Host);
    Result.Port = HostPort.Port;
    // The request target needs a leading '/': nothing becomes "/", and "?x=1" becomes "/?x=1".
    Result.Path = PathAndQuery.empty() || PathAndQuery.front() != '/'
                      ? "/" + std::string(PathAndQuery)
                      : std::string(PathAndQuery);
    return Result;
}
