#pragma once

#include "components/Control.h"

// A status bar: aligned to the bottom of its parent's client area, 19 pixels high unless
// told otherwise, with no panels, no text and no size grip (the windows it goes into are
// not resizable by their frame).
class TStatusBar : public TControl {
public:
    explicit TStatusBar(TComponent* Owner);

    static constexpr int DefaultHeight = 19;
};
