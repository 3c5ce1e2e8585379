#include "components/Image.h"

#include <QImage>
#include <QPainter>
#include <QWidget>

#include <numeric>
#include <utility>

#include "components/internal/Pictures.h"
#include "components/internal/Widgets.h"
#include "core/Exception.h"

namespace {

// Paints the picture itself: QLabel's own centring rounds odd differences the other way
// and would show a 13 x 24 arrow one row lower in a 13 x 17 control.
class ImageWidget : public QWidget {
public:
    QImage Picture;
    bool Centered = false;

    // Where the picture's top-left corner lies in the widget.
    QPoint Origin() const {
        if (!Centered) {
            return QPoint(0, 0);
        }
        // Integer division truncates toward zero, also for a picture larger than the widget.
        return QPoint((width() - Picture.width()) / 2, (height() - Picture.height()) / 2);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        if (Picture.isNull()) {
            return;
        }
        // Outside the picture the parent shows through; Qt clips to the widget.
        QPainter Painter(this);
        Painter.drawImage(Origin(), Picture);
    }
};

ImageWidget* WidgetOf(const TImage& Image) {
    return static_cast<ImageWidget*>(TLayerWidgets::Widget(Image));
}

}  // namespace

TImage::TImage(TComponent* Owner) : TControl(Owner, new ImageWidget) {}

void TImage::LoadPicture(const std::string& Name) {
    QImage Picture = StoredPicture(Name, ScaleMultiplier, ScaleDivisor);
    if (Picture.isNull()) {
        throw Exception("The picture \"" + Name + "\" is not among the program's resources");
    }
    PictureName = Name;
    WidgetOf(*this)->Picture = std::move(Picture);
    SetBounds(Left(), Top(), Width(), Height());
    Widget()->update();
}

void TImage::ChangeScale(int Multiplier, int Divisor) {
    const long long Numerator = static_cast<long long>(ScaleMultiplier) * Multiplier;
    const long long Denominator = static_cast<long long>(ScaleDivisor) * Divisor;
    const long long Common = std::gcd(Numerator, Denominator);
    ScaleMultiplier = static_cast<int>(Numerator / Common);
    ScaleDivisor = static_cast<int>(Denominator / Common);
    if (!PictureName.empty()) {
        WidgetOf(*this)->Picture = StoredPicture(PictureName, ScaleMultiplier, ScaleDivisor);
        Widget()->update();
    }
    TControl::ChangeScale(Multiplier, Divisor);
}

int TImage::PictureWidth() const {
    return WidgetOf(*this)->Picture.width();
}

int TImage::PictureHeight() const {
    return WidgetOf(*this)->Picture.height();
}

void TImage::SetAutoSize(bool AutoSize) {
    IsAutoSize = AutoSize;
    SetBounds(Left(), Top(), Width(), Height());
}

void TImage::SetCenter(bool Center) {
    IsCentered = Center;
    WidgetOf(*this)->Centered = Center;
    Widget()->update();
}

void TImage::ConstrainSize(int& Width, int& Height) const {
    const QImage& Picture = WidgetOf(*this)->Picture;
    if (IsAutoSize && !Picture.isNull()) {
        Width = Picture.width();
        Height = Picture.height();
    }
}
