#include "core/ErrorReport.h"

namespace {

constexpr unsigned char FullStop = '.';

// The lower-case letter of a Windows-1254 capital; other bytes stay. The code page's
// capitals sit 0x20 below their small letters, except the dotted capital I, whose small
// letter is the ASCII i, and Ÿ, whose small letter is 0xFF.
char LowerWindows1254(char Byte) {
    const auto Code = static_cast<unsigned char>(Byte);
    constexpr unsigned char Times = 0xD7;
    constexpr unsigned char DottedCapitalI = 0xDD;
    if ((Code >= 'A' && Code <= 'Z') ||
        (Code >= 0xC0 && Code <= 0xDE && Code != Times && Code != DottedCapitalI) || Code == 0x8A ||
        Code == 0x8C) {
        return static_cast<char>(Code + 0x20);
    }
    if (Code == DottedCapitalI) {
        return 'i';
    }
    if (Code == 0x9F) {
        return static_cast<char>(0xFF);
    }
    return Byte;
}

}  // namespace

std::string ReportText(std::string_view Message) {
    std::string Text(Message);
    if (!Text.empty() && static_cast<unsigned char>(Text.back()) > FullStop) {
        Text += '.';
    }
    return Text;
}

std::string TitleFromExecutablePath(std::string_view Path) {
    const std::size_t Slash = Path.rfind('/');
    std::string_view Name = Slash == std::string_view::npos ? Path : Path.substr(Slash + 1);
    Name = Name.substr(0, Name.find('.'));
    std::string Caption(Name);
    for (std::size_t Index = 1; Index < Caption.size(); ++Index) {
        Caption[Index] = LowerWindows1254(Caption[Index]);
    }
    return Caption;
}
