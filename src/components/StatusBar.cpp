#include "components/StatusBar.h"

#include <QStatusBar>

TStatusBar::TStatusBar(TComponent* Owner) : TControl(Owner, new QStatusBar) {
    auto* Bar = static_cast<QStatusBar*>(Widget());
    Bar->setSizeGripEnabled(false);
    SetHeight(DefaultHeight);
    SetAlign(TAlign::Bottom);
}
