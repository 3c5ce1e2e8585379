#pragma once

#include <string>
#include <string_view>

// The address of the daily rates page on Host, for Scheme "https" or "http". The port is
// written only when it is not the scheme's own (443 or 80).
std::string RatesPageUrlFor(std::string_view Scheme, std::string_view Host, int Port);
