#include "http/HttpStatus.h"

#include <algorithm>
#include <iterator>

#include "http/HttpLimits.h"

namespace {

struct TStandardPhrase {
    std::string_view Code;
    std::string_view Phrase;
};

// The codes HTTP itself defines, with their phrases.
constexpr TStandardPhrase StandardPhrases[] = {
    {"100", "Continue"},
    {"101", "Switching Protocols"},
    {"200", "OK"},
    {"201", "Created"},
    {"202", "Accepted"},
    {"203", "Non-Authoritative Information"},
    {"204", "No Content"},
    {"205", "Reset Content"},
    {"206", "Partial Content"},
    {"300", "Multiple Choices"},
    {"301", "Moved Permanently"},
    {"302", "Found"},
    {"303", "See Other"},
    {"304", "Not Modified"},
    {"305", "Use Proxy"},
    {"307", "Temporary Redirect"},
    {"308", "Permanent Redirect"},
    {"400", "Bad Request"},
    {"401", "Unauthorized"},
    {"402", "Payment Required"},
    {"403", "Forbidden"},
    {"404", "Not Found"},
    {"405", "Method Not Allowed"},
    {"406", "Not Acceptable"},
    {"407", "Proxy Authentication Required"},
    {"408", "Request Timeout"},
    {"409", "Conflict"},
    {"410", "Gone"},
    {"411", "Length Required"},
    {"412", "Precondition Failed"},
    {"413", "Content Too Large"},
    {"414", "URI Too Long"},
    {"415", "Unsupported Media Type"},
    {"416", "Range Not Satisfiable"},
    {"417", "Expectation Failed"},
    {"421", "Misdirected Request"},
    {"422", "Unprocessable Content"},
    {"426", "Upgrade Required"},
    {"428", "Precondition Required"},
    {"429", "Too Many Requests"},
    {"431", "Request Header Fields Too Large"},
    {"451", "Unavailable For Legal Reasons"},
    {"500", "Internal Server Error"},
    {"501", "Not Implemented"},
    {"502", "Bad Gateway"},
    {"503", "Service Unavailable"},
    {"504", "Gateway Timeout"},
    {"505", "HTTP Version Not Supported"},
    {"511", "Network Authentication Required"},
};

// Whether the byte is a character the report shows as text: the program's text is
// Windows-1254 (the Turkish code page), so a phrase such as "Sayfa bulunamad\xFD" is read as
// it is meant. Control characters and the seven bytes the code page leaves undefined
// (shown as the C1 control of that value) are not.
bool IsPrintable(char C) {
    const auto Byte = static_cast<unsigned char>(C);
    if (Byte < 0x80) {
        return Byte >= 0x20 && Byte != 0x7F;
    }
    constexpr unsigned char Undefined[] = {0x81, 0x8D, 0x8E, 0x8F, 0x90, 0x9D, 0x9E};
    return std::find(std::begin(Undefined), std::end(Undefined), Byte) == std::end(Undefined);
}

}  // namespace

std::string_view StandardReasonPhrase(std::string_view Code) {
    for (const TStandardPhrase& Each : StandardPhrases) {
        if (Each.Code == Code) {
            return Each.Phrase;
        }
    }
    return {};
}

std::string StatusShown(std::string_view Status) {
    const std::string_view Code = Status.substr(0, Status.find(' '));
    // The reason phrase with the blank before it.
    std::string_view Reason = Status.substr(Code.size());
    if (!std::all_of(Reason.begin(), Reason.end(), IsPrintable)) {
        const std::string_view Standard = StandardReasonPhrase(Code);
        return std::string(Code) + (Standard.empty() ? "" : " ") + std::string(Standard);
    }
    if (Reason.size() <= 1 + MaxReasonPhraseBytes) {
        return std::string(Status);  // as sent, the usual case
    }
    while (!Reason.empty() && Reason.back() == ' ') {
        Reason.remove_suffix(1);
    }
    if (Reason.size() <= 1 + MaxReasonPhraseBytes) {
        return std::string(Code) + std::string(Reason);
    }
    Reason = Reason.substr(0, 1 + MaxReasonPhraseBytes);
    while (!Reason.empty() && Reason.back() == ' ') {
        Reason.remove_suffix(1);
    }
    return std::string(Code) + std::string(Reason) + "...";
}
