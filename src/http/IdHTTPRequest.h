#pragma once

#include <cstdint>
#include <string>

// Request settings of the client. Only Accept and UserAgent are sent; the form sets the
// others to 0 (no body, no range, no proxy), and a 0 sends nothing. Apart from the client,
// so that the form, whose fetch runs in a helper process, names them without linking it.
struct TIdHTTPRequest {
    std::string Accept = "text/html, */*";
    std::string UserAgent = "Mozilla/3.0 (compatible; Indy Library)";
    std::int64_t ContentLength = 0;
    std::int64_t ContentRangeStart = 0;
    std::int64_t ContentRangeEnd = 0;
    int ProxyPort = 0;
};
