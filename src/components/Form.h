#pragma once

#include <memory>
#include <string>

#include "components/Control.h"

class TMainMenu;
class TPopupMenu;

// A top-level window. Its widget is the window; inside it a vertical box layout holds
// the client area, a child widget of exactly ClientWidth x ClientHeight in which the
// form's controls stand. A menu bar goes above the client area through the layout's
// setMenuBar, so it never takes room from the client area. Forms start hidden.
class TForm : public TControl {
public:
    explicit TForm(TComponent* Owner);
    ~TForm() override;

    // The window's title, in Windows-1254 like every caption.
    const std::string& Caption() const { return FormCaption; }
    void SetCaption(std::string Caption);

    int ClientWidth() const { return ClientAreaWidth; }
    int ClientHeight() const { return ClientAreaHeight; }
    void SetClientWidth(int Width);
    void SetClientHeight(int Height);

    // The menu bar, shown above the client area (nullptr: none).
    TMainMenu* Menu() const { return FormMenu; }
    void SetMenu(TMainMenu* Menu);

    // The menu that a right-click anywhere in the client area opens at the cursor
    // (nullptr: none). Controls in the client area pass the right-click on to it.
    TPopupMenu* PopupMenu() const { return FormPopupMenu; }
    void SetPopupMenu(TPopupMenu* Menu);

    void Show();
    // Closes the window as its close box does; closing the main form ends the run.
    void Close();

    // The creation event: raised once the form and every component of its design exist,
    // before the form is first shown.
    TNotifyEvent OnCreate;

    QWidget* ClientWidget() const override;

protected:
    // Left and Top place the window on the screen; its size follows the client area.
    void ApplyBounds() override;
    void ApplyVisible() override;
    void Notification(TComponent* Component) override;

private:
    void WindowClosed();

    struct Private;
    std::unique_ptr<Private> Data;
    std::string FormCaption;
    TMainMenu* FormMenu = nullptr;
    TPopupMenu* FormPopupMenu = nullptr;
    int ClientAreaWidth = 0;
    int ClientAreaHeight = 0;
};
