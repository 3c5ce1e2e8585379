#include "components/Form.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QCloseEvent>
#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QVBoxLayout>
#include <QWidget>
#include <QWindow>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "components/Menu.h"
#include "components/internal/Dispatch.h"
#include "components/internal/FramePlacement.h"
#include "components/internal/Text.h"
#include "components/internal/Widgets.h"
#include "components/internal/X11.h"
#include "components/internal/X11Frame.h"

namespace {

// The form's window; it tells its form when it has been closed, and when it has been
// mapped and shows on the screen (also when it comes back from being minimised).
class FormWindow : public QWidget {
public:
    std::function<void()> Closed;
    std::function<void()> Exposed;
    // About to be mapped: the native window exists and is not on the screen yet.
    std::function<void()> Showing;
    // Hidden by the program: withdrawn from the window manager.
    std::function<void()> Hidden;

    // The native window made now, as the first show would make it (winId() would also mark the
    // widget as one that asked for a native window of its own).
    void MakeNative() { create(); }

protected:
    void closeEvent(QCloseEvent* Event) override {
        QWidget::closeEvent(Event);
        if (Event->isAccepted() && Closed) {
            Closed();
        }
    }

    bool event(QEvent* Event) override {
        // The native window exists from the first show on (and anew if Qt recreates it).
        if (Event->type() == QEvent::Show && windowHandle() != Watched) {
            Watched = windowHandle();
            Watched->installEventFilter(this);
        }
        if (Event->type() == QEvent::Show && Showing) {
            Showing();
        }
        // Hidden by the program (withdrawn), not minimised.
        if (Event->type() == QEvent::Hide && !Event->spontaneous() && Hidden) {
            Hidden();
        }
        // Back from minimised while it shows: as if it were shown anew (its exposure may
        // have come while Qt still took it for minimised).
        if (Event->type() == QEvent::WindowStateChange &&
            (static_cast<QWindowStateChangeEvent*>(Event)->oldState() & Qt::WindowMinimized) &&
            !isMinimized() && isVisible() && Watched != nullptr && Watched->isExposed() &&
            Exposed) {
            Exposed();
        }
        return QWidget::event(Event);
    }

    bool eventFilter(QObject* Object, QEvent* Event) override {
        if (Object == Watched && Event->type() == QEvent::Expose && Watched->isExposed() &&
            Exposed) {
            Exposed();
        }
        return QWidget::eventFilter(Object, Event);
    }

private:
    QPointer<QWindow> Watched;
};

// Assistive technology sees a form as an application window (a frame) named by its
// caption, as it sees every other program's windows; a plain top-level widget would be
// announced as a filler.
QAccessibleInterface* FormAccessibleFactory(const QString&, QObject* Object) {
    auto* Window = dynamic_cast<FormWindow*>(Object);
    return Window != nullptr ? new QAccessibleWidget(Window, QAccessible::Window) : nullptr;
}

// Visible and not minimised.
bool ShownNow(const QWidget* Window) {
    return Window->isVisible() && !Window->isMinimized();
}

// Asks for Window's client area to stand at Client, if there is one; tells whether it did.
bool AskPlace(QWidget* Window, FramePlacement::Move Client) {
    if (!Client) {
        return false;
    }
    // Asked of the window system itself: Qt may not have heard yet of the window manager's
    // latest move, and would leave out a move to where it last had the window.
    MoveClientOrigin(Window->windowHandle(), *Client);
    return true;
}

// The frame the window manager will draw around Native, as it answers before the first map:
// the answer to the request made while the form was built where there was one for this window
// as it is (AskedAhead; normally there by now), else asked now; waited for a little where it
// has not come yet.
std::optional<QMargins> FrameAnswer(QWindow* Native, bool AskedAhead) {
    if (AskedAhead) {
        return AnsweredFrameExtents(Native, std::chrono::steady_clock::now() + FrameExtentsAnswer);
    }
    return AskFrameExtents(Native);
}

}  // namespace

