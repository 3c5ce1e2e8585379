#pragma once

#include <string>

// A control's font. Name is the family the program asks for ("Tahoma"), which the component
// layer maps to a face it registers; Height is the character height in pixels (0: the
// platform's default size).
struct TFont {
    std::string Name;
    int Height = 0;
    bool Bold = false;

    bool operator==(const TFont&) const = default;
};
