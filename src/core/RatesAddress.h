#pragma once

#include <string>
#include <string_view>

// The address of the daily rates page on Host. The port is written only when it is not
// HTTP's own port 80.
std::string RatesPageUrlFor(std::string_view Host, int Port);
