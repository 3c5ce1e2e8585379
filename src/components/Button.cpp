/*
 * Puts the control on a QPushButton, whose click connection ends with the widget; the caption is
 * kept as it came, while Qt gets the text converted from Windows-1254.
 */
#include "components/Button.h"

#include <QPushButton>

#include <utility>

#include "components/internal/Dispatch.h"
#include "components/internal/Text.h"

TButton::TButton(TComponent* Owner) : TControl(Owner, new QPushButton) {
    QObject::connect(static_cast<QPushButton*>(Widget()), &QPushButton::clicked, Widget(),
                     [this] { Click(); });
}

void TButton::SetCaption(std::string Caption) {
    ButtonCaption = std::move(Caption);
    static_cast<QPushButton*>(Widget())->setText(FromWindows1254(ButtonCaption));
}

void TButton::Click() {
    DispatchEvent(OnClick, this);
}
