#include "http/Proxy.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

#include "http/HttpAuthority.h"
#include "http/HttpError.h"

namespace {

// Lower case first: where both spellings are set, the lower-case one wins, as the other
// programs on the machine that read these variables have it. The upper-case HTTP_PROXY is
// never read: a program started by a web server finds the request's "Proxy:" header there.
constexpr const char* HttpsProxyVariables[] = {"https_proxy", "HTTPS_PROXY"};
constexpr const char* HttpProxyVariables[] = {"http_proxy"};
constexpr const char* NoProxyVariables[] = {"no_proxy", "NO_PROXY"};

// The first of Names set to a value that is not empty, or nullptr.
template <std::size_t Count>
const std::pair<const std::string, std::string>* FirstSet(const TProxyEnvironment& Environment,
                                                          const char* const (&Names)[Count]) {
    for (const char* Name : Names) {
        const auto Found = Environment.find(std::string_view(Name));
        // A variable that is set but empty counts as unset, so the next spelling gets its turn.
        // The pointer returned leads into Environment and is good only as long as that entry
        // exists.
        if (Found != Environment.end() && !Found->second.empty()) {
            return &*Found;
        }
    }
    return nullptr;
}

[[noreturn]] void Unusable(std::string_view Variable, const char* Why) {
    throw EHttpError(THttpErrorKind::Proxy,
                     "The proxy named in " + std::string(Variable) + " " + Why);
}

// %XX escapes decoded; a '%' not followed by two hex digits stands for itself.
std::string PercentDecoded(std::string_view Text) {
    std::string Decoded;
    for (std::size_t Index = 0; Index < Text.size(); ++Index) {
        if (Text[Index] == '%' && Index + 2 < Text.size() && HexDigitValue(Text[Index + 1]) >= 0 &&
            HexDigitValue(Text[Index + 2]) >= 0) {
            Decoded += static_cast<char>(HexDigitValue(Text[Index + 1]) * 16 +
                                         HexDigitValue(Text[Index + 2]));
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
            // Bytes missing from the last group count as zero, so the shifts below work on 24 bits
            // in every round.
            Group =
                (Group << 8) | (Byte < Left ? static_cast<unsigned char>(Bytes[Index + Byte]) : 0u);
        }
        for (std::size_t Sextet = 0; Sextet < 4; ++Sextet) {
            // Left bytes fill Left + 1 characters and the rest is padding. The single byte 'a'
            // (0x61) makes the group 0x610000, whose first two sextets are 24 and 16: "YQ==".
            Encoded += Sextet <= Left ? Alphabet[(Group >> (18 - 6 * Sextet)) & 0x3F] : '=';
        }
    }
    return Encoded;
}

// An address of a no_proxy entry or of the host, written with or without brackets.
TIpAddress ParseIp(std::string_view Text) {
    if (Text.size() >= 2 && Text.front() == '[' && Text.back() == ']') {
        Text = Text.substr(1, Text.size() - 2);
    }
    return ParseIpAddress(Text);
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
    // A leading dot makes no difference: ".example.com" also matches example.com itself.
    if (!Entry.empty() && Entry.front() == '.') {
        Entry.remove_prefix(1);
    }
    if (!Entry.empty() && Entry.back() == '.') {
        Entry.remove_suffix(1);
    }
    // Without the size test the subtraction below would wrap around for a host shorter than the
    // entry.
    if (Entry.empty() || Entry.size() > Host.size()) {
        return false;
    }
    const std::string_view Tail = Host.substr(Host.size() - Entry.size());
    return EqualsIgnoringCase(Tail, Entry) &&
           (Host.size() == Entry.size() || Host[Host.size() - Entry.size() - 1] == '.');
}

}  // namespace

std::string THttpProxy::Authority() const {
    return AuthorityText(Host, Port);
}

TProxyEnvironment ProxyEnvironment() {
    TProxyEnvironment Environment;
    const auto Read = [&](const char* Name) {
        // Unset variables are left out; empty ones are stored and passed over later by FirstSet.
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
    // The exemption is tested before the proxy's value is parsed, so an unusable value does not
    // fail a request to an exempt host.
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
    THostPort HostPort;
    switch (ParseAuthority(Authority, ProxyDefaultPort, HostPort)) {
        case TAuthorityFault::Host:
            Unusable(Variable, "has an invalid host.");
        case TAuthorityFault::Port:
            Unusable(Variable, "has an invalid port.");
        case TAuthorityFault::None:
            break;
    }
    Proxy.Host = std::move(HostPort.Host);
    Proxy.Port = HostPort.Port;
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

std::string ProxyHeaderLines(const THttpProxy& Proxy) {
    return Proxy.HasCredentials ? "Proxy-Authorization: " + ProxyAuthorization(Proxy) + "\r\n"
                                : std::string();
}