struct TForm::Private {
    QVBoxLayout* Layout = nullptr;  // the window's, freed with it
    QWidget* ClientArea = nullptr;  // child of the window, freed with it
    // Where the client area goes for the frame's corner to stand at Left, Top, from the
    // window manager's events in the order they come.
    FramePlacement Placement;
    // Tells the form what the window manager does with its frame; made for each native window.
    std::unique_ptr<FrameExtentsWatch> ExtentsWatch;
    QWindow* ExtentsWindow = nullptr;
    // The native window the frame was asked for while the form was built, and with which frame
    // style (none asked: 0).
    WId AskedWindow = 0;
    TFormBorderStyle AskedStyle = TFormBorderStyle::Sizeable;
    // The native window last shown (none yet: 0). One that has not been shown has never been in
    // a window manager's frame.
    WId ShownWindow = 0;
};

TForm::TForm(TComponent* Owner)
    : TControl(Owner, new FormWindow), Data(std::make_unique<Private>()) {
    static const bool FactoryInstalled = [] {
        QAccessible::installFactory(FormAccessibleFactory);
        return true;
    }();
    static_cast<void>(FactoryInstalled);
    auto* Window = static_cast<FormWindow*>(Widget());
    // The window system's events reach the form through the dispatch point, like every
    // handler's.
    Window->Closed = [this] { DispatchEvent([this](TObject*) { WindowClosed(); }, this); };
    Window->Exposed = [this] { WindowMapped(); };
    Window->Showing = [this] { WindowShowing(); };
    Window->Hidden = [this] { Data->Placement.Withdrawn(); };
    // The desktop's button-face colour, as dialogs have it.
    Window->setBackgroundRole(QPalette::Button);
    Window->setAutoFillBackground(true);
    auto* Layout = Data->Layout = new QVBoxLayout(Window);
    Layout->setContentsMargins(0, 0, 0, 0);
    Layout->setSpacing(0);
    // The window is exactly as large as its client area and whatever sits above it.
    Layout->setSizeConstraint(QLayout::SetFixedSize);
    Data->ClientArea = new QWidget(Window);
    Data->ClientArea->setObjectName(QStringLiteral("ClientArea"));
    Data->ClientArea->setFixedSize(0, 0);
    Layout->addWidget(Data->ClientArea);
    QObject::connect(Data->ClientArea, &QWidget::customContextMenuRequested, Data->ClientArea,
                     [this](const QPoint& Position) {
                         DispatchEvent(
                             [this, Position](TObject*) {
                                 if (FormPopupMenu != nullptr) {
                                     const QPoint At = Data->ClientArea->mapToGlobal(Position);
                                     FormPopupMenu->Popup(At.x(), At.y());
                                 }
                             },
                             this);
                     });
    SetVisible(false);
}

TForm::~TForm() {
    if (OwnerDestroyed) {
        OwnerDestroyed();
    }
}

void TForm::SetOwnerWatch(std::function<void()> Closed, std::function<void()> Destroyed) {
    OwnerClosed = std::move(Closed);
    OwnerDestroyed = std::move(Destroyed);
}

void TForm::SetCaption(std::string Caption) {
    FormCaption = std::move(Caption);
    Widget()->setWindowTitle(FromWindows1254(FormCaption));
}

void TForm::SetClientWidth(int Width) {
    ClientAreaWidth = Width;
    Data->ClientArea->setFixedSize(ClientAreaWidth, ClientAreaHeight);
    AlignControls();
    AskFrameAhead();
}

void TForm::SetClientHeight(int Height) {
    ClientAreaHeight = Height;
    Data->ClientArea->setFixedSize(ClientAreaWidth, ClientAreaHeight);
    AlignControls();
    AskFrameAhead();
}

void TForm::SetBorderStyle(TFormBorderStyle Style) {
    FrameStyle = Style;
    // The window's size is fixed in any case (its layout's constraint); that tells window
    // managers it cannot be resized, so they offer neither resizing nor maximising.
    Qt::WindowFlags Flags = Qt::Window;
    if (FrameStyle == TFormBorderStyle::Dialog) {
        Flags |= Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint;
    }
    Widget()->setWindowFlags(Flags);
    ApplyVisible();
    AskFrameAhead();
}

