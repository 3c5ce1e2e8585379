// The label: its caption as bytes, its size, the ampersand rule, its drawing and what
// assistive technology reads.

#include <QAccessible>
#include <QApplication>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QWidget>

#include <gtest/gtest.h>

#include <string>

#include "components/Application.h"
#include "components/Label.h"
#include "components/internal/Widgets.h"
#include "support/FormFixture.h"
#include "support/ReportWatcher.h"

namespace {

using namespace std::string_literals;

// Counts the paint and resize events a widget receives.
class EventCounter : public QObject {
public:
    explicit EventCounter(QWidget* Widget) { Widget->installEventFilter(this); }
    int Paints = 0;
    int Resizes = 0;

protected:
    bool eventFilter(QObject*, QEvent* Event) override {
        if (Event->type() == QEvent::Paint) {
            ++Paints;
        } else if (Event->type() == QEvent::Resize) {
            ++Resizes;
        }
        return false;
    }
};

class LabelTest : public FormTest {
protected:
    LabelTest() { Label = NewLabel(84, 39); }
    TLabel* NewLabel(int Left, int Top) {
        auto* NewOne = new TLabel(&Form);
        NewOne->SetParent(&Form);
        NewOne->SetFont(TFont{"Tahoma", 13, false});
        NewOne->SetLeft(Left);
        NewOne->SetTop(Top);
        NewOne->SetCaption("0");
        return NewOne;
    }
    // The label drawn on its own over Ground.
    static QImage Render(const TLabel& Shown, QColor Ground = Qt::white) {
        QImage Image(WidgetOf(Shown)->size(), QImage::Format_ARGB32);
        Image.fill(Ground);
        WidgetOf(Shown)->render(&Image, QPoint(), QRegion(), QWidget::DrawChildren);
        return Image;
    }
    // Text drawn plainly (no ampersand rule) in the label's font and colour.
    static QImage Reference(const TLabel& Like, const QString& Text, QSize Size) {
        QImage Image(Size, QImage::Format_ARGB32);
        Image.fill(Qt::white);
        QPainter Painter(&Image);
        Painter.setFont(WidgetOf(Like)->font());
        Painter.setPen(WidgetOf(Like)->palette().color(QPalette::WindowText));
        Painter.drawText(QRect(QPoint(), Size), Qt::AlignLeft | Qt::AlignTop, Text);
        return Image;
    }
    static bool IsBlank(const QImage& Image, QColor Ground) {
        for (int Y = 0; Y < Image.height(); ++Y) {
            for (int X = 0; X < Image.width(); ++X) {
                if (QColor(Image.pixel(X, Y)) != Ground) {
                    return false;
                }
            }
        }
        return true;
    }
    // The size of one line of text, by its advance.
    QSize PlainSize(const QString& Text) const {
        const QFontMetrics Metrics(WidgetOf(*Label)->font());
        return QSize(Metrics.horizontalAdvance(Text), Metrics.height());
    }

