#pragma once

#include <string>

#include "components/Control.h"

// A push button. Its caption is Windows-1254 like every caption; '&' marks the
// mnemonic. Clicking it, or calling Click, runs OnClick through the dispatch point.
class TButton : public TControl {
public:
    explicit TButton(TComponent* Owner);

    const std::string& Caption() const { return ButtonCaption; }
    void SetCaption(std::string Caption);

    void Click();

    TNotifyEvent OnClick;

private:
    std::string ButtonCaption;
};
