#pragma once

#include <memory>
#include <string>
#include <vector>

#include "components/Component.h"
#include "components/Font.h"

class QWidget;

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

    const TFont& Font() const { return ControlFont; }
    void SetFont(const TFont& Font);

    // Text for assistive technology that says what the control shows, in UTF-8.
    const std::string& AccessibleDescription() const { return Description; }
    void SetAccessibleDescription(std::string Description);

    // The Qt widget behind the control, for the layer's own components.
    QWidget* Widget() const;
    // The widget that holds child controls: the control's own widget unless it has a
    // separate client area (a form).
    virtual QWidget* ClientWidget() const;

protected:
    // Takes ownership of Widget.
    TControl(TComponent* Owner, QWidget* Widget);

    // Puts Left/Top/Width/Height onto the widget.
    virtual void ApplyBounds();
    // Shows or hides the widget by Visible.
    virtual void ApplyVisible();
    // Records a change of visibility that the widget made by itself (a window closed).
    void SetVisibleFlag(bool Visible) { IsVisible = Visible; }
    void NameChanged() override;

private:
    struct Private;
    std::unique_ptr<Private> Data;
    TControl* ParentControl = nullptr;
    std::vector<TControl*> Children;
    int BoundsLeft = 0;
    int BoundsTop = 0;
    int BoundsWidth = 0;
    int BoundsHeight = 0;
    bool IsVisible = true;
    TFont ControlFont;
    std::string Description;
};
