// Where the form's client area is asked to go, for the window manager's events in every order
// a busy machine gives them, against a small stand-in window manager that handles the requests
// in the order they were sent, as the X server hands them on, and keeps the client area where
// it last asked (openbox, with the static gravity Qt gives a window placed by its client area).

#include <QMargins>
#include <QPoint>

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <map>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "components/internal/FramePlacement.h"

namespace {

const QPoint Corner(814, 149);
// openbox's frame at 96 dpi: one pixel each side, a 20-pixel title bar.
const QMargins Frame(1, 20, 1, 1);
const QPoint InPlace = Corner + QPoint(Frame.left(), Frame.top());
// What openbox writes as it lets go of a hidden window.
const QMargins Empty(0, 0, 0, 0);

enum class Step {
    Answer,        // answer: the frame answered before the first map
    MapStarts,     // map: Qt maps the window, or shows it; placed before the map
    Handle,        // handle: the window manager handles the oldest request it has
    Frame,         // frame: the window manager takes the window into its frame and announces it
    Reparent,      // reparent: ... only reparents it (the announcement comes on its own)
    Announce,      // announce: ... only announces the frame
    Expose,        // expose: the window shows
    LetGo,         // letgo: the window manager lets go of a hidden window: empty extents, root
    Hide,          // hide: the program hides the window
    ThemeChanges,  // theme: the window manager's frame grows (a new theme between two maps)
    QtRequests,    // qt: Qt asks for the client area where it last placed it itself (a resize,
                   // before it has heard of the correction, which it did not make)
};

// The steps of a row, written as the words above, separated by spaces.
std::vector<Step> Steps(const std::string& Words) {
    static const std::map<std::string, Step> Named = {
        {"answer", Step::Answer},      {"map", Step::MapStarts},     {"handle", Step::Handle},
        {"frame", Step::Frame},        {"reparent", Step::Reparent}, {"announce", Step::Announce},
        {"expose", Step::Expose},      {"letgo", Step::LetGo},       {"hide", Step::Hide},
        {"theme", Step::ThemeChanges}, {"qt", Step::QtRequests},
    };
    std::vector<Step> All;
    std::istringstream In(Words);
    for (std::string Word; In >> Word;) {
        All.push_back(Named.at(Word));
    }
    return All;
}

struct Row {
    std::string Name;
    std::string Steps;
};

std::ostream& operator<<(std::ostream& Out, const Row& Case) {
    return Out << Case.Name;
}

// The stand-in window manager and the form's side of the dialogue: each move the placement
// returns is sent; the window manager reports the client area's place after each request.
class Desk {
public:
    void Run(const std::vector<Step>& Steps) {
        for (const Step Each : Steps) {
            Do(Each);
        }
        // Whatever is still on its way is handled in the end.
        for (int Bound = 0; Bound < 32 && !Requests.empty(); ++Bound) {
            Do(Step::Handle);
        }
    }
    void Do(Step Each) {
        switch (Each) {
            case Step::Answer:
                Placement.Answered(Drawn);
                break;
            case Step::MapStarts:
                Placement.MapStarting(Framed, Announced);
                Send(Placement.PlaceBeforeMap(), /*BeforeMap=*/true);
                QtPlaced = Requests.back();
                break;
            case Step::QtRequests:
                Requests.push_back(QtPlaced);
                break;
            case Step::Handle:
                if (!Requests.empty()) {
                    Client = Requests.front();
                    Requests.pop_front();
                    Send(Placement.Configured(Client, true));
                }
                break;
            case Step::Frame:
                Do(Step::Reparent);
                Do(Step::Announce);
                break;
            case Step::Reparent:
                Framed = true;
                Send(Placement.Reparented(true, Announced, true));
                break;
            case Step::Announce:
                Announced = Drawn;
                Send(Placement.ExtentsAnnounced(Announced, true));
                break;
            case Step::Expose:
                Send(Placement.Exposed(Announced, true));
                break;
            case Step::LetGo:
                Announced = Empty;
                Send(Placement.ExtentsAnnounced(Announced, false));
                Framed = false;
                Send(Placement.Reparented(false, Announced, false));
                break;
            case Step::Hide:
                Placement.Withdrawn();
                Corrections = 0;
                break;
            case Step::ThemeChanges:
                Drawn = QMargins(4, 24, 4, 4);
                break;
        }
    }
    void Send(FramePlacement::Move Move, bool BeforeMap = false) {
        if (Move) {
            Requests.push_back(*Move);
            Corrections += BeforeMap ? 0 : 1;
            MostInOneMap = std::max(MostInOneMap, Corrections);
        } else if (BeforeMap) {
            // No frame known: Qt puts the client area at the corner.
            Requests.push_back(Corner);
        }
    }
    QPoint FrameCorner() const { return Client - QPoint(Drawn.left(), Drawn.top()); }

