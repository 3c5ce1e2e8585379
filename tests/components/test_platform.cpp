// Which window-system platform Kur runs on, from the session's variables and Qt's plugins,
// and the line it writes when none can open the display.

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "components/internal/Platform.h"
#include "support/UnsetVariables.h"

namespace {

struct ChoiceCase {
    const char* Name;
    PlatformEnvironment Environment;
    std::string Platform;
    // A part of what is missing; empty: nothing is.
    std::string Missing;
};

PlatformEnvironment Env(std::optional<std::string> Requested, bool X, bool Wayland, bool Xcb,
                        bool WaylandPlugin) {
    return {std::move(Requested), X, Wayland, Xcb, WaylandPlugin};
}

class ChoosePlatformTest : public testing::TestWithParam<ChoiceCase> {};

TEST_P(ChoosePlatformTest, PicksThePlatformOrNamesWhatIsMissing) {
    const ChoiceCase& Case = GetParam();
    const PlatformChoice Choice = ChoosePlatform(Case.Environment);
    EXPECT_EQ(Choice.Platform, Case.Platform);
    if (Case.Missing.empty()) {
        EXPECT_EQ(Choice.Missing, "");
    } else {
        EXPECT_NE(Choice.Missing.find(Case.Missing), std::string::npos) << Choice.Missing;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Sessions, ChoosePlatformTest,
    testing::Values(
        ChoiceCase{"X11", Env({}, true, false, true, true), "xcb", ""},
        // Xwayland next to the compositor: the window's place, its frame and its hiding in
        // the icon work only through X11.
        ChoiceCase{"WaylandWithXwayland", Env({}, true, true, true, true), "xcb", ""},
        ChoiceCase{"WaylandWithXwaylandWithoutItsPlugin", Env({}, true, true, true, false), "xcb",
                   ""},
        ChoiceCase{"WaylandAlone", Env({}, false, true, true, true), "wayland", ""},
        ChoiceCase{"WaylandAloneWithoutThePlugin", Env({}, false, true, true, false), "",
                   "qt6-wayland"},
        ChoiceCase{"XWithoutItsPluginButWayland", Env({}, true, true, false, true), "wayland", ""},
        ChoiceCase{"XWithoutItsPlugin", Env({}, true, false, false, true), "", "X11"},
        ChoiceCase{"NoDisplay", Env({}, false, false, true, true), "",
                   "Kur needs a graphical desktop (set DISPLAY)"},
        // What the user asked for is taken as it is, whatever is there.
        ChoiceCase{"UserAsksForWayland", Env("wayland", true, true, true, true), "", ""},
        ChoiceCase{"UserAsksForAMissingPlatform", Env("nosuch", false, false, true, true), "", ""},
        ChoiceCase{"UserAsksForX11OnWayland", Env("xcb", false, true, true, true), "", ""}),
    [](const testing::TestParamInfo<ChoiceCase>& Info) { return std::string(Info.param.Name); });

struct FailureCase {
    const char* Name;
    std::optional<std::string> Requested;
    std::string Chosen;
    std::vector<std::string> QtSaid;
    std::string Expected;
};

class DisplayFailureTest : public testing::TestWithParam<FailureCase> {};

TEST_P(DisplayFailureTest, SaysWhatIsMissingInKursOwnWords) {
    const FailureCase& Case = GetParam();
    EXPECT_EQ(DisplayFailure(Case.Requested, Case.Chosen, Case.QtSaid), Case.Expected);
}

// What Qt 6 says, word for word, before it gives up.
const char* const NoPlatform =
    "This application failed to start because no Qt platform plugin could be initialized. "
    "Reinstalling the application may fix this problem.\n\nAvailable platform plugins are: xcb.";

INSTANTIATE_TEST_SUITE_P(
    QtMessages, DisplayFailureTest,
    testing::Values(
        FailureCase{"NoXServer",
                    {},
                    "xcb",
                    {"could not connect to display :97", NoPlatform},
                    "Kur needs a graphical desktop (set DISPLAY)"},
        FailureCase{"RequestedPluginNotInstalled",
                    "wayland",
                    "",
                    {"Could not find the Qt platform plugin \"wayland\" in \"\"", NoPlatform},
                    "the platform \"wayland\" that QT_QPA_PLATFORM names is not installed"},
        FailureCase{"RequestedPluginCannotStart",
                    "wayland",
                    "",
                    {"Failed to create wl_display (No such file or directory)",
                     "Could not load the Qt platform plugin \"wayland\" in \"\" even though it "
                     "was found.",
                     NoPlatform},
                    "the platform \"wayland\" that QT_QPA_PLATFORM names could not start"},
        FailureCase{"ChosenPlatformCannotStart",
                    {},
                    "wayland",
                    {"Could not load the Qt platform plugin \"wayland\" in \"\" even though it "
                     "was found.",
                     NoPlatform},
                    "the platform \"wayland\" could not start"},
        // Any other fatal error is Qt's to report.
        FailureCase{"AnotherFailure", {}, "xcb", {"QWidget: Must construct a QApplication"}, ""}),
    [](const testing::TestParamInfo<FailureCase>& Info) { return std::string(Info.param.Name); });

// A folder of its own with fake plugin files, and the session's variables set for the test
// and put back afterwards.
class PlatformEnvironmentTest : public testing::Test {
protected:
    void SetUp() override {
        char Template[] = "/tmp/kur-platform-XXXXXX";
        ASSERT_NE(::mkdtemp(Template), nullptr);
        Folder = Template;
    }
    void TearDown() override {
        if (Socket >= 0) {
            ::close(Socket);
        }
        std::filesystem::remove_all(Folder);
    }
    void Plugin(const char* Name) const { std::ofstream(Folder / Name) << "not a library"; }
    // A listening socket named Name in the folder, as a compositor makes one.
    void CompositorSocket(const char* Name) {
        Socket = ::socket(AF_UNIX, SOCK_STREAM, 0);
        ASSERT_GE(Socket, 0);
        sockaddr_un Address{};
        Address.sun_family = AF_UNIX;
        const std::string Path = (Folder / Name).string();
        ASSERT_LT(Path.size(), sizeof Address.sun_path);
        std::memcpy(Address.sun_path, Path.c_str(), Path.size() + 1);
        ASSERT_EQ(::bind(Socket, reinterpret_cast<const sockaddr*>(&Address), sizeof Address), 0);
    }
    PlatformEnvironment Read() const { return CurrentPlatformEnvironment({Folder.string()}); }

    const UnsetVariables Unset{"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY", "XDG_RUNTIME_DIR"};
    std::filesystem::path Folder;
    int Socket = -1;
};

TEST_F(PlatformEnvironmentTest, FindsTheX11AndWaylandPluginsByTheirFiles) {
    PlatformEnvironment Found = Read();
    EXPECT_FALSE(Found.XcbPlugin);
    EXPECT_FALSE(Found.WaylandPlugin);
    Plugin("libqxcb.so");
    Plugin("libqoffscreen.so");
    Plugin("libqwayland-notes.txt");
    Plugin("libqwayland-.so");
    Plugin("libqwaylandish.so");
    Found = Read();
    EXPECT_TRUE(Found.XcbPlugin);
    EXPECT_FALSE(Found.WaylandPlugin);
}

// Qt's Wayland platform as each Qt version ships it: the EGL and generic plugins up to 6.8,
// one plugin from 6.10 on.
TEST_F(PlatformEnvironmentTest, FindsTheWaylandPluginUnderEachQtVersionsName) {
    for (const char* Name : {"libqwayland-generic.so", "libqwayland-egl.so", "libqwayland.so"}) {
        SCOPED_TRACE(Name);
        std::filesystem::remove_all(Folder);
        std::filesystem::create_directory(Folder);
        Plugin(Name);
        EXPECT_TRUE(Read().WaylandPlugin);
    }
}

// The plugins' file names are a detail of Qt's, not its API: Qt's own platforms folder holds
// the X11 plugin under its name, and every Wayland plugin it holds (qt6-wayland, a test
// package) is found under the names looked for.
TEST(QtPlatformPluginsTest, QtsOwnFolderHoldsThemUnderTheNamesLookedFor) {
    const UnsetVariables Unset{"QT_QPA_PLATFORM_PLUGIN_PATH", "QT_PLUGIN_PATH"};
    const std::vector<std::string> Folders = PlatformPluginFolders();
    ASSERT_EQ(Folders.size(), 1U);
    bool WaylandFiles = false;
    std::error_code Error;
    for (const auto& Entry : std::filesystem::directory_iterator(Folders.front(), Error)) {
        WaylandFiles =
            WaylandFiles || Entry.path().filename().string().rfind("libqwayland", 0) == 0;
    }
    ASSERT_FALSE(Error) << Folders.front();
    const PlatformEnvironment Found = CurrentPlatformEnvironment(Folders);
    EXPECT_TRUE(Found.XcbPlugin) << Folders.front();
    EXPECT_EQ(Found.WaylandPlugin, WaylandFiles) << Folders.front();
}

TEST_F(PlatformEnvironmentTest, AWaylandDisplayCountsOnlyWhereItsSocketIs) {
    ::setenv("XDG_RUNTIME_DIR", Folder.c_str(), 1);
    ::setenv("WAYLAND_DISPLAY", "wayland-kur", 1);
    EXPECT_FALSE(Read().WaylandDisplay);
    CompositorSocket("wayland-kur");
    EXPECT_TRUE(Read().WaylandDisplay);
    // A path names the socket itself, wherever the runtime folder is.
    ::setenv("XDG_RUNTIME_DIR", "/nonexistent", 1);
    ::setenv("WAYLAND_DISPLAY", (Folder / "wayland-kur").c_str(), 1);
    EXPECT_TRUE(Read().WaylandDisplay);
}

TEST_F(PlatformEnvironmentTest, ReadsDisplayAndTheUsersPlatform) {
    PlatformEnvironment Found = Read();
    EXPECT_FALSE(Found.XDisplay);
    EXPECT_FALSE(Found.Requested);
    ::setenv("DISPLAY", "", 1);
    ::setenv("QT_QPA_PLATFORM", "", 1);
    Found = Read();
    EXPECT_FALSE(Found.XDisplay);
    EXPECT_FALSE(Found.Requested);
    ::setenv("DISPLAY", ":0", 1);
    ::setenv("QT_QPA_PLATFORM", "wayland;xcb", 1);
    Found = Read();
    EXPECT_TRUE(Found.XDisplay);
    EXPECT_EQ(Found.Requested, "wayland;xcb");
}

}  // namespace
