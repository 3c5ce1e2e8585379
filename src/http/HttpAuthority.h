#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// The text rules the URL, proxy, response and TLS code share: ASCII letter case and blanks as
// HTTP reads them (never the locale's), a host with its port as an address writes them, and
// the test for an IP address.

char AsciiLower(char C);
bool EqualsIgnoringCase(std::string_view A, std::string_view B);
bool StartsWithIgnoringCase(std::string_view Text, std::string_view Prefix);

// A space or a tab: the blanks HTTP allows around a header's value and a list's elements.
bool IsBlank(char C);
// Text without the blanks at either end.
std::string_view TrimBlanks(std::string_view Text);

// The value of a hex digit in either case, or -1.
int HexDigitValue(char C);

// An authority's host and port, the host without the brackets of an IPv6 literal.
struct THostPort {
    std::string Host;
    std::uint16_t Port = 0;
};

// What is wrong with an authority, if anything.
enum class TAuthorityFault { None, Host, Port };

// Reads "host", "host:port", "[v6]" or "[v6]:port". A host that is empty, an unclosed '[',
// anything but ":port" after ']', or a '[', ']' or '@' in the host is a bad host; a port that
// is not 1 to 65535 in decimal digits is a bad port; no port (or an empty one) is
// DefaultPort.
TAuthorityFault ParseAuthority(std::string_view Authority, std::uint16_t DefaultPort,
                               THostPort& Parsed);

// The host as an authority writes it: an IPv6 address (any host with a ':') in brackets.
std::string BracketedHost(std::string_view Host);
// "host:port", "[v6]:port".
std::string AuthorityText(std::string_view Host, std::uint16_t Port);

// An IPv4 or IPv6 address in network order, with its length in bytes (0: not an address).
struct TIpAddress {
    unsigned char Bytes[16] = {};
    std::size_t Length = 0;
};
// The address Text writes (without brackets), or one of length 0.
TIpAddress ParseIpAddress(std::string_view Text);
bool IsIpAddress(std::string_view Text);