void TForm::AskFrameAhead() {
    // Once the window has shown, each map starts from the frame the last one had.
    if (Data->ShownWindow != 0 || Data->Placement.Known() || ClientAreaWidth <= 0 ||
        ClientAreaHeight <= 0 || X11Connection() == nullptr) {
        return;
    }
    const QWindow* Made = Widget()->windowHandle();
    if (Made != nullptr && Made->handle() != nullptr && Made->winId() == Data->AskedWindow &&
        FrameStyle == Data->AskedStyle) {
        return;
    }
    // The window as the window manager will read it when it maps: the size fixed by the
    // layout (a window that can be resized may get another frame), the frame hints written.
    // Its size may still change before the map; its frame does not change with it. The show
    // maps the native window made here (Qt 6.4 and 6.8); one made anew is asked for at the show.
    Data->Layout->activate();
    static_cast<FormWindow*>(Widget())->MakeNative();
    QWindow* Native = Widget()->windowHandle();
    if (Native == nullptr) {
        return;
    }
    if (FrameStyle == TFormBorderStyle::Dialog) {
        SetDialogFrameHints(Native);
    }
    Data->AskedWindow = RequestFrameExtents(Native) ? Native->winId() : 0;
    Data->AskedStyle = FrameStyle;
}

void TForm::SetMenu(TMainMenu* Menu) {
    if (Menu == FormMenu) {
        return;
    }
    if (FormMenu != nullptr) {
        RemoveFreeNotification(FormMenu);
        if (QWidget* Bar = WidgetOf(*FormMenu)) {
            Bar->setVisible(false);
        }
        Data->Layout->setMenuBar(nullptr);
    }
    FormMenu = Menu;
    if (FormMenu != nullptr) {
        FreeNotification(FormMenu);
        if (QWidget* Bar = WidgetOf(*FormMenu)) {
            // In the window, so that it takes the window's font.
            Bar->setParent(Widget());
            Data->Layout->setMenuBar(Bar);
            Bar->setVisible(true);
        }
    }
}

void TForm::SetPopupMenu(TPopupMenu* Menu) {
    if (FormPopupMenu != nullptr) {
        RemoveFreeNotification(FormPopupMenu);
    }
    FormPopupMenu = Menu;
    if (FormPopupMenu != nullptr) {
        FreeNotification(FormPopupMenu);
    }
    // Right-clicks that the controls leave alone reach the client area, which then asks
    // for the menu.
    Data->ClientArea->setContextMenuPolicy(FormPopupMenu != nullptr ? Qt::CustomContextMenu
                                                                    : Qt::DefaultContextMenu);
}

void TForm::Show() {
    // A Wayland compositor neither tells a program that its window was minimised nor lets it
    // raise one: a window shown already is shown anew, which brings it back in front.
    if (Widget()->isVisible() &&
        QGuiApplication::platformName().startsWith(QLatin1String("wayland"))) {
        Widget()->hide();
    }
    SetVisible(true);
    Widget()->raise();
}

void TForm::Close() {
    Widget()->close();
}

QWidget* TForm::ClientWidget() const {
    return Data->ClientArea;
}

void TForm::ApplyBounds() {
    Data->Placement.SetCorner(QPoint(Left(), Top()));
    PlaceFrame();
}

void TForm::PlaceFrame() {
    if (const FramePlacement::Move Client = Data->Placement.PlaceBeforeMap()) {
        // The client area goes where the frame, as the window manager draws it, has its
        // corner at Left, Top.
        Widget()->setGeometry(QRect(*Client, Widget()->size()));
        return;
    }
    // Qt places a window's frame here. Before the window is first mapped, though, the
    // window manager's frame is not known yet, and under X11 the client area lands here
    // instead; once mapped, the frame is put right (WindowMapped, FrameAnnounced).
    Widget()->move(Left(), Top());
}

void TForm::ApplyVisible() {
    Widget()->setVisible(Visible());
}

void TForm::Notification(TComponent* Component) {
    TControl::Notification(Component);
    if (Component == FormMenu) {
        // Its bar went with it, and the layout let go of it; the window shrinks back.
        FormMenu = nullptr;
        Data->Layout->invalidate();
    }
    if (Component == FormPopupMenu) {
        FormPopupMenu = nullptr;
        Data->ClientArea->setContextMenuPolicy(Qt::DefaultContextMenu);
    }
}

