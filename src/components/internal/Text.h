#pragma once

// Inside the component layer only: how the layer's byte-string captions reach Qt.

#include <QString>

#include <string>
#include <string_view>

// A caption's bytes (Windows-1254) as Qt text.
QString FromWindows1254(std::string_view Bytes);

// A caption's bytes as the window shows them and assistive technology reads them: decoded
// from Windows-1254, with each NUL byte as U+25A1 (white square). Qt would draw a NUL as an
// empty box but hand a text that ends at it to assistive technology, so what is drawn and
// what is read are made the same.
QString ShownText(std::string_view Bytes);

// The text a mnemonic caption shows: each single '&' dropped (it underlines the character
// after it) and each "&&" shown as one '&'.
QString WithoutMnemonics(const QString& Text);

// A file name's bytes, in the file system's encoding as Qt reads file names (UTF-8), as
// Windows-1254 text. A character the code page lacks, or a byte that is no character,
// becomes '?'.
std::string FileNameToWindows1254(std::string_view Bytes);
