#pragma once

#include <string>

// The User-Agent text that every request of the program carries.
inline const std::string ProgramUserAgent = "Mozilla/3.0 (compatible; Indy Library)";
