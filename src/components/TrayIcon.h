#pragma once

#include <memory>
#include <string>

#include "components/Component.h"

class TPopupMenu;

// The mouse commands a tray icon can act on. Which of them arrive depends on the
// desktop's tray protocol (see TTrayIcon).
enum TTrayIconMouse : int {
    imNone,
    // A double-click on the icon.
    imDoubleClick,
    // The right button released over the icon.
    imRightClickUp,
};

// The application's icon in the desktop's notification area. It shows the application's
// own icon (MAINICON) and nothing else: no animation, no icon list.
//
// Visible asks for the icon; it is added once a tray host is there, at once or when the
// first one comes (an XEmbed tray manager, or a StatusNotifierItem host). Until then the
// program runs without it, and minimising leaves an ordinary minimised window.
//
// While it is in a tray host it also watches the application's main window: minimising it
// hides the window in the icon, so that no task-bar entry is left (only while a notification
// area is there to bring it back from); only a minimise of a window that has shown on the
// screen since it was mapped counts, not the window manager's passing state while it maps
// the window. Restore brings it back. Removing the icon while the window is hidden in it
// turns the window back into a minimised one with its task-bar entry.
// When the desktop session ends (log-off, shut-down) the icon is removed at once and agrees
// to the end; it is not added again, also when the log-off is cancelled. When the desktop's
// tray host restarts, the icon comes back in the new one; when it goes and no other takes
// the icon within HostGraceMs, a window hidden in the icon comes back as a minimised one
// with its task-bar entry; it hides in the icon again only when it is next minimised while
// a host has the icon.
//
// The mouse: under XEmbed (the icon a window of Qt's own inside the tray host) the icon
// reads the buttons on that window itself. A second press of the same button at the same
// place within the desktop's double-click time is a double-click, for the left, right and
// middle button alike; with the right button the first release has opened the menu, which
// then takes the second press: that press and its release restore and leave the menu open,
// choosing nothing. The menu opens when the right button, pressed on the icon, is released
// over it. A StatusNotifierItem host reports no mouse buttons, only its own requests:
// activation, secondary activation and context menu. The context menu request stands for
// imRightClickUp, and the menu opens at the point the host gives with the request; as it
// has no double-click, its activation stands for imDoubleClick, or the window could never
// be brought back from the icon. Everything else does nothing. Such a host can also show
// the menu itself: it reads the pop-up menu's entries over D-Bus, and choosing one there is
// choosing it in the pop-up.
class TTrayIcon : public TComponent {
public:
    explicit TTrayIcon(TComponent* Owner);
    ~TTrayIcon() override;

    bool Visible() const { return IsVisible; }
    // On: adds the icon, now or when a tray host comes (see above). Off: removes it.
    void SetVisible(bool Visible);

    // The menu the icon opens on PopupMenuOn (nullptr: none).
    TPopupMenu* PopupMenu() const { return Menu; }
    void SetPopupMenu(TPopupMenu* Menu);

    TTrayIconMouse PopupMenuOn() const { return PopupOn; }
    void SetPopupMenuOn(TTrayIconMouse Command) { PopupOn = Command; }
    TTrayIconMouse RestoreOn() const { return RestoreCommand; }
    void SetRestoreOn(TTrayIconMouse Command) { RestoreCommand = Command; }

    // The icon's tooltip, Windows-1254 like every caption; empty: none.
    const std::string& Hint() const { return IconHint; }
    void SetHint(std::string Hint);

    // Brings the application's main window back: un-minimised, shown with its task-bar
    // entry, in front and active. Also when it is open already.
    void Restore();

    // How long a tray host that went away has to come back (or another to take the icon)
    // before a window hidden in the icon comes back: milliseconds.
    static constexpr int HostGraceMs = 5000;
    // How long an XEmbed tray host that came beside a StatusNotifierItem watcher without a
    // host yet waits for that host, which is then taken instead: milliseconds.
    static constexpr int HostSettleMs = 2000;

protected:
    void NameChanged() override;
    void Notification(TComponent* Component) override;

private:
    struct Private;
    std::unique_ptr<Private> Data;
    TPopupMenu* Menu = nullptr;
    TTrayIconMouse PopupOn = imNone;
    TTrayIconMouse RestoreCommand = imNone;
    std::string IconHint;
    bool IsVisible = false;
};
