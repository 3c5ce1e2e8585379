#include "core/RatesAddress.h"

namespace {

constexpr int HttpPort = 80;
constexpr std::string_view RatesPagePath = "/kurlar/today.html";

}  // namespace

std::string RatesPageUrlFor(std::string_view Host, int Port) {
    std::string Url = "http://";
    Url += Host;
    if (Port != HttpPort) {
        Url += ':' + std::to_string(Port);
    }
    Url += RatesPagePath;
    return Url;
}
