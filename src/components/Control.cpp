/*
 * Keeps a control's bounds, visibility, font and parent in its own fields and pushes them onto a
 * Qt widget, skipping the push once that widget is gone. The bounds setters end in SetBounds,
 * which corrects, aligns and stores before the virtual ApplyBounds writes to Qt. Parent and
 * children point at each other without owning, so SetParent and the destructor update both sides
 * and Qt's own parent links together.
 */
#include "components/Control.h"

#include <QPointer>
#include <QWidget>

#include <algorithm>
#include <utility>

#include "components/internal/Fonts.h"
#include "components/internal/Ownership.h"
#include "components/internal/Widgets.h"
#include "core/MulDiv.h"

struct TControl::Private {
    // Guarded: a parent widget that Qt deletes takes its child widgets with it.
    QPointer<QWidget> Widget;
};

TControl::TControl(TComponent* Owner, QWidget* Widget)
    : TComponent(Owner), Data(std::make_unique<Private>()) {
    Data->Widget = Widget;
}

TControl::~TControl() {
    // Owned components first: their widgets and timers may hang below this widget.
    DestroyComponents();
    // Detached before the widget goes, since Qt would delete their widgets along with it although
    // these controls live on. Writing the fields directly, not through SetParent, leaves Children
    // unchanged while the loop runs over it.
    for (TControl* Child : Children) {
        Child->ParentControl = nullptr;
        if (Child->Data->Widget) {
            Child->Data->Widget->setParent(nullptr);
        }
    }
    if (ParentControl != nullptr) {
        auto& Siblings = ParentControl->Children;
        Siblings.erase(std::remove(Siblings.begin(), Siblings.end(), this), Siblings.end());
    }
    // Null when Qt has already deleted the widget, and deleting null does nothing.
    delete Data->Widget.data();
}

void TControl::SetLeft(int Left) {
    SetBounds(Left, BoundsTop, BoundsWidth, BoundsHeight);
}

void TControl::SetTop(int Top) {
    SetBounds(BoundsLeft, Top, BoundsWidth, BoundsHeight);
}

void TControl::SetWidth(int Width) {
    SetBounds(BoundsLeft, BoundsTop, Width, BoundsHeight);
}

void TControl::SetHeight(int Height) {
    SetBounds(BoundsLeft, BoundsTop, BoundsWidth, Height);
}

void TControl::SetBounds(int Left, int Top, int Width, int Height) {
    ConstrainSize(Width, Height);
    // Needs the corrected Height: in a child area of 300 by 200, a control 20 high gets Left 0,
    // Width 300 and Top 180, whatever the caller passed for those three.
    if (Alignment == TAlign::Bottom && ParentControl != nullptr) {
        Left = 0;
        Width = ParentControl->ChildAreaWidth();
        Top = ParentControl->ChildAreaHeight() - Height;
    }
    BoundsLeft = Left;
    BoundsTop = Top;
    BoundsWidth = std::max(Width, 0);
    BoundsHeight = std::max(Height, 0);
    ApplyBounds();
}

void TControl::SetVisible(bool Visible) {
    IsVisible = Visible;
    ApplyVisible();
}

void TControl::SetParent(TControl* Parent) {
    if (Parent == ParentControl) {
        return;
    }
    if (ParentControl != nullptr) {
        auto& Siblings = ParentControl->Children;
        Siblings.erase(std::remove(Siblings.begin(), Siblings.end(), this), Siblings.end());
    }
    ParentControl = Parent;
    if (ParentControl != nullptr) {
        ParentControl->Children.push_back(this);
    }
    if (Data->Widget) {
        Data->Widget->setParent(ParentControl != nullptr ? ParentControl->ClientWidget() : nullptr);
    }
    // Qt hides a widget that changes parent, and drops its geometry's meaning; an aligned
    // control also places itself in its new parent.
    SetBounds(BoundsLeft, BoundsTop, BoundsWidth, BoundsHeight);
    ApplyVisible();
    ParentChanged();
}

void TControl::SetFont(const TFont& Font) {
    ControlFont = Font;
    HasOwnFont = true;
    if (Data->Widget) {
        Data->Widget->setFont(ToQFont(ControlFont));
    }
}

void TControl::SetAlign(TAlign Align) {
    Alignment = Align;
    SetBounds(BoundsLeft, BoundsTop, BoundsWidth, BoundsHeight);
}

// Sets its own bounds before its children's, so that a bottom-aligned child measures against the
// new size. Each call starts from values already rounded, so scaling back may not restore them: 2
// by 1/3 gives 1, and 1 by 3/1 gives 3.
void TControl::ChangeScale(int Multiplier, int Divisor) {
    SetBounds(MulDiv(BoundsLeft, Multiplier, Divisor), MulDiv(BoundsTop, Multiplier, Divisor),
              MulDiv(BoundsWidth, Multiplier, Divisor), MulDiv(BoundsHeight, Multiplier, Divisor));
    // A font taken from the parent follows the parent's.
    if (HasOwnFont && ControlFont.Height > 0) {
        // A Height of 0 does not get here: it stands for the platform's default size, not for a
        // number of pixels.
        TFont Scaled = ControlFont;
        Scaled.Height = MulDiv(Scaled.Height, Multiplier, Divisor);
        SetFont(Scaled);
    }
    for (TControl* Child : Children) {
        Child->ChangeScale(Multiplier, Divisor);
    }
}

void TControl::SetAccessibleDescription(std::string Description) {
    this->Description = std::move(Description);
    if (Data->Widget) {
        Data->Widget->setAccessibleDescription(QString::fromStdString(this->Description));
    }
}

QWidget* TControl::Widget() const {
    return Data->Widget.data();
}

QWidget* TControl::ClientWidget() const {
    return Widget();
}

QWidget* TLayerWidgets::Widget(const TControl& Control) {
    return Control.Widget();
}

QWidget* TLayerWidgets::ClientWidget(const TControl& Control) {
    return Control.ClientWidget();
}

void TControl::ApplyBounds() {
    if (Data->Widget) {
        Data->Widget->setGeometry(BoundsLeft, BoundsTop, BoundsWidth, BoundsHeight);
    }
}

void TControl::ConstrainSize(int&, int&) const {}

void TControl::AlignControls() {
    for (TControl* Child : Children) {
        // The stored bounds go back in, and SetBounds works out all but the height afresh: when
        // the area grows from 200 to 260 high, a child 20 high moves from Top 180 to 240.
        if (Child->Alignment != TAlign::None) {
            Child->SetBounds(Child->BoundsLeft, Child->BoundsTop, Child->BoundsWidth,
                             Child->BoundsHeight);
        }
    }
}

void TControl::ApplyVisible() {
    // A widget without a parent would become a window of its own; it waits for one.
    if (Data->Widget) {
        Data->Widget->setVisible(IsVisible && ParentControl != nullptr);
    }
}

void TControl::NameChanged() {
    if (Data->Widget) {
        Data->Widget->setObjectName(QString::fromStdString(Name()));
    }
}

QObject* QtParentFor(TComponent* Owner) {
    // The cast gives null for a null Owner as well as for one that is not a control, so both yield
    // no Qt parent.
    auto* Control = dynamic_cast<TControl*>(Owner);
    return Control != nullptr ? WidgetOf(*Control) : nullptr;
}
