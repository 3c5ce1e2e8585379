#include "components/Menu.h"

#include <QAction>
#include <QGuiApplication>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QProxyStyle>
#include <QScreen>

#include <algorithm>
#include <optional>
#include <utility>

#include "components/internal/Dispatch.h"
#include "components/internal/MenuPlacement.h"
#include "components/internal/Ownership.h"
#include "components/internal/Text.h"
#include "components/internal/Widgets.h"

namespace {

// The menu bar's own spacing: entries side by side with three pixels each side of their
// captions and none between them, so the entries of the 201-pixel window fit in one row;
// the wider spacing of Qt's styles would push the last ones behind an extension button.
class MenuBarStyle : public QProxyStyle {
public:
    int pixelMetric(PixelMetric Metric, const QStyleOption* Option,
                    const QWidget* Widget) const override {
        switch (Metric) {
            case PM_MenuBarItemSpacing:
            case PM_MenuBarHMargin:
            case PM_MenuBarVMargin:
            case PM_MenuBarPanelWidth:
                return 0;
            default:
                return QProxyStyle::pixelMetric(Metric, Option, Widget);
        }
    }

    QSize sizeFromContents(ContentsType Type, const QStyleOption* Option, const QSize& Size,
                           const QWidget* Widget) const override {
        if (Type == CT_MenuBarItem) {
            return Size + QSize(2 * TMainMenu::ItemPadding, 2 * TMainMenu::ItemVerticalPadding);
        }
        return QProxyStyle::sizeFromContents(Type, Option, Size, Widget);
    }
};

// A pop-up menu that opens with a corner at the point it was asked for
// (PopupMenuPosition). Qt's own placement slides a menu that does not fit along the edge,
// over the point, and keeps it off panels; the menu is moved back once Qt has sized and
// placed it, before it is mapped.
class PopupMenuWidget : public QMenu {
public:
    using QMenu::QMenu;

    void OpenAt(QPoint Point) {
        Anchor = Point;
        popup(Point);
    }

protected:
    void showEvent(QShowEvent* Event) override {
        QMenu::showEvent(Event);
        if (!Anchor) {
            return;
        }
        const QPoint Point = *std::exchange(Anchor, std::nullopt);
        const QScreen* Screen = QGuiApplication::screenAt(Point);
        if (Screen == nullptr) {
            Screen = screen();
        }
        if (Screen != nullptr) {
            move(PopupMenuPosition(Point, size(), Screen->geometry()));
        }
    }

private:
    std::optional<QPoint> Anchor;
};

QWidget* ParentWidgetFor(TComponent* Owner) {
    return qobject_cast<QWidget*>(QtParentFor(Owner));
}

QMenuBar* NewMenuBar(TComponent* Owner) {
    auto* Bar = new QMenuBar(ParentWidgetFor(Owner));
    // The bar stays in the window even where the desktop offers a global menu.
    Bar->setNativeMenuBar(false);
    auto* Style = new MenuBarStyle;
    Style->setParent(Bar);
    Bar->setStyle(Style);
    // Hidden until a form takes it: a child widget of a shown window would show at once.
    Bar->setVisible(false);
    return Bar;
}

}  // namespace

struct TMenuItem::Private {
    // Guarded: the owner's widget, its Qt parent, may be gone first.
    QPointer<QAction> Action;
};

TMenuItem::TMenuItem(TComponent* Owner) : TComponent(Owner), Data(std::make_unique<Private>()) {
    Data->Action = new QAction(QtParentFor(Owner));
    QObject::connect(Data->Action.data(), &QAction::triggered, Data->Action.data(),
                     [this] { Click(); });
}

TMenuItem::~TMenuItem() {
    if (ParentMenu != nullptr) {
        ParentMenu->Remove(this);
    }
    delete Data->Action.data();
}

void TMenuItem::SetCaption(std::string Caption) {
    ItemCaption = std::move(Caption);
    if (Data->Action) {
        // A separator shows no text: some styles would draw the "-" beside the line.
        Data->Action->setText(IsLine() ? QString() : FromWindows1254(ItemCaption));
        Data->Action->setSeparator(IsLine());
    }
}

bool TMenuItem::IsLine() const {
    return ItemCaption == "-";
}

void TMenuItem::Click() {
    DispatchEvent(OnClick, this);
}

void TMenuItem::NameChanged() {
    if (Data->Action) {
        Data->Action->setObjectName(QString::fromStdString(Name()));
    }
}

struct TMenu::Private {
    // Guarded: the owner's widget, its Qt parent, may be gone first.
    QPointer<QWidget> Widget;
};

TMenu::TMenu(TComponent* Owner, QWidget* Widget)
    : TComponent(Owner), Data(std::make_unique<Private>()) {
    Data->Widget = Widget;
}

TMenu::~TMenu() {
    for (TMenuItem* Item : MenuItems) {
        Item->ParentMenu = nullptr;
    }
    delete Data->Widget.data();
}

void TMenu::Add(TMenuItem* Item) {
    if (Item == nullptr) {
        return;
    }
    if (Item->ParentMenu != nullptr) {
        Item->ParentMenu->Remove(Item);
    }
    Item->ParentMenu = this;
    MenuItems.push_back(Item);
    if (Data->Widget && Item->Data->Action) {
        Data->Widget->addAction(Item->Data->Action);
    }
}

QWidget* TMenu::Widget() const {
    return Data->Widget.data();
}

QWidget* TLayerWidgets::Widget(const TMenu& Menu) {
    return Menu.Widget();
}

void TMenu::NameChanged() {
    if (Data->Widget) {
        Data->Widget->setObjectName(QString::fromStdString(Name()));
    }
}

void TMenu::Remove(TMenuItem* Item) noexcept {
    MenuItems.erase(std::remove(MenuItems.begin(), MenuItems.end(), Item), MenuItems.end());
    Item->ParentMenu = nullptr;
    if (Data->Widget && Item->Data->Action) {
        Data->Widget->removeAction(Item->Data->Action);
    }
}

TPopupMenu::TPopupMenu(TComponent* Owner)
    : TMenu(Owner, new PopupMenuWidget(ParentWidgetFor(Owner))) {}

void TPopupMenu::Popup(int X, int Y) {
    if (auto* Menu = dynamic_cast<PopupMenuWidget*>(Widget())) {
        Menu->OpenAt(QPoint(X, Y));
    }
}

TMainMenu::TMainMenu(TComponent* Owner) : TMenu(Owner, NewMenuBar(Owner)) {}
