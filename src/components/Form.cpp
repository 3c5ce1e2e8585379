#include "components/Form.h"

#include <QCloseEvent>
#include <QVBoxLayout>
#include <QWidget>

#include <functional>
#include <utility>

#include "components/Application.h"
#include "components/Menu.h"
#include "components/internal/Text.h"

namespace {

// The form's window; it tells its form when it has been closed.
class FormWindow : public QWidget {
public:
    std::function<void()> Closed;

protected:
    void closeEvent(QCloseEvent* Event) override {
        QWidget::closeEvent(Event);
        if (Event->isAccepted() && Closed) {
            Closed();
        }
    }
};

}  // namespace

struct TForm::Private {
    QVBoxLayout* Layout = nullptr;  // the window's, freed with it
    QWidget* ClientArea = nullptr;  // child of the window, freed with it
};

TForm::TForm(TComponent* Owner)
    : TControl(Owner, new FormWindow), Data(std::make_unique<Private>()) {
    auto* Window = static_cast<FormWindow*>(Widget());
    Window->Closed = [this] { WindowClosed(); };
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
                         if (FormPopupMenu != nullptr) {
                             const QPoint At = Data->ClientArea->mapToGlobal(Position);
                             FormPopupMenu->Popup(At.x(), At.y());
                         }
                     });
    SetVisible(false);
}

TForm::~TForm() {
    Application->FormDestroyed(this);
}

void TForm::SetCaption(std::string Caption) {
    FormCaption = std::move(Caption);
    Widget()->setWindowTitle(FromWindows1254(FormCaption));
}

void TForm::SetClientWidth(int Width) {
    ClientAreaWidth = Width;
    Data->ClientArea->setFixedSize(ClientAreaWidth, ClientAreaHeight);
}

void TForm::SetClientHeight(int Height) {
    ClientAreaHeight = Height;
    Data->ClientArea->setFixedSize(ClientAreaWidth, ClientAreaHeight);
}

void TForm::SetMenu(TMainMenu* Menu) {
    if (Menu == FormMenu) {
        return;
    }
    if (FormMenu != nullptr) {
        RemoveFreeNotification(FormMenu);
        if (QWidget* Bar = FormMenu->Widget()) {
            Bar->setVisible(false);
        }
        Data->Layout->setMenuBar(nullptr);
    }
    FormMenu = Menu;
    if (FormMenu != nullptr) {
        FreeNotification(FormMenu);
        if (QWidget* Bar = FormMenu->Widget()) {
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

void TForm::WindowClosed() {
    SetVisibleFlag(false);
    Application->FormClosed(this);
}
