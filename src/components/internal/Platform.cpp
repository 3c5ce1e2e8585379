/*
 * Decides which Qt platform plugin to use from environment variables and the plugin files on disk,
 * and words the reason when no display comes up. The plugin folders are gathered first and scanned
 * into a PlatformEnvironment; ChoosePlatform then judges that record alone, without reading the
 * system itself. DisplayFailure works from the other end, searching what Qt said for the message
 * texts kept in QtDetails.
 */
#include "components/internal/Platform.h"

#include <QLibraryInfo>
#include <QString>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string_view>
#include <system_error>

#include "components/internal/QtDetails.h"

namespace {

std::string Variable(const char* Name) {
    // getenv gives null for an unset variable; unset and empty both come out as an empty string,
    // so callers treat them alike.
    const char* Value = std::getenv(Name);
    return Value != nullptr ? std::string(Value) : std::string();
}

bool Contains(const std::vector<std::string>& Texts, const char* Part) {
    for (const std::string& Text : Texts) {
        if (Text.find(Part) != std::string::npos) {
            return true;
        }
    }
    return false;
}

// The folders a colon-separated list names, each with Below appended.
void AddFolders(std::vector<std::string>& Folders, const std::string& List, const char* Below) {
    std::string::size_type Start = 0;
    while (Start <= List.size()) {
        // Without a further colon, find gives npos and End becomes the list's size; Start then
        // passes the size and ends the loop. Empty entries add nothing: "a::b" gives two folders.
        const std::string::size_type End = std::min(List.find(':', Start), List.size());
        if (End > Start) {
            Folders.push_back(List.substr(Start, End - Start) + Below);
        }
        Start = End + 1;
    }
}

// Qt's Wayland platform plugins (QtDetails: their names).
bool IsWaylandPluginFile(const std::string& Name) {
    constexpr std::string_view Stem = QtDetails::WaylandPluginStem;
    constexpr std::string_view Suffix = QtDetails::PluginSuffix;
    // The length is tested first, so stem and suffix cannot overlap and the subtraction for Middle
    // cannot wrap below zero.
    if (Name.size() < Stem.size() + Suffix.size() || Name.compare(0, Stem.size(), Stem) != 0 ||
        Name.compare(Name.size() - Suffix.size(), Suffix.size(), Suffix) != 0) {
        return false;
    }
    const std::string_view Middle(Name.data() + Stem.size(),
                                  Name.size() - Stem.size() - Suffix.size());
    return Middle.empty() || (Middle.size() > 1 && Middle.front() == '-');
}

constexpr char NeedsDisplay[] = "Kur needs a graphical desktop (set DISPLAY)";

}  // namespace

PlatformChoice ChoosePlatform(const PlatformEnvironment& Environment) {
    if (Environment.Requested) {
        // Both strings stay empty: a requested platform is neither replaced nor checked here.
        return {};
    }
    // X is tried first, so with both displays and both plugins present the choice is xcb.
    if (Environment.XDisplay && Environment.XcbPlugin) {
        return {"xcb", ""};
    }
    if (Environment.WaylandDisplay && Environment.WaylandPlugin) {
        return {"wayland", ""};
    }
    if (Environment.WaylandDisplay) {
        return {"",
                "Kur needs an X display (set DISPLAY) or, on Wayland alone, Qt's Wayland "
                "plugin (install qt6-wayland)"};
    }
    if (Environment.XDisplay) {
        return {"", "Kur needs Qt's X11 platform plugin (install libqt6gui6)"};
    }
    return {"", NeedsDisplay};
}

PlatformEnvironment CurrentPlatformEnvironment(const std::vector<std::string>& PluginFolders) {
    PlatformEnvironment Environment;
    if (const std::string Requested = Variable("QT_QPA_PLATFORM"); !Requested.empty()) {
        Environment.Requested = Requested;
    }
    Environment.XDisplay = !Variable("DISPLAY").empty();
    // The compositor's socket: a path, or a name in the session's runtime folder.
    if (const std::string Socket = Variable("WAYLAND_DISPLAY"); !Socket.empty()) {
        const std::string Runtime = Variable("XDG_RUNTIME_DIR");
        std::error_code Error;
        // A relative name is joined to the runtime folder: "wayland-0" in "/run/user/1000" becomes
        // "/run/user/1000/wayland-0". With the error code, a missing path gives false instead of
        // throwing, so a stale variable does not count as a display.
        Environment.WaylandDisplay = std::filesystem::is_socket(
            Socket.front() == '/' || Runtime.empty() ? Socket : Runtime + "/" + Socket, Error);
    }
    for (const std::string& Folder : PluginFolders) {
        std::error_code Error;
        // A folder that cannot be opened sets Error and is passed over; the flags add up across
        // folders.
        for (std::filesystem::directory_iterator Entry(Folder, Error), End; !Error && Entry != End;
             Entry.increment(Error)) {
            const std::string Name = Entry->path().filename().string();
            Environment.XcbPlugin = Environment.XcbPlugin || Name == QtDetails::XcbPluginFile;
            Environment.WaylandPlugin = Environment.WaylandPlugin || IsWaylandPluginFile(Name);
        }
    }
    return Environment;
}

std::vector<std::string> PlatformPluginFolders() {
    std::vector<std::string> Folders;
    // This variable names the plugin folder itself, while the other paths hold it as their
    // "platforms" subfolder.
    AddFolders(Folders, Variable("QT_QPA_PLATFORM_PLUGIN_PATH"), "");
    AddFolders(Folders, Variable("QT_PLUGIN_PATH"), "/platforms");
    Folders.push_back(QLibraryInfo::path(QLibraryInfo::PluginsPath).toStdString() + "/platforms");
    return Folders;
}

PlatformEnvironment CurrentPlatformEnvironment() {
    return CurrentPlatformEnvironment(PlatformPluginFolders());
}

std::string DisplayFailure(const std::optional<std::string>& Requested, const std::string& Chosen,
                           const std::vector<std::string>& QtSaid) {
    if (Contains(QtSaid, QtDetails::NoXDisplay)) {
        return NeedsDisplay;
    }
    const std::string Platform = "the platform \"" + (Requested ? *Requested : Chosen) + "\"" +
                                 (Requested ? " that QT_QPA_PLATFORM names" : "");
    if (Contains(QtSaid, QtDetails::PlatformNotFound)) {
        return Platform + " is not installed";
    }
    if (Contains(QtSaid, QtDetails::PlatformNotLoaded) ||
        Contains(QtSaid, QtDetails::NoPlatformStarted)) {
        return Platform + " could not start";
    }
    // Empty means that none of the known messages was found.
    return {};
}
