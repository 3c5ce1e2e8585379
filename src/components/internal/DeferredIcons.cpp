/*
 * Puts off fetching two tool-bar extension icons until one is used. The proxy style answers a
 * request for either with an icon whose engine keeps the base style and the pixmap kind. The
 * engine's drawing and measuring calls go through Real(), which fetches the icon once and keeps
 * it.
 */
#include "components/internal/DeferredIcons.h"

#include <QApplication>
#include <QIconEngine>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QProxyStyle>
#include <QStyleFactory>

namespace {

// The style's icon, asked of it when something is first drawn or measured with it.
class DeferredIconEngine final : public QIconEngine {
public:
    DeferredIconEngine(const QStyle* Style, QStyle::StandardPixmap Which)
        : Style(Style), Which(Which) {}

    void paint(QPainter* Painter, const QRect& Rect, QIcon::Mode Mode,
               QIcon::State State) override {
        Real().paint(Painter, Rect, Qt::AlignCenter, Mode, State);
    }
    QPixmap pixmap(const QSize& Size, QIcon::Mode Mode, QIcon::State State) override {
        return Real().pixmap(Size, Mode, State);
    }
    QSize actualSize(const QSize& Size, QIcon::Mode Mode, QIcon::State State) override {
        return Real().actualSize(Size, Mode, State);
    }
    QList<QSize> availableSizes(QIcon::Mode Mode, QIcon::State State) override {
        return Real().availableSizes(Mode, State);
    }
    QIconEngine* clone() const override { return new DeferredIconEngine(Style, Which); }
    QString key() const override { return QStringLiteral("DeferredIconEngine"); }

private:
    // If the style is destroyed before the first use, the icon stays null and draws nothing.
    const QIcon& Real() {
        if (!Made && Style != nullptr) {
            Icon = Style->standardIcon(Which);
            Made = true;
        }
        return Icon;
    }

    // Turns null with the style, so an icon that outlives it calls no dead object.
    QPointer<const QStyle> Style;
    QStyle::StandardPixmap Which;
    QIcon Icon;
    bool Made = false;
};

class DeferredIconStyle final : public QProxyStyle {
public:
    using QProxyStyle::QProxyStyle;

    QIcon standardIcon(StandardPixmap Which, const QStyleOption* Option,
                       const QWidget* Widget) const override {
        // A request with an option goes straight through, since the engine's later call passes the
        // kind alone.
        if (Option == nullptr && (Which == SP_ToolBarHorizontalExtensionButton ||
                                  Which == SP_ToolBarVerticalExtensionButton)) {
            // The base style, not this one: asked again here, Real() would get another deferred
            // icon and recurse without end.
            return QIcon(new DeferredIconEngine(baseStyle(), Which));
        }
        return QProxyStyle::standardIcon(Which, Option, Widget);
    }
};

}  // namespace

QStyle* NewDeferredIconStyle() {
    // Over a style of the application's own kind, so that a style the user chose
    // (QT_STYLE_OVERRIDE) stays the one drawn.
    return new DeferredIconStyle(QStyleFactory::create(QApplication::style()->name()));
}
