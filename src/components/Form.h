#pragma once

#include <functional>
#include <memory>
#include <string>

#include "components/Control.h"

class TMainMenu;
class TPopupMenu;

// The frame around a form. Sizeable: the desktop's ordinary frame. Dialog: a caption bar
// that asks for the close box only (no icon, no minimise or maximise box) and no resizing;
// it can be moved, minimised and closed, and window managers that draw their buttons from
// what a window can do add a minimise box.
enum class TFormBorderStyle { Sizeable, Dialog };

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

    TFormBorderStyle BorderStyle() const { return FrameStyle; }
    void SetBorderStyle(TFormBorderStyle Style);

    // Who made the form (the application) is told when its window closes (Closed, after
    // the close) and when the form is destroyed (Destroyed, first in its destructor).
    void SetOwnerWatch(std::function<void()> Closed, std::function<void()> Destroyed);

    // Fits a design made at DesignPixelsPerInch, where the form's font had a text height
    // of DesignTextHeight, to the screen: on a screen of another resolution the form's font
    // is scaled by the screen's resolution / DesignPixelsPerInch, and if its text height is
    // then not DesignTextHeight, the contents, their own fonts and the client area are
    // scaled by the new text height / DesignTextHeight (ChangeScale). The form's place on
    // the screen stays as it is. Call it once the form's components are created.
    void ScaleToScreen(int DesignPixelsPerInch, int DesignTextHeight);
    // The screen's resolution in pixels per inch, as the desktop sets it.
    static int ScreenPixelsPerInch();
    // The text height of the form's font.
    int TextHeight() const;

    // The window's own place stays; the client area and the contents scale.
    void ChangeScale(int Multiplier, int Divisor) override;

    // Shows the window in front. On Wayland, where a program can neither raise its window
    // nor learn that it was minimised, a window shown already is shown anew.
    void Show();
    // Closes the window as its close box does; closing the main form ends the run.
    void Close();
    // Whether the window has shown on the screen since it was last mapped (not merely asked
    // to map: a window manager may not have put it on the screen yet).
    bool ShownSinceMap() const { return ExposedSinceMap; }

    // The creation event: raised once the form and every component of its design exist,
    // before the form is first shown.
    TNotifyEvent OnCreate;

protected:
    QWidget* ClientWidget() const override;
    // Left and Top place the window's frame on the screen, its outer top-left corner; its
    // size follows the client area.
    void ApplyBounds() override;
    void ApplyVisible() override;
    void Notification(TComponent* Component) override;
    int ChildAreaWidth() const override { return ClientAreaWidth; }
    int ChildAreaHeight() const override { return ClientAreaHeight; }

private:
    // The window is about to map: its frame hints and its place are put right first.
    void WindowShowing();
    void WindowClosed();
    // Puts the frame's corner at Left, Top, by the window manager's frame where it is known.
    void PlaceFrame();
    // Before the first map, once the client area has its size and on each change of the frame
    // style: the native window is made and the window manager asked for the frame it will draw,
    // so that its answer is there when the window shows. Only on X11.
    void AskFrameAhead();
    // The window was mapped, or the window manager announced its frame, reparented the window
    // or moved it: the frame is put at Left, Top once all of the map is known, and again where
    // some of it comes late (internal/FramePlacement.h).
    void WindowMapped();
    void FrameAnnounced();
    void FrameReparented(bool IntoFrame);
    void FrameConfigured();

    struct Private;
    std::unique_ptr<Private> Data;
    std::function<void()> OwnerClosed;
    std::function<void()> OwnerDestroyed;
    std::string FormCaption;
    TMainMenu* FormMenu = nullptr;
    TPopupMenu* FormPopupMenu = nullptr;
    int ClientAreaWidth = 0;
    int ClientAreaHeight = 0;
    TFormBorderStyle FrameStyle = TFormBorderStyle::Sizeable;
    // Set while the frame, where the window manager announces none, still has to be checked
    // against Left, Top once the window is mapped.
    bool FramePlacementPending = false;
    // Whether the window has shown on the screen since it was last mapped.
    bool ExposedSinceMap = false;
};
