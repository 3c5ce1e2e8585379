#pragma once

// Inside the component layer only: how the layer's byte-string captions reach Qt.

#include <QString>

#include <string_view>

// A caption's bytes (Windows-1254) as Qt text.
QString FromWindows1254(std::string_view Bytes);

// The text a mnemonic caption shows: each single '&' dropped (it underlines the character
// after it) and each "&&" shown as one '&'.
QString WithoutMnemonics(const QString& Text);
