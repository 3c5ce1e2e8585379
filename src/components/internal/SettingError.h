#pragma once

// Inside the component layer only: how a component words a setting that cannot be applied.

#include <string_view>

#include "core/Exception.h"

class TComponent;

// The failure of applying Setting of Component, with the component's own Message. While a
// form's design is being built, it is reported in terms of the setting that was being
// read: "Error reading <Name>.<Setting>: <Message>". Otherwise the message stands alone.
Exception SettingError(const TComponent& Component, std::string_view Setting,
                       std::string_view Message);