void TForm::WindowMapped() {
    ExposedSinceMap = true;
    QWindow* Native = Widget()->windowHandle();
    if (const std::optional<QMargins> Extents = FrameExtents(Native)) {
        if (AskPlace(Widget(), Data->Placement.Exposed(Extents, ShownNow(Widget())))) {
            FramePlacementPending = false;
        }
        return;
    }
    if (!FramePlacementPending) {
        return;
    }
    // No frame announced (yet): Qt's own idea of the frame is all there is. Off X11 that
    // is final; on X11 the window manager's announcement, when it comes, has the last word.
    if (!ClientOrigin(Native)) {
        FramePlacementPending = false;
    }
    // Only to the place the form asks for, never into view: it may lie outside a small screen.
    if (Widget()->frameGeometry().topLeft() != QPoint(Left(), Top())) {
        Widget()->move(Left(), Top());
    }
}

void TForm::FrameAnnounced() {
    if (AskPlace(Widget(), Data->Placement.ExtentsAnnounced(FrameExtents(Widget()->windowHandle()),
                                                            ShownNow(Widget())))) {
        FramePlacementPending = false;
    }
}

void TForm::FrameReparented(bool IntoFrame) {
    if (AskPlace(Widget(),
                 Data->Placement.Reparented(IntoFrame, FrameExtents(Widget()->windowHandle()),
                                            ShownNow(Widget())))) {
        FramePlacementPending = false;
    }
}

void TForm::FrameConfigured() {
    // Each look is a round trip: only while the map's place is watched.
    if (!Data->Placement.WatchesPlace()) {
        return;
    }
    if (const std::optional<QPoint> Origin = ClientOrigin(Widget()->windowHandle())) {
        AskPlace(Widget(), Data->Placement.Configured(*Origin, ShownNow(Widget())));
    }
}

void TForm::WindowShowing() {
    QWindow* Native = Widget()->windowHandle();
    // Window managers read the frame hints when the window maps; Qt writes its own
    // whenever it (re)creates the window, so they are put right before every map.
    if (FrameStyle == TFormBorderStyle::Dialog) {
        SetDialogFrameHints(Native);
    }
    if (Data->ExtentsWindow != Native) {
        Data->ExtentsWindow = Native;
        FrameEvents Events;
        Events.Announced = [this] { FrameAnnounced(); };
        Events.Reparented = [this](bool IntoFrame) { FrameReparented(IntoFrame); };
        Events.Configured = [this] { FrameConfigured(); };
        Data->ExtentsWatch = std::make_unique<FrameExtentsWatch>(Native, std::move(Events));
    }
    // Window managers differ in where they leave a hidden window and in how they read
    // its place when it maps again: each map starts from Left, Top and is checked. Qt
    // restores a minimised window that is moved, so one that maps minimised is placed
    // once it is restored. Before the first map the frame is asked for (while the form was
    // built, AskFrameAhead), so that the first map is placed as every later one is, not put
    // right once it shows.
    if (!Widget()->isMinimized() && !Data->Placement.Known()) {
        const bool AskedAhead = Data->AskedWindow != 0 && Data->AskedWindow == Native->winId() &&
                                Data->AskedStyle == FrameStyle;
        Data->Placement.Answered(FrameAnswer(Native, AskedAhead));
    }
    // A native window shown for the first time has never been framed, and the answer is all
    // that was announced of its frame: nothing more to look up.
    const bool ShownBefore = Data->ShownWindow == Native->winId();
    Data->ShownWindow = Native->winId();
    Data->Placement.MapStarting(ShownBefore && IsFramed(Native),
                                ShownBefore ? FrameExtents(Native) : std::nullopt);
    if (!Widget()->isMinimized()) {
        PlaceFrame();
    }
    FramePlacementPending = true;
    ExposedSinceMap = false;
}

void TForm::WindowClosed() {
    SetVisibleFlag(false);
    if (OwnerClosed) {
        OwnerClosed();
    }
}
