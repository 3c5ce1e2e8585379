/*
 * Holds the fixed table that ties each picture's name to its drawing function and its availability
 * test, and looks pictures up by exact name.
 */
#include "components/internal/WindowPictures.h"

#include <algorithm>

namespace {

bool Always() {
    return true;
}

constexpr WindowPicture Pictures[] = {
    {"table", DrawTablePicture, TableLetteringAvailable},
    {"up", DrawUpArrow, Always},
    {"down", DrawDownArrow, Always},
    {"flat", DrawFlatMark, Always},
};

}  // namespace

std::span<const WindowPicture> WindowPictures() {
    return Pictures;
}

const WindowPicture* FindWindowPicture(std::string_view Name) {
    const auto* Found = std::ranges::find(Pictures, Name, &WindowPicture::Name);
    // The result points into the static table, so it stays valid and must not be freed.
    return Found == std::ranges::end(Pictures) ? nullptr : Found;
}

QString StoredFileName(const WindowPicture& Picture) {
    return QString::fromUtf8(Picture.Name.data(), static_cast<qsizetype>(Picture.Name.size())) +
           QStringLiteral(".png");
}
