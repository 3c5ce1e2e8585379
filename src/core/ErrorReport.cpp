#include "core/ErrorReport.h"

namespace {

constexpr unsigned char FullStop = '.';

char LowerAscii(char Byte) {
    return Byte >= 'A' && Byte <= 'Z' ? static_cast<char>(Byte - 'A' + 'a') : Byte;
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
    std::string Title(Name);
    for (std::size_t Index = 1; Index < Title.size(); ++Index) {
        Title[Index] = LowerAscii(Title[Index]);
    }
    return Title;
}
