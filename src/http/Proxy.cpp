#include "http/Proxy.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <cstdlib>

#include "core/Exception.h"

namespace {

// Lower case first: where both spellings are set, the lower-case one wins, as the other
// programs on the machine that read these variables have it. The upper-case HTTP_PROXY is
// never read: a program started by a web server finds the request's "Proxy:" header there.
constexpr const char* HttpsProxyVariables[] = {"https_proxy", "HTTPS_PROXY"};
constexpr const char* HttpProxyVariables[] = {"http_proxy"};
constexpr const char* NoProxyVariables[] = {"no_proxy", "NO_PROXY"};

char AsciiLower(char C) {
    return (C >= 'A' && C <= 'Z') ? static_cast<char>(C - 'A' + 'a') : C;
}

bool EqualsIgnoringCase(std::string_view A, std::string_view B) {
    return A.size() == B.size() && std::equal(A.begin(), A.end(), B.begin(), [](char X, char Y) {
               return AsciiLower(X) == AsciiLower(Y);
           });
}

// The first of Names set to a value that is not empty, or nullptr.
template <std::size_t Count>
const std::pair<const std::string, std::string>* FirstSet(const TProxyEnvironment& Environment,
                                                          const char* const (&Names)[Count]) {
    for (const char* Name : Names) {
        const auto Found = Environment.find(std::string_view(Name));
        if (Found != Environment.end() && !Found->second.empty()) {
            return &*Found;
        }
    }
    return nullptr;
}

[[noreturn]] void Unusable(std::string_view Variable, const char* Why) {
    throw Exception("The proxy named in " + std::string(Variable) + " " + Why);
}

int HexDigit(char C) {
    const char Lower = AsciiLower(C);
    if (Lower >= '0' && Lower <= '9') {
        return Lower - '0';
    }
    if (Lower >= 'a' && Lower <= 'f') {
        return Lower - 'a' + 10;
    }
    return -1;
}

// %XX escapes decoded; a '%' not followed by two hex digits stands for itself.
std::string PercentDecoded(std::string_view Text) {
    std::string Decoded;
    for (std::size_t Index = 0; Index < Text.size(); ++Index) {
        if (Text[Index] == '%' && Index + 2 < Text.size() && HexDigit(Text[Index + 1]) >= 0 &&
            HexDigit(Text[Index + 2]) >= 0) {
            Decoded +=
                static_cast<char>(HexDigit(Text[Index + 1]) * 16 + HexDigit(Text[Index + 2]));
            Index += 2;
        } else {
            Decoded += Text[Index];
        }
    }
    return Decoded;
}

std::string Base64(std::string_view Bytes) {
    static constexpr char Alphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string Encoded;
    for (std::size_t Index = 0; Index < Bytes.size(); Index += 3) {
        const std::size_t Left = std::min<std::size_t>(3, Bytes.size() - Index);
        unsigned Group = 0;
        for (std::size_t Byte = 0; Byte < 3; ++Byte) {
            Group =
                (Group << 8) | (Byte < Left ? static_cast<unsigned char>(Bytes[Index + Byte]) : 0u);
        }
        for (std::size_t Sextet = 0; Sextet < 4; ++Sextet) {
            Encoded += Sextet <= Left ? Alphabet[(Group >> (18 - 6 * Sextet)) & 0x3F] : '=';
        }
    }
    return Encoded;
}

// An IPv4 or IPv6 address in network order, with its length in bytes (0: not an address).
struct TIpAddress {
    unsigned char Bytes[sizeof(in6_addr)] = {};
    std::size_t Length = 0;
};

TIpAddress ParseIp(std::string_view Text) {
    if (Text.size() >= 2 && Text.front() == '[' && Text.back() == ']') {
        Text = Text.substr(1, Text.size() - 2);
    }
    TIpAddress Address;
    const std::string Terminated(Text);
    if (::inet_pton(AF_INET, Terminated.c_str(), Address.Bytes) == 1) {
        Address.Length = 4;
    } else if (::inet_pton(AF_INET6, Terminated.c_str(), Address.Bytes) == 1) {
        Address.Length = 16;
    }
    return Address;
}

// Whether Host lies in Entry: one address, or address/bits.
bool IpEntryMatches(std::string_view Entry, const TIpAddress& Host) {
    const std::size_t Slash = Entry.find('/');
    const TIpAddress Network = ParseIp(Entry.substr(0, Slash));
    if (Network.Length != Host.Length) {
        return false;
    }
    std::size_t Bits = Host.Length * 8;
    if (Slash != std::string_view::npos) {
        // A mask longer than the address (10.0.0.1/33) names nothing, as curl reads it; /0
        // names every address of its family, as the mask says.
        const std::string_view Digits = Entry.substr(Slash + 1);
        if (Digits.empty() || Digits.size() > 3 ||
            !std::all_of(Digits.begin(), Digits.end(),
                         [](char C) { return C >= '0' && C <= '9'; })) {
            return false;
        }
        const std::size_t Mask = std::stoul(std::string(Digits));
        if (Mask > Bits) {
            return false;
        }
        Bits = Mask;
    }
    for (std::size_t Bit = 0; Bit < Bits; Bit += 8) {
        const unsigned Mask = Bits - Bit >= 8 ? 0xFFu : (0xFFu << (8 - (Bits - Bit))) & 0xFFu;
        if ((Network.Bytes[Bit / 8] & Mask) != (Host.Bytes[Bit / 8] & Mask)) {
            return false;
        }
    }
    return true;
}

// Whether the name Entry is Host or a domain Host lies in.
bool NameEntryMatches(std::string_view Entry, std::string_view Host) {
    if (!Entry.empty() && Entry.front() == '.') {
        Entry.remove_prefix(1);
    }
    if (!Entry.empty() && Entry.back() == '.') {
        Entry.remove_suffix(1);
    }
    if (Entry.empty() || Entry.size() > Host.size()) {
        return false;
    }
    const std::string_view Tail = Host.substr(Host.size() - Entry.size());
    return EqualsIgnoringCase(Tail, Entry) &&
           (Host.size() == Entry.size() || Host[Host.size() - Entry.size() - 1] == '.');
}

}  // namespace

