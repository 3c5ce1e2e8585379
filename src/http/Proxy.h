#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "http/HttpUrl.h"

// The HTTP proxy the client goes through (ProxyTunnel.h goes through it), chosen from the
// environment by the variables the command-line tools of the machine read too, so one setting
// serves them all: https_proxy or HTTPS_PROXY for an https:// page, http_proxy for an http:// one,
// and no_proxy or NO_PROXY for the hosts reached directly. Apart from ProxyEnvironment, everything
// here works on values alone, without the process's environment or a socket.

struct THttpProxy {
    std::string Host;  // name or address, without the brackets of an IPv6 literal
    std::uint16_t Port = 0;
    // From user:password@ in the proxy's address, percent-decoded; sent to the proxy only.
    bool HasCredentials = false;
    std::string User;
    std::string Password;  // never part of any message

    // "host:port" ("[v6]:port"), as failures name the proxy: without the credentials.
    std::string Authority() const;
};

// The port of a proxy whose address names none: the one the same tools assume, so that an
// address written for them means the same proxy here.
inline constexpr std::uint16_t ProxyDefaultPort = 1080;

// Variable name to value, for the variables the choice reads (the unset ones left out).
using TProxyEnvironment = std::map<std::string, std::string, std::less<>>;

// The proxy variables of this process's environment.
TProxyEnvironment ProxyEnvironment();

// The proxy for Target, or none: none when the scheme's variable is unset or empty, or
// when no_proxy matches the target's host. A value that names no usable http:// proxy
// throws EHttpError of kind Proxy naming the variable (never its value, which may hold a
// password).
std::optional<THttpProxy> ChooseProxy(const TProxyEnvironment& Environment, const THttpUrl& Target);

// Parses [http://][user[:password]@]host[:port][/...] as the value of Variable. A '@', '/',
// '?' or '#' in the user name or password must be %-escaped: a value with an '@' that cannot
// end the user information is refused, never guessed at.
THttpProxy ParseProxyUrl(std::string_view Value, std::string_view Variable);

// Whether the no_proxy list names Host, as curl reads the list: the value "*" names every
// host; a name names itself and every name under it (a leading dot changes nothing); an IP
// address, or a range of them as address/bits, names the addresses in it, IPv6 ones
// compared as addresses, not as text. Entries are separated by commas and blanks (spaces,
// tabs), names compared in any letter case.
bool NoProxyMatches(std::string_view NoProxy, std::string_view Host);

// "Basic " and the base64 of "user:password".
std::string ProxyAuthorization(const THttpProxy& Proxy);

// The request's header lines for the proxy: its credentials, when it has any, else nothing.
std::string ProxyHeaderLines(const THttpProxy& Proxy);
