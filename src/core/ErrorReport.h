#pragma once

#include <string>
#include <string_view>

// The text an error report shows for a message: a full stop is appended when the message
// is not empty and its last byte, taken as unsigned, comes after '.' (0x2E). So "Refused."
// and "Refused)" stay as they are, while "Refused", "404" and "Ne?" get a full stop.
std::string ReportText(std::string_view Message);

// The application's default title, from the path of its executable in Windows-1254: the
// file name without its folder, cut before its first '.', with every letter after the first
// byte lowered by the code page's case pairs and the first byte kept as it is
// ("/usr/bin/RATES.EXE" gives "Rates", "/bin/ÇAY" gives "Çay").
std::string TitleFromExecutablePath(std::string_view Path);