std::string THttpProxy::Authority() const {
    const bool Ipv6 = Host.find(':') != std::string::npos;
    return (Ipv6 ? "[" + Host + "]" : Host) + ":" + std::to_string(Port);
}

TProxyEnvironment ProxyEnvironment() {
    TProxyEnvironment Environment;
    const auto Read = [&](const char* Name) {
        if (const char* Value = std::getenv(Name)) {
            Environment.emplace(Name, Value);
        }
    };
    std::for_each(std::begin(HttpsProxyVariables), std::end(HttpsProxyVariables), Read);
    std::for_each(std::begin(HttpProxyVariables), std::end(HttpProxyVariables), Read);
    std::for_each(std::begin(NoProxyVariables), std::end(NoProxyVariables), Read);
    return Environment;
}

std::optional<THttpProxy> ChooseProxy(const TProxyEnvironment& Environment,
                                      const THttpUrl& Target) {
    const auto* Proxy = Target.Secure ? FirstSet(Environment, HttpsProxyVariables)
                                      : FirstSet(Environment, HttpProxyVariables);
    if (Proxy == nullptr) {
        return std::nullopt;
    }
    if (const auto* NoProxy = FirstSet(Environment, NoProxyVariables);
        NoProxy != nullptr && NoProxyMatches(NoProxy->second, Target.Host)) {
        return std::nullopt;
    }
    return ParseProxyUrl(Proxy->second, Proxy->first);
}

THttpProxy ParseProxyUrl(std::string_view Value, std::string_view Variable) {
    // The host goes to the look-up and into messages, the credentials into a header.
    for (unsigned char C : Value) {
        if (C <= 0x20 || C == 0x7F) {
            Unusable(Variable, "holds a blank or a control character.");
        }
    }
    const std::size_t SchemeEnd = Value.find("://");
    if (SchemeEnd != std::string_view::npos) {
        if (!EqualsIgnoringCase(Value.substr(0, SchemeEnd), "http")) {
            Unusable(Variable, "is not an http:// proxy, the only kind Kur can use.");
        }
        Value.remove_prefix(SchemeEnd + 3);
    }
    const std::size_t AuthorityEnd = Value.find_first_of("/?#");
    std::string_view Authority = Value.substr(0, AuthorityEnd);
    // An '@' past the address's first '/', '?' or '#', or a second one before it, is a user
    // name or password with one of these characters unescaped: read as it stands, a part of
    // the password would become the proxy's host or port.
    if (Authority.find('@') != Authority.rfind('@') ||
        (AuthorityEnd != std::string_view::npos &&
         Value.find('@', AuthorityEnd) != std::string_view::npos)) {
        Unusable(Variable,
                 "is not a well-formed URL: write @, /, ? and # in its user name and password as "
                 "%40, %2F, %3F and %23.");
    }

    THttpProxy Proxy;
    if (const std::size_t At = Authority.find('@'); At != std::string_view::npos) {
        const std::string_view UserInfo = Authority.substr(0, At);
        const std::size_t Colon = UserInfo.find(':');
        Proxy.HasCredentials = true;
        Proxy.User = PercentDecoded(UserInfo.substr(0, Colon));
        Proxy.Password = Colon == std::string_view::npos
                             ? std::string()
                             : PercentDecoded(UserInfo.substr(Colon + 1));
        Authority.remove_prefix(At + 1);
    }
    std::string_view Port;
    if (!Authority.empty() && Authority.front() == '[') {
        const std::size_t Close = Authority.find(']');
        if (Close == std::string_view::npos ||
            (Close + 1 < Authority.size() && Authority[Close + 1] != ':')) {
            Unusable(Variable, "has an invalid host.");
        }
        Proxy.Host = Authority.substr(1, Close - 1);
        Port = Close + 1 < Authority.size() ? Authority.substr(Close + 2) : std::string_view();
    } else {
        const std::size_t Colon = Authority.find(':');
        Proxy.Host = Authority.substr(0, Colon);
        Port = Colon == std::string_view::npos ? std::string_view() : Authority.substr(Colon + 1);
    }
    if (Proxy.Host.empty() || Proxy.Host.find_first_of("[]@") != std::string::npos) {
        Unusable(Variable, "has an invalid host.");
    }
    Proxy.Port = ProxyDefaultPort;
    if (!Port.empty()) {
        unsigned Number = 0;
        for (char C : Port) {
            if (C < '0' || C > '9' || Number > 65535) {
                Unusable(Variable, "has an invalid port.");
            }
            Number = Number * 10 + static_cast<unsigned>(C - '0');
        }
        if (Number == 0 || Number > 65535) {
            Unusable(Variable, "has an invalid port.");
        }
        Proxy.Port = static_cast<std::uint16_t>(Number);
    }
    return Proxy;
}

