#include "http/HttpUrl.h"

#include <algorithm>
#include <string_view>

#include "core/Exception.h"

namespace {

constexpr std::string_view PlainScheme = "http://";
constexpr std::string_view SecureScheme = "https://";

[[noreturn]] void Invalid(const char* What, const std::string& Url) {
    throw Exception(std::string(What) + " in URL '" + Url + "'.");
}

bool StartsWithIgnoringCase(std::string_view Text, std::string_view Prefix) {
    // Only Text is folded, so Prefix must be given in lower case. The size test comes first
    // because std::equal would read past the end of a shorter Text.
    return Text.size() >= Prefix.size() &&
           std::equal(Prefix.begin(), Prefix.end(), Text.begin(), [](char P, char T) {
               return P == ((T >= 'A' && T <= 'Z') ? static_cast<char>(T - 'A' + 'a') : T);
           });
}

// An empty port is allowed and means the scheme's default.
std::uint16_t ParsePort(std::string_view Digits, std::uint16_t Default, const std::string& Url) {
    if (Digits.empty()) {
        return Default;
    }
    unsigned Value = 0;
    for (char C : Digits) {
        // Testing Value before it grows keeps it at 655359 or less, however many digits follow. A
        // last digit can still push it over 65535, as in "70000", hence the second test after the
        // loop.
        if (C < '0' || C > '9' || Value > 65535) {
            Invalid("Invalid port", Url);
        }
        Value = Value * 10 + static_cast<unsigned>(C - '0');
    }
    if (Value == 0 || Value > 65535) {
        Invalid("Invalid port", Url);
    }
    return static_cast<std::uint16_t>(Value);
}

}  // namespace

std::string THttpUrl::HostHeader() const {
    // ParseHttpUrl cuts an unbracketed host at its first colon, so a colon in a parsed Host means
    // an IPv6 literal that lost its brackets.
    const bool Ipv6 = Host.find(':') != std::string::npos;
    std::string Header = Ipv6 ? "[" + Host + "]" : Host;
    if (Port != (Secure ? HttpsDefaultPort : HttpDefaultPort)) {
        Header += ":" + std::to_string(Port);
    }
    return Header;
}

THttpUrl ParseHttpUrl(const std::string& Url) {
    const bool Secure = StartsWithIgnoringCase(Url, SecureScheme);
    if (!Secure && !StartsWithIgnoringCase(Url, PlainScheme)) {
        throw Exception("Only http:// and https:// URLs are supported, not '" + Url + "'.");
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
    std::string_view HostPart;
    std::string_view PortPart;
    if (!Authority.empty() && Authority.front() == '[') {
        const std::size_t Close = Authority.find(']');
        if (Close == std::string_view::npos) {
            Invalid("Invalid host", Url);
        }
        HostPart = Authority.substr(1, Close - 1);
        const std::string_view After = Authority.substr(Close + 1);
        if (!After.empty() && After.front() != ':') {
            Invalid("Invalid host", Url);
        }
        PortPart = After.empty() ? After : After.substr(1);
    } else {
        // User info fails either way: "user@host" leaves an '@' in the host, and "user:pw@host"
        // leaves "pw@host" as the port.
        const std::size_t Colon = Authority.find(':');
        HostPart = Authority.substr(0, Colon);
        PortPart =
            Colon == std::string_view::npos ? std::string_view() : Authority.substr(Colon + 1);
    }
    if (HostPart.empty() || HostPart.find_first_of("@[]") != std::string_view::npos) {
        Invalid("Invalid host", Url);
    }
    Result.Host = HostPart;
    Result.Port = ParsePort(PortPart, Secure ? HttpsDefaultPort : HttpDefaultPort, Url);
    // A query may follow the host directly: "?q=1" becomes "/?q=1", and an empty path becomes "/".
    Result.Path = PathAndQuery.empty() || PathAndQuery.front() != '/'
                      ? "/" + std::string(PathAndQuery)
                      : std::string(PathAndQuery);
    return Result;
}
