#pragma once

// Inside the component layer only: the Qt font a control's TFont stands for.

#include <QFont>

#include "components/Font.h"

QFont ToQFont(const TFont& Font);
