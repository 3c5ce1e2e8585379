#include "components/internal/FramePlacement.h"

#include <algorithm>

void FramePlacement::SetCorner(QPoint Wanted) {
    Corner = Wanted;
}

void FramePlacement::Answered(std::optional<QMargins> Extents) {
    if (Extents) {
        KnownExtents = Extents;
    }
}

void FramePlacement::MapStarting(bool IsFramed, std::optional<QMargins> Extents) {
    // Requests asked for earlier in the same map (Qt maps a minimised window again before it
    // shows it) stay remembered until the window is hidden.
    Mapping = true;
    Framed = IsFramed;
    WasExposed = false;
    Settled = false;
    Sent.reset();
    CorrectionsLeft = MostCorrections;
    Learn(Extents);
}

FramePlacement::Move FramePlacement::PlaceBeforeMap() {
    if (!KnownExtents) {
        return std::nullopt;
    }
    const QPoint Client = Corner + QPoint(KnownExtents->left(), KnownExtents->top());
    if (std::find(AskedBeforeMap.begin(), AskedBeforeMap.end(), Client) == AskedBeforeMap.end()) {
        AskedBeforeMap.push_back(Client);
    }
    return Client;
}

FramePlacement::Move FramePlacement::Reparented(bool IntoFrame, std::optional<QMargins> Extents,
                                                bool Shown) {
    Framed = IntoFrame;
    if (!IntoFrame) {
        return std::nullopt;
    }
    Learn(Extents);
    // A frame of the map's own after the correction went out: the window manager has placed
    // the window anew by what it read of it, so the place is asked for once more.
    Sent.reset();
    return Decide(Shown);
}

FramePlacement::Move FramePlacement::ExtentsAnnounced(std::optional<QMargins> Extents, bool Shown) {
    Learn(Extents);
    return Decide(Shown);
}

FramePlacement::Move FramePlacement::Exposed(std::optional<QMargins> Extents, bool Shown) {
    if (Mapping && Shown) {
        WasExposed = true;
    }
    Learn(Extents);
    return Decide(Shown);
}

bool FramePlacement::WatchesPlace() const {
    return Mapping && Sent.has_value() && CorrectionsLeft > 0;
}

FramePlacement::Move FramePlacement::Configured(QPoint Origin, bool Shown) {
    if (!WatchesPlace()) {
        return std::nullopt;
    }
    if (Origin == *Sent) {
        Settled = true;
        return std::nullopt;
    }
    // A request for a place asked for before the map, handled after the correction (Qt's own,
    // made before it heard of the correction): the correction comes again, also once the map
    // is settled. Any other place is the user's or the window manager's own, and stays.
    if (Shown &&
        std::find(AskedBeforeMap.begin(), AskedBeforeMap.end(), Origin) != AskedBeforeMap.end()) {
        --CorrectionsLeft;
        return Sent;
    }
    return std::nullopt;
}

void FramePlacement::Withdrawn() {
    Mapping = false;
    Framed = false;
    WasExposed = false;
    Settled = false;
    Sent.reset();
    AskedBeforeMap.clear();
}

void FramePlacement::Learn(std::optional<QMargins> Extents) {
    if (!Extents || !(Framed || WasExposed)) {
        return;
    }
    if (Extents->isNull() && !WasExposed) {
        return;
    }
    KnownExtents = Extents;
}

FramePlacement::Move FramePlacement::Decide(bool Shown) {
    // Only once the window shows: before, the window manager may not have handled the map, and
    // Qt would restore a minimised window that is moved.
    if (!Mapping || Settled || !Shown || !WasExposed || !KnownExtents || CorrectionsLeft == 0) {
        return std::nullopt;
    }
    const QPoint Client = Corner + QPoint(KnownExtents->left(), KnownExtents->top());
    // Asked once even where the window seems in place already: the window manager may not yet
    // have handled the requests made before the map, and this one comes after them.
    if (Sent == Client) {
        return std::nullopt;
    }
    --CorrectionsLeft;
    Sent = Client;
    return Client;
}
