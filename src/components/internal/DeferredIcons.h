#pragma once

// Inside the component layer only.

class QStyle;

// The application's style with the icons it hands out for buttons that may never show
// read only when first drawn. Qt's menu bar asks for its extension button's icon when it
// is made; reading that icon loads every image plugin (GIF, ICO, JPEG with libjpeg), and
// the button only shows when the bar's entries do not fit, which the window's do.
QStyle* NewDeferredIconStyle();
