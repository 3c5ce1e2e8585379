#pragma once

#include <string>
#include <string_view>

// Text in the program is kept as byte strings in the Windows Turkish code page (1254), the
// ANSI code page of a Turkish Windows system. These convert at the edge to the screen.

// Decodes Windows-1254 bytes to UTF-8 with glibc's iconv. The few bytes the code page
// leaves undefined (0x81, 0x8D, 0x8E, 0x8F, 0x90, 0x9D, 0x9E), which iconv rejects, become
// the code point of the same value (U+0081 ...), so no byte is lost or replaced. Never
// fails: if iconv has no Windows-1254 converter, every byte maps to that same code point.
std::string Windows1254ToUtf8(std::string_view Bytes);

// Encodes UTF-8 text to Windows-1254, for captions written in the source as UTF-8. A
// character the code page lacks, or a byte that is not valid UTF-8, becomes '?', so the
// caption keeps its length in characters and shows where one is missing.
std::string Utf8ToWindows1254(std::string_view Text);
