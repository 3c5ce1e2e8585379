#pragma once

#include <string>
#include <string_view>

// The text an error report shows for a message: a full stop is appended when the message
// is not empty and its last byte, taken as unsigned, comes after '.' (0x2E). So "Refused."
// and "Refused)" stay as they are, while "Refused", "404" and "Ne?" get a full stop.
std::string ReportText(std::string_view Message);

// The application's default title, from the path of its executable: the file name without
// its folder, cut before its first '.', with every ASCII letter after the first byte
// lowered and the first byte kept as it is ("/usr/bin/RATES.EXE" gives "Rates").
std::string TitleFromExecutablePath(std::string_view Path);
