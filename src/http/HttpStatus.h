#pragma once

#include <string>
#include <string_view>

// How a message names a server's or a proxy's answer. Status is the status line without its
// version ("404 Not Found"): the code and then the reason phrase, which is the peer's own
// text. The phrase is shown as sent when it is printable text (blanks and the characters of
// Windows-1254, the program's code page) of at most MaxReasonPhraseBytes; longer printable
// text is cut there and marked "..." (blanks at its end dropped first); a phrase with any
// other byte (a control character, an escape sequence, a byte the code page leaves
// undefined) gives way to the code's standard phrase ("407 Proxy Authentication
// Required"), or to the code alone where it has none.
std::string StatusShown(std::string_view Status);

// The standard reason phrase of an HTTP status code, or "" for a code without one.
std::string_view StandardReasonPhrase(std::string_view Code);
