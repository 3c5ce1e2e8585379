#pragma once

#include <string_view>

// A modal box titled Caption that shows Text with the information icon and one OK button;
// both are Windows-1254 like every caption. While it is open the application's other
// windows take no input. Returns when the user has dismissed it.
void ShowMessageBox(std::string_view Caption, std::string_view Text);
