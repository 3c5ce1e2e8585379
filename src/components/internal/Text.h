#pragma once

// Inside the component layer only: how the layer's byte-string captions reach Qt.

#include <QString>

#include <string>
#include <string_view>

// A caption's bytes (Windows-1254) as Qt text.
QString FromWindows1254(std::string_view Bytes);

// The text a mnemonic caption shows: each single '&' dropped (it underlines the character
// after it) and each "&&" shown as one '&'.
QString WithoutMnemonics(const QString& Text);

// A file name's bytes, in the file system's encoding as Qt reads file names (UTF-8), as
// Windows-1254 text. A character the code page lacks, or a byte that is no character,
// becomes '?'.
std::string FileNameToWindows1254(std::string_view Bytes);
