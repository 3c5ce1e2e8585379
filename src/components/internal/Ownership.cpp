/*
 * Finds the Qt parent by casting; a null owner gives null.
 */
#include "components/internal/Ownership.h"

#include <QWidget>

#include "components/Control.h"

QObject* QtParentFor(TComponent* Owner) {
    auto* Control = dynamic_cast<TControl*>(Owner);
    return Control != nullptr ? Control->Widget() : nullptr;
}
