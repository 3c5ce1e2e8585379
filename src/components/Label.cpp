#include "components/Label.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QEvent>
#include <QFontMetrics>
#include <QPainter>
#include <QWidget>

#include <algorithm>
#include <functional>
#include <utility>

#include "components/internal/Text.h"
#include "components/internal/Widgets.h"

namespace {

constexpr int LabelTextFlags = Qt::AlignLeft | Qt::AlignTop | Qt::TextShowMnemonic;

class LabelWidget : public QWidget {
public:
    QString Text;  // the caption as shown (ShownText)
    // Runs when the widget's font changed: set on the label, or passed down by its parent.
    std::function<void()> FontChanged;

protected:
    void changeEvent(QEvent* Event) override {
        QWidget::changeEvent(Event);
        if (Event->type() == QEvent::FontChange && FontChanged) {
            FontChanged();
        }
    }

    void paintEvent(QPaintEvent*) override {
        // No background: the parent shows through around the letters.
        QPainter Painter(this);
        Painter.setPen(palette().color(QPalette::WindowText));
        Painter.drawText(rect(), LabelTextFlags, Text);
    }
};

// Assistive technology sees a label as static text named by what it shows.
class LabelAccessible : public QAccessibleWidget {
public:
    explicit LabelAccessible(QWidget* Widget)
        : QAccessibleWidget(Widget, QAccessible::StaticText) {}
};

QAccessibleInterface* LabelAccessibleFactory(const QString&, QObject* Object) {
    auto* Widget = dynamic_cast<LabelWidget*>(Object);
    return Widget != nullptr ? new LabelAccessible(Widget) : nullptr;
}

LabelWidget* WidgetOf(const TLabel& Label) {
    return static_cast<LabelWidget*>(TLayerWidgets::Widget(Label));
}

}  // namespace

TLabel::TLabel(TComponent* Owner) : TControl(Owner, new LabelWidget) {
    static const bool FactoryInstalled = [] {
        QAccessible::installFactory(LabelAccessibleFactory);
        return true;
    }();
    static_cast<void>(FactoryInstalled);
    WidgetOf(*this)->FontChanged = [this] {
        AdjustSize();
        Widget()->update();
    };
    TextChanged();
}

void TLabel::SetCaption(std::string Caption) {
    if (Caption == LabelCaption) {
        return;
    }
    LabelCaption = std::move(Caption);
    TextChanged();
}

void TLabel::SetAutoSize(bool AutoSize) {
    IsAutoSize = AutoSize;
    AdjustSize();
}

void TLabel::TextChanged() {
    LabelWidget* Widget = WidgetOf(*this);
    Widget->Text = ShownText(LabelCaption);
    Widget->setAccessibleName(WithoutMnemonics(Widget->Text));
    AdjustSize();
    Widget->update();
}

void TLabel::ParentChanged() {
    AdjustSize();
}

void TLabel::AdjustSize() {
    // A label without a parent is drawn nowhere, and the font it would be measured in is
    // seldom the one it takes: a new label has the application's, then its parent's, then
    // its own. Loading a face only to measure it cost the start-up 0.5 ms of CPU.
    if (!IsAutoSize || Parent() == nullptr) {
        return;
    }
    const LabelWidget* Widget = WidgetOf(*this);
    // An empty caption keeps the height of a line.
    const QString Measured = Widget->Text.isEmpty() ? QStringLiteral(" ") : Widget->Text;
    const QFontMetrics Metrics(Widget->font());
    // As wide as the text's advance rounded to the nearest pixel, the width the value fields
    // are laid out for: "0" in Tahoma at 13 pixels is 7 wide (Qt's own text size would take
    // 7.09 up to 8).
    int Width = 0;
    for (const QString& Line : WithoutMnemonics(Measured).split(u'\n')) {
        Width = std::max(Width, Metrics.horizontalAdvance(Line));
    }
    SetBounds(Left(), Top(), Width, Metrics.size(LabelTextFlags, Measured).height());
}
