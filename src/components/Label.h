#pragma once

#include <string>

#include "components/Control.h"

// A text on its parent's background (transparent). The caption is a byte string in
// Windows-1254, kept exactly as given and decoded only to draw it. A single '&' is not
// drawn and underlines the character after it; "&&" draws one '&'. A NUL byte draws as a
// white square (U+25A1). Assistive technology reads the label as static text named by what
// it draws. With AutoSize (the default) the label takes the size of its text, growing to
// the right from Left, once it stands in a parent (until then it is 0 x 0).
class TLabel : public TControl {
public:
    explicit TLabel(TComponent* Owner);

    const std::string& Caption() const { return LabelCaption; }
    // A caption equal to the current one leaves the label untouched: no resize, no
    // repaint. Any other resizes it (with AutoSize) and repaints it.
    void SetCaption(std::string Caption);

    bool AutoSize() const { return IsAutoSize; }
    void SetAutoSize(bool AutoSize);

protected:
    void ParentChanged() override;

private:
    void TextChanged();
    void AdjustSize();

    std::string LabelCaption;
    bool IsAutoSize = true;
};