bool NoProxyMatches(std::string_view NoProxy, std::string_view Host) {
    // Only the value "*" names every host: among other entries a "*" is a name like any other,
    // which names none.
    if (NoProxy == "*") {
        return true;
    }
    if (!Host.empty() && Host.back() == '.') {
        Host.remove_suffix(1);
    }
    const TIpAddress HostAddress = ParseIp(Host);
    constexpr std::string_view Separators = ", \t";
    while (!NoProxy.empty()) {
        const std::size_t End = NoProxy.find_first_of(Separators);
        const std::string_view Entry = NoProxy.substr(0, End);
        if (!Entry.empty() && (HostAddress.Length != 0 ? IpEntryMatches(Entry, HostAddress)
                                                       : NameEntryMatches(Entry, Host))) {
            return true;
        }
        NoProxy.remove_prefix(End == std::string_view::npos ? NoProxy.size() : End + 1);
    }
    return false;
}

std::string ProxyAuthorization(const THttpProxy& Proxy) {
    return "Basic " + Base64(Proxy.User + ":" + Proxy.Password);
}

std::string BuildConnectRequest(const THttpUrl& Target, const THttpProxy& Proxy,
                                const std::string& UserAgent) {
    const bool Ipv6 = Target.Host.find(':') != std::string::npos;
    const std::string Authority =
        (Ipv6 ? "[" + Target.Host + "]" : Target.Host) + ":" + std::to_string(Target.Port);
    std::string Bytes = "CONNECT " + Authority + " HTTP/1.1\r\n";
    Bytes += "Host: " + Authority + "\r\n";
    if (Proxy.HasCredentials) {
        Bytes += "Proxy-Authorization: " + ProxyAuthorization(Proxy) + "\r\n";
    }
    if (!UserAgent.empty()) {
        Bytes += "User-Agent: " + UserAgent + "\r\n";
    }
    Bytes += "\r\n";
    return Bytes;
}

std::size_t ProxyAnswerHeadEnd(std::string_view Received) {
    for (std::size_t Index = 0; Index < Received.size(); ++Index) {
        if (Received[Index] != '\n') {
            continue;
        }
        if (Index + 1 < Received.size() && Received[Index + 1] == '\n') {
            return Index + 2;
        }
        if (Index + 2 < Received.size() && Received[Index + 1] == '\r' &&
            Received[Index + 2] == '\n') {
            return Index + 3;
        }
    }
    return std::string_view::npos;
}

std::optional<TProxyStatus> ParseProxyAnswerHead(std::string_view Head) {
    std::string_view Line = Head.substr(0, Head.find('\n'));
    if (!Line.empty() && Line.back() == '\r') {
        Line.remove_suffix(1);
    }
    const std::size_t Space = Line.find(' ');
    if (Space == std::string_view::npos || Line.substr(0, 5) != "HTTP/") {
        return std::nullopt;
    }
    const std::string_view Status = Line.substr(Space + 1);
    const std::string_view Code = Status.substr(0, Status.find(' '));
    if (Code.size() != 3 ||
        !std::all_of(Code.begin(), Code.end(), [](char C) { return C >= '0' && C <= '9'; })) {
        return std::nullopt;
    }
    return TProxyStatus{std::atoi(std::string(Code).c_str()), std::string(Status)};
}
