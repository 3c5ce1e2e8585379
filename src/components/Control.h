#pragma once

#include <memory>
#include <string>
#include <vector>

#include "components/Component.h"
#include "components/Font.h"

class QWidget;

// How a control places itself in its parent's client area. Bottom: along the bottom edge,
// as wide as the client area, keeping its own height, also when the client area changes.
enum class TAlign { None, Bottom };

// A visible component: a rectangle in its parent's client area, standing on one Qt widget
// that it owns. Components of the layer pass their widget to the protected constructor.
class TControl : public TComponent {
public:
    ~TControl() override;

    int Left() const { return BoundsLeft; }
    int Top() const { return BoundsTop; }
    int Width() const { return BoundsWidth; }
    int Height() const { return BoundsHeight; }
    void SetLeft(int Left);
    void SetTop(int Top);
    void SetWidth(int Width);
    void SetHeight(int Height);
    void SetBounds(int Left, int Top, int Width, int Height);

    // Whether the control shows while its parent shows. Controls are visible by default.
    bool Visible() const { return IsVisible; }
    void SetVisible(bool Visible);

    // The control in whose client area this one stands (nullptr: none yet). A parent that
    // goes first leaves its children without one.
    TControl* Parent() const { return ParentControl; }
    void SetParent(TControl* Parent);

    // A control shows its parent's font until it is given its own (ParentFont is then false).
    const TFont& Font() const { return ControlFont; }
    void SetFont(const TFont& Font);
    bool ParentFont() const { return !HasOwnFont; }

    TAlign Align() const { return Alignment; }
    void SetAlign(TAlign Align);

    // The controls standing in this one's client area, in the order they were placed there
    // (which is the order they are painted in).
    int ControlCount() const { return static_cast<int>(Children.size()); }
    TControl* Controls(int Index) const { return Children.at(static_cast<std::size_t>(Index)); }

    // Scales the control's position and size, its own font and its children by
    // Multiplier / Divisor, each value rounded to the nearest pixel.
    virtual void ChangeScale(int Multiplier, int Divisor);

    // Text for assistive technology that says what the control shows, in UTF-8.
    const std::string& AccessibleDescription() const { return Description; }
    void SetAccessibleDescription(std::string Description);

protected:
    // Takes ownership of Widget.
    TControl(TComponent* Owner, QWidget* Widget);

    // The Qt widget behind the control, for the control's own code; the rest of the layer
    // and its tests reach it through internal/Widgets.h, the program's units not at all.
    QWidget* Widget() const;
    // The widget that holds child controls: the control's own widget unless it has a
    // separate client area (a form).
    virtual QWidget* ClientWidget() const;

    // Puts Left/Top/Width/Height onto the widget.
    virtual void ApplyBounds();
    // Lets a control that sizes itself correct a requested size before it is taken.
    virtual void ConstrainSize(int& Width, int& Height) const;
    // The size of the area that child controls stand in: the control itself, unless it
    // has a separate client area.
    virtual int ChildAreaWidth() const { return Width(); }
    virtual int ChildAreaHeight() const { return Height(); }
    // Places the aligned children again after the child area changed size.
    void AlignControls();
    // Shows or hides the widget by Visible.
    virtual void ApplyVisible();
    // Runs once SetParent has put the control into its new parent (or none).
    virtual void ParentChanged() {}
    // Records a change of visibility that the widget made by itself (a window closed).
    void SetVisibleFlag(bool Visible) { IsVisible = Visible; }
    void NameChanged() override;

private:
    friend struct TLayerWidgets;

    struct Private;
    std::unique_ptr<Private> Data;
    TControl* ParentControl = nullptr;
    std::vector<TControl*> Children;
    int BoundsLeft = 0;
    int BoundsTop = 0;
    int BoundsWidth = 0;
    int BoundsHeight = 0;
    bool IsVisible = true;
    TAlign Alignment = TAlign::None;
    bool HasOwnFont = false;
    TFont ControlFont;
    std::string Description;
};