    TLabel* Label = nullptr;
};

TEST_F(LabelTest, CaptionIsKeptAsTheBytesGiven) {
    const std::string Bytes = "1,2\xFD&\0\x81x"s;
    Label->SetCaption(Bytes);
    EXPECT_EQ(Label->Caption(), Bytes);
}

TEST_F(LabelTest, ChangedCaptionResizesToTheTextGrowingToTheRightAndRepaints) {
    ShowAndWait();
    EventCounter Counter(WidgetOf(*Label));
    const int HeightBefore = Label->Height();
    Label->SetCaption("123456789,123456789");
    ASSERT_TRUE(WaitUntil([&] { return Counter.Paints > 0; }));
    EXPECT_GT(Counter.Resizes, 0);
    EXPECT_EQ(Label->Left(), 84);
    EXPECT_EQ(Label->Top(), 39);
    EXPECT_EQ(Label->Height(), HeightBefore);
    EXPECT_EQ(WidgetOf(*Label)->geometry(), QRect(84, 39, Label->Width(), Label->Height()));
    // Nothing of the text is cut off.
    EXPECT_GE(Label->Width(), PlainSize(Q("123456789,123456789")).width());
    // Past its cell and the window's right edge: only the window cuts it off.
    EXPECT_GT(Label->Left() + Label->Width(), Form.ClientWidth());
}

TEST_F(LabelTest, EqualCaptionLeavesTheLabelUntouched) {
    TLabel* Neighbour = NewLabel(148, 39);
    ShowAndWait();
    Label->SetCaption("34,5678");
    ASSERT_TRUE(WaitUntil([&] { return Label->Caption() == "34,5678"; }));
    QApplication::processEvents();
    EventCounter Counter(WidgetOf(*Label));
    EventCounter NeighbourCounter(WidgetOf(*Neighbour));
    const QRect Before = WidgetOf(*Label)->geometry();
    Label->SetCaption("34,5678");
    // The neighbour's change shows that pending repaints have been delivered.
    Neighbour->SetCaption("35,0000");
    ASSERT_TRUE(WaitUntil([&] { return NeighbourCounter.Paints > 0; }));
    QApplication::processEvents();
    EXPECT_EQ(Counter.Paints, 0);
    EXPECT_EQ(Counter.Resizes, 0);
    EXPECT_EQ(WidgetOf(*Label)->geometry(), Before);
}

TEST_F(LabelTest, DoubleAmpersandDrawsOneAmpersand) {
    Label->SetCaption("&&");
    EXPECT_EQ(WidgetOf(*Label)->size(), PlainSize(Q("&")));
    EXPECT_EQ(Render(*Label), Reference(*Label, Q("&"), WidgetOf(*Label)->size()));
    EXPECT_EQ(WidgetOf(*Label)->accessibleName(), Q("&"));
}

TEST_F(LabelTest, SingleAmpersandIsNotDrawnAndUnderlinesTheNextCharacter) {
    Label->SetCaption("&x");
    ASSERT_EQ(WidgetOf(*Label)->size(), PlainSize(Q("x")));
    const QImage Shown = Render(*Label);
    const QImage Plain = Reference(*Label, Q("x"), Shown.size());
    const int Baseline = QFontMetrics(WidgetOf(*Label)->font()).ascent();
    int Differing = 0;
    for (int Y = 0; Y < Shown.height(); ++Y) {
        for (int X = 0; X < Shown.width(); ++X) {
            if (Shown.pixel(X, Y) != Plain.pixel(X, Y)) {
                ++Differing;
                // Only an underline is added: nothing changes above the baseline.
                EXPECT_GE(Y, Baseline) << "at " << X << "," << Y;
            }
        }
    }
    EXPECT_GT(Differing, 0);
    EXPECT_EQ(WidgetOf(*Label)->accessibleName(), Q("x"));
}

TEST_F(LabelTest, Windows1254ByteDrawsAsTheTurkishLetter) {
    Label->SetCaption("\xFD");
    const QImage Shown = Render(*Label);
    EXPECT_EQ(Shown, Reference(*Label, Q("ı"), Shown.size()));
    // The same byte read as Latin-1 would be "ý".
    EXPECT_NE(Shown, Reference(*Label, Q("ý"), Shown.size()));
    EXPECT_EQ(WidgetOf(*Label)->accessibleName(), Q("ı"));
}

TEST_F(LabelTest, BackgroundIsTransparent) {
    Label->SetCaption("   ");
    EXPECT_TRUE(IsBlank(Render(*Label, Qt::magenta), Qt::magenta));
    Label->SetCaption("0");
    const QImage Shown = Render(*Label, Qt::magenta);
    EXPECT_FALSE(IsBlank(Shown, Qt::magenta));
    EXPECT_EQ(QColor(Shown.pixel(0, 0)), QColor(Qt::magenta));
}

TEST_F(LabelTest, EmptyCaptionDrawsNothingAndKeepsALineHigh) {
    const int LineHeight = Label->Height();
    Label->SetCaption("");
    EXPECT_EQ(Label->Height(), LineHeight);
    EXPECT_TRUE(IsBlank(Render(*Label, Qt::magenta), Qt::magenta));
}

TEST_F(LabelTest, AssistiveTechnologySeesStaticTextWithTheShownTextAndDescription) {
    Label->SetCaption("Kur\xFD && &x");
    Label->SetAccessibleDescription("Euro satış");
    QAccessibleInterface* Accessible = QAccessible::queryAccessibleInterface(WidgetOf(*Label));
    ASSERT_NE(Accessible, nullptr);
    EXPECT_EQ(Accessible->role(), QAccessible::StaticText);
    EXPECT_EQ(Accessible->text(QAccessible::Name), Q("Kurı & x"));
    EXPECT_EQ(Accessible->text(QAccessible::Description), Q("Euro satış"));
}

// A NUL byte is drawn as a white square, and assistive technology reads that square too,
// not a text that ends at the NUL.
TEST_F(LabelTest, NulIsDrawnAndReadAsAWhiteSquare) {
    Label->SetCaption(
        "1.2\0"
        "3   x"s);
    const QString Shown = Q("1.2\u25A13   x");
    const QImage Drawn = Render(*Label);
    EXPECT_EQ(Drawn, Reference(*Label, Shown, Drawn.size()));
    EXPECT_EQ(Label->Width(), PlainSize(Shown).width());
    QAccessibleInterface* Accessible = QAccessible::queryAccessibleInterface(WidgetOf(*Label));
    ASSERT_NE(Accessible, nullptr);
    EXPECT_EQ(Accessible->text(QAccessible::Name), Shown);
}

// A label is measured once it stands in a parent, also where its font and caption were set
// before and putting it there changes neither (nor its font, which is its own).
TEST_F(LabelTest, LabelGivenItsFontAndCaptionBeforeItsParentTakesTheTextsSize) {
    auto* Late = new TLabel(&Form);
    Late->SetFont(TFont{"Tahoma", 13, false});
    Late->SetCaption("12,3456");
    Late->SetLeft(20);
    Late->SetTop(7);
    Late->SetParent(&Form);
    const QFontMetrics Metrics(WidgetOf(*Late)->font());
    EXPECT_EQ(WidgetOf(*Late)->geometry(),
              QRect(20, 7, Metrics.horizontalAdvance(Q("12,3456")), Metrics.height()));
    EXPECT_EQ(Late->Width(), WidgetOf(*Late)->width());
}

TEST_F(LabelTest, FixedSizeLabelKeepsItsBounds) {
    Label->SetAutoSize(false);
    Label->SetBounds(1, 5, 184, 13);
    Label->SetCaption("Merkez Bankas\xFD  Kurlar\xFD");
    EXPECT_EQ(WidgetOf(*Label)->geometry(), QRect(1, 5, 184, 13));
}

}  // namespace
