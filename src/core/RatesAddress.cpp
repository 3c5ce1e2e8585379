/*
 * Joins scheme, host, port where needed and a fixed path into one URL.
 */
#include "core/RatesAddress.h"

namespace {

constexpr int HttpPort = 80;
constexpr int HttpsPort = 443;
constexpr std::string_view RatesPagePath = "/kurlar/today.html";

}  // namespace

std::string RatesPageUrlFor(std::string_view Scheme, std::string_view Host, int Port) {
    std::string Url(Scheme);
    Url += "://";
    Url += Host;
    // Any scheme but exactly "https" is measured against port 80.
    if (Port != (Scheme == "https" ? HttpsPort : HttpPort)) {
        Url += ':' + std::to_string(Port);
    }
    Url += RatesPagePath;
    return Url;
}
