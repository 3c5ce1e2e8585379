#include "components/StatusBar.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QPainter>
#include <QStyle>
#include <QStyleOption>
#include <QWidget>

namespace {

// The bar's own widget rather than QStatusBar: that one keeps a size grip and a height of
// its own choosing, while this bar never shows more than the style's empty panel.
class StatusBarWidget : public QWidget {
protected:
    void paintEvent(QPaintEvent*) override {
        QPainter Painter(this);
        QStyleOption Option;
        Option.initFrom(this);
        style()->drawPrimitive(QStyle::PE_PanelStatusBar, &Option, &Painter, this);
    }
};

// Assistive technology sees it as a status bar.
QAccessibleInterface* StatusBarAccessibleFactory(const QString&, QObject* Object) {
    auto* Widget = dynamic_cast<StatusBarWidget*>(Object);
    return Widget != nullptr ? new QAccessibleWidget(Widget, QAccessible::StatusBar) : nullptr;
}

}  // namespace

TStatusBar::TStatusBar(TComponent* Owner) : TControl(Owner, new StatusBarWidget) {
    static const bool FactoryInstalled = [] {
        QAccessible::installFactory(StatusBarAccessibleFactory);
        return true;
    }();
    static_cast<void>(FactoryInstalled);
    SetHeight(DefaultHeight);
    SetAlign(TAlign::Bottom);
}
