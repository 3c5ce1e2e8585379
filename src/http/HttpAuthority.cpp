/*
 * Splits, checks and rebuilds the host and port text of an address, on top of small ASCII-only
 * character helpers. ParseAuthority cuts the text into views, hands the port to ParsePort, and
 * copies the host out only once both parts have passed. AuthorityText goes the other way and
 * restores the brackets that parsing removed. Nothing here keeps state between calls, and bad
 * input is reported through return values.
 */
#include "http/HttpAuthority.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>

// inet_pton writes a whole in6_addr into Bytes for an IPv6 address, so a smaller array would be
// overrun.
static_assert(sizeof(TIpAddress{}.Bytes) == sizeof(in6_addr));

char AsciiLower(char C) {
    return (C >= 'A' && C <= 'Z') ? static_cast<char>(C - 'A' + 'a') : C;
}

bool EqualsIgnoringCase(std::string_view A, std::string_view B) {
    // The sizes must be compared first: std::equal is given no end for B and would read past a
    // shorter one.
    return A.size() == B.size() && std::equal(A.begin(), A.end(), B.begin(), [](char X, char Y) {
               return AsciiLower(X) == AsciiLower(Y);
           });
}

bool StartsWithIgnoringCase(std::string_view Text, std::string_view Prefix) {
    return Text.size() >= Prefix.size() &&
           EqualsIgnoringCase(Text.substr(0, Prefix.size()), Prefix);
}

bool IsBlank(char C) {
    return C == ' ' || C == '\t';
}

std::string_view TrimBlanks(std::string_view Text) {
    while (!Text.empty() && IsBlank(Text.front())) {
        Text.remove_prefix(1);
    }
    while (!Text.empty() && IsBlank(Text.back())) {
        Text.remove_suffix(1);
    }
    return Text;
}

int HexDigitValue(char C) {
    const char Lower = AsciiLower(C);
    if (Lower >= '0' && Lower <= '9') {
        return Lower - '0';
    }
    if (Lower >= 'a' && Lower <= 'f') {
        return Lower - 'a' + 10;
    }
    return -1;
}

namespace {

// Decimal digits of 1 to 65535; an empty port is Default.
bool ParsePort(std::string_view Digits, std::uint16_t Default, std::uint16_t& Port) {
    if (Digits.empty()) {
        Port = Default;
        return true;
    }
    unsigned Value = 0;
    for (char C : Digits) {
        // Checking Value before it grows keeps a long run of digits from overflowing: it is at
        // most 65535 * 10 + 9 = 655359. "70000" leaves the loop whole and is refused below.
        if (C < '0' || C > '9' || Value > 65535) {
            return false;
        }
        Value = Value * 10 + static_cast<unsigned>(C - '0');
    }
    if (Value == 0 || Value > 65535) {
        return false;
    }
    Port = static_cast<std::uint16_t>(Value);
    return true;
}

}  // namespace

TAuthorityFault ParseAuthority(std::string_view Authority, std::uint16_t DefaultPort,
                               THostPort& Parsed) {
    std::string_view Host;
    std::string_view Port;
    if (!Authority.empty() && Authority.front() == '[') {
        const std::size_t Close = Authority.find(']');
        if (Close == std::string_view::npos) {
            return TAuthorityFault::Host;
        }
        Host = Authority.substr(1, Close - 1);
        const std::string_view After = Authority.substr(Close + 1);
        if (!After.empty() && After.front() != ':') {
            return TAuthorityFault::Host;
        }
        Port = After.empty() ? After : After.substr(1);
    } else {
        // The first colon splits, so an IPv6 address without brackets fails: "fe80::1" gives host
        // "fe80" and port ":1", a Port fault.
        const std::size_t Colon = Authority.find(':');
        Host = Authority.substr(0, Colon);
        Port = Colon == std::string_view::npos ? std::string_view() : Authority.substr(Colon + 1);
    }
    if (Host.empty() || Host.find_first_of("@[]") != std::string_view::npos) {
        return TAuthorityFault::Host;
    }
    // ParsePort stores the port only on success, so a fault leaves Parsed as the caller passed it.
    if (!ParsePort(Port, DefaultPort, Parsed.Port)) {
        return TAuthorityFault::Port;
    }
    Parsed.Host = Host;
    return TAuthorityFault::None;
}

std::string BracketedHost(std::string_view Host) {
    return Host.find(':') != std::string_view::npos ? "[" + std::string(Host) + "]"
                                                    : std::string(Host);
}

std::string AuthorityText(std::string_view Host, std::uint16_t Port) {
    return BracketedHost(Host) + ":" + std::to_string(Port);
}

TIpAddress ParseIpAddress(std::string_view Text) {
    TIpAddress Address;
    // inet_pton needs a terminating NUL, which a string_view does not promise.
    const std::string Terminated(Text);
    if (::inet_pton(AF_INET, Terminated.c_str(), Address.Bytes) == 1) {
        Address.Length = 4;
    } else if (::inet_pton(AF_INET6, Terminated.c_str(), Address.Bytes) == 1) {
        Address.Length = 16;
    }
    return Address;
}

bool IsIpAddress(std::string_view Text) {
    return ParseIpAddress(Text).Length != 0;
}
