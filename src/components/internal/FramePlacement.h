#pragma once

// Inside the component layer only: where a form's client area must stand so that the window
// manager's frame has its outer corner at the form's place, decided from the window manager's
// events in whatever order they come. No window system here: the form feeds it what it saw and
// asks the window system for the moves it returns.

#include <QMargins>
#include <QPoint>

#include <optional>
#include <vector>

class FramePlacement {
public:
    // A move of the client area to ask of the window system now, or none.
    using Move = std::optional<QPoint>;

    // The frame's outer top-left corner wanted (the form's Left, Top).
    void SetCorner(QPoint Wanted);

    // The window manager's answer, before the window was ever mapped, to the question of the
    // frame it will draw: the first map is placed by it.
    void Answered(std::optional<QMargins> Extents);
    // Whether a frame is known (an answer, or an announcement of a framed or shown window).
    bool Known() const { return KnownExtents.has_value(); }

    // A map begins: the window is shown, or Qt maps it again as it restores it from minimised
    // (seen on Qt 6.4: its xcb plugin maps the window as it leaves the minimised state and
    // sends a Show of its own before the program's, so one restore starts two maps, both
    // before the window manager has framed the window). Framed: the window sits in a window
    // manager's frame now; Extents: announced now.
    void MapStarting(bool Framed, std::optional<QMargins> Extents);
    // Where the client area goes before a map, by the frame last known; remembered as asked for
    // in this map. None where no frame is known.
    Move PlaceBeforeMap();

    // The window manager took the window into a frame (IntoFrame) or gave it back to the root.
    // Extents: announced now; Shown: the window visible and not minimised.
    Move Reparented(bool IntoFrame, std::optional<QMargins> Extents, bool Shown);
    // The window manager announced its frame anew (_NET_FRAME_EXTENTS).
    Move ExtentsAnnounced(std::optional<QMargins> Extents, bool Shown);
    // The window shows on the screen.
    Move Exposed(std::optional<QMargins> Extents, bool Shown);
    // Whether a report of the client area's place (Configured) is of use in this map.
    bool WatchesPlace() const;
    // The window manager reports the client area at Origin on the screen.
    Move Configured(QPoint Origin, bool Shown);
    // The window was hidden: nothing more is placed until the next map.
    void Withdrawn();

    // How often one map's place is asked for after the map at most: once when all is known,
    // once more for each late arrival (a frame announced anew, another reparenting, a request
    // made before the map handled after the correction). The bound keeps a window manager that
    // announces without end from having the window moved without end.
    static constexpr int MostCorrections = 4;

private:
    Move Decide(bool Shown);
    void Learn(std::optional<QMargins> Extents);

    QPoint Corner;
    // The frame as last announced while the window was framed, or shown in this map. openbox
    // writes empty extents as it lets go of a hidden window, before it gives the window back to
    // the root: they are not the frame of the next map, which would put the client area where
    // the frame belongs. Empty extents count only once the window shows.
    std::optional<QMargins> KnownExtents;
    // The current map, from its start until the window is hidden.
    bool Mapping = false;
    bool Framed = false;
    bool WasExposed = false;
    // Once the window manager reports the client area where the last correction asked for it,
    // the map's placement is over: afterwards the window stays where the user puts it, and only
    // a request made before the map that lands late is put right.
    bool Settled = false;
    // Where the client area was asked to go before the map began, by the frames known then: Qt
    // keeps that place as the window's until it hears of the correction, and may ask for it
    // again (with a resize) after the correction; the correction then comes again.
    std::vector<QPoint> AskedBeforeMap;
    // The correction last asked for in this map, and how many are left.
    std::optional<QPoint> Sent;
    int CorrectionsLeft = 0;
};
