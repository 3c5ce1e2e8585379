#pragma once

// Inside the component layer only: which of Qt's window-system platforms Kur runs on, and
// what it says when none can open the display.

#include <optional>
#include <string>
#include <vector>

// What the choice depends on: the session's variables and the platform plugins Qt has.
struct PlatformEnvironment {
    // QT_QPA_PLATFORM as the user set it (not set, or empty: nothing).
    std::optional<std::string> Requested;
    // DISPLAY is set (not empty); WAYLAND_DISPLAY names a compositor's socket that is there.
    bool XDisplay = false;
    bool WaylandDisplay = false;
    // Qt's X11 (xcb) and Wayland platform plugins are installed.
    bool XcbPlugin = false;
    bool WaylandPlugin = false;
};

struct PlatformChoice {
    // The platform Qt is to load (QT_QPA_PLATFORM's value for it); empty: the one the user
    // asked for.
    std::string Platform;
    // Set when Kur cannot open the display at all: what it lacks, for the one line it writes.
    std::string Missing;
};

// Where an X display is there (also Xwayland next to a Wayland compositor), Kur runs through
// X11: only there does the window stand where it is put, wear the frame it asks for and hide
// in the icon when minimised. With only a Wayland compositor it runs natively, if Qt's Wayland
// plugin is there. A platform the user asked for is taken as it is.
PlatformChoice ChoosePlatform(const PlatformEnvironment& Environment);

// The environment of this process: its variables, and the plugins in Qt's plugin folders
// (PluginFolders; by default PlatformPluginFolders).
PlatformEnvironment CurrentPlatformEnvironment();
// The folders Qt looks for its platform plugins in: those QT_QPA_PLATFORM_PLUGIN_PATH and
// QT_PLUGIN_PATH name, and Qt's own.
std::vector<std::string> PlatformPluginFolders();
PlatformEnvironment CurrentPlatformEnvironment(const std::vector<std::string>& PluginFolders);

// The line's text after "cannot open the display; " when Qt's platform could not start,
// from what Qt said meanwhile (QtSaid) and the platform that was asked for (Requested: by the
// user, else Chosen, Kur's own choice). Empty when what Qt said is about another failure.
std::string DisplayFailure(const std::optional<std::string>& Requested, const std::string& Chosen,
                           const std::vector<std::string>& QtSaid);