    FramePlacement Placement;
    QMargins Drawn = Frame;
    std::optional<QMargins> Announced;
    bool Framed = false;
    QPoint Client;
    QPoint QtPlaced;
    std::deque<QPoint> Requests;
    // Corrections asked for in the current map, and the most in any one map.
    int Corrections = 0;
    int MostInOneMap = 0;
};

// A first map and a hide, so that the frame is known and openbox has let go of the window,
// as before every restore from the icon.
const std::string ShownAndHidden = "answer map handle frame expose handle hide letgo ";

class PlaceHeld : public testing::TestWithParam<Row> {};

TEST_P(PlaceHeld, FrameCornerEndsAtTheFormsPlace) {
    Desk Screen;
    Screen.Placement.SetCorner(Corner);
    Screen.Run(Steps(GetParam().Steps));
    EXPECT_EQ(Screen.FrameCorner(), Corner)
        << "client area at " << Screen.Client.x() << "," << Screen.Client.y();
    EXPECT_LE(Screen.MostInOneMap, FramePlacement::MostCorrections);
}

INSTANTIATE_TEST_SUITE_P(
    Orders, PlaceHeld,
    testing::Values(
        Row{"first_map_answered", "answer map handle frame expose"},
        // KWin announces its frame only once the window shows.
        Row{"first_map_announced_after_exposure", "map handle reparent expose announce"},
        Row{"first_map_request_handled_after_exposure", "answer map frame expose"},
        Row{"restore_in_order", ShownAndHidden + "map handle frame expose"},
        // Qt maps a window that was minimised as it restores it and then shows it: both
        // placements are made before openbox has framed the window, which reads empty then.
        Row{"restore_mapped_twice_before_the_frame",
            ShownAndHidden + "map map frame handle handle expose"},
        // openbox lets go of the hidden window only once the restore has begun.
        Row{"restore_before_openbox_let_go",
            "answer map handle frame expose handle hide map letgo frame handle expose"},
        Row{"restore_frame_announced_after_exposure",
            ShownAndHidden + "map handle reparent expose announce"},
        Row{"restore_reparented_after_exposure",
            ShownAndHidden + "map handle announce expose reparent"},
        Row{"restore_request_handled_after_exposure", ShownAndHidden + "map frame expose"},
        // A frame of another size than the last map's: the placement before the map is
        // handled after the correction, or Qt asks for it again after the correction.
        Row{"restore_new_frame_placement_handled_late",
            ShownAndHidden + "theme map frame expose handle handle handle"},
        Row{"restore_new_frame_qt_request_after_the_correction",
            ShownAndHidden + "theme map handle frame expose qt"},
        Row{"restore_new_frame_in_order", ShownAndHidden + "theme map handle frame expose"},
        Row{"three_restores",
            ShownAndHidden + "map handle frame expose handle hide letgo map map frame expose " +
                "handle hide letgo map reparent expose announce"}),
    [](const testing::TestParamInfo<Row>& Info) { return Info.param.Name; });

// The placement asks for nothing while the window does not show: Qt would restore a minimised
// window that is moved; the correction comes with the restore.
TEST(FramePlacementTest, NothingWhileMinimised) {
    FramePlacement Placement;
    Placement.SetCorner(Corner);
    Placement.Answered(Frame);
    Placement.MapStarting(false, std::nullopt);
    EXPECT_FALSE(Placement.Reparented(true, Frame, false));
    EXPECT_FALSE(Placement.Exposed(Frame, false));
    EXPECT_FALSE(Placement.ExtentsAnnounced(Frame, false));
    EXPECT_EQ(Placement.Exposed(Frame, true), InPlace);
}

// Once the window manager reports the window where the correction put it, the map's placement
// is over: a move of the user's stays, and so does a frame announced anew.
TEST(FramePlacementTest, SettledWindowStaysWhereTheUserPutsIt) {
    FramePlacement Placement;
    Placement.SetCorner(Corner);
    Placement.Answered(Frame);
    Placement.MapStarting(true, Frame);
    EXPECT_EQ(Placement.PlaceBeforeMap(), InPlace);
    EXPECT_EQ(Placement.Exposed(Frame, true), InPlace);
    EXPECT_FALSE(Placement.Configured(InPlace, true));
    EXPECT_FALSE(Placement.Configured(QPoint(100, 100), true));
    EXPECT_FALSE(Placement.ExtentsAnnounced(QMargins(4, 24, 4, 4), true));
}

// A window manager that announces another frame without end has the window moved a bounded
// number of times.
TEST(FramePlacementTest, EndlessAnnouncementsMoveTheWindowBoundedly) {
    FramePlacement Placement;
    Placement.SetCorner(Corner);
    Placement.Answered(Frame);
    Placement.MapStarting(true, Frame);
    static_cast<void>(Placement.PlaceBeforeMap());
    int Moves = Placement.Exposed(Frame, true) ? 1 : 0;
    for (int Round = 0; Round < 20; ++Round) {
        const QMargins Extents = Round % 2 == 0 ? QMargins(4, 24, 4, 4) : Frame;
        Moves += Placement.ExtentsAnnounced(Extents, true) ? 1 : 0;
    }
    EXPECT_EQ(Moves, FramePlacement::MostCorrections);
}

// A hidden window's empty extents (openbox's as it lets go) never place the next map: the
// client area goes where the frame last drawn has its corner at the form's place.
TEST(FramePlacementTest, EmptyExtentsOfAHiddenWindowAreNotTheFrame) {
    FramePlacement Placement;
    Placement.SetCorner(Corner);
    Placement.Answered(Frame);
    Placement.MapStarting(true, Frame);
    static_cast<void>(Placement.Exposed(Frame, true));
    Placement.Withdrawn();
    EXPECT_FALSE(Placement.ExtentsAnnounced(Empty, false));
    // Still framed when the map begins: openbox wrote the empty extents before it reparented.
    Placement.MapStarting(true, Empty);
    EXPECT_EQ(Placement.PlaceBeforeMap(), InPlace);
}

}  // namespace
