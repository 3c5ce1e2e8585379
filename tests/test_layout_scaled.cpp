// The main window on a 120 dpi screen (the offscreen platform with QT_FONT_DPI=120 and Qt's
// own scaling off, as the program runs): the window font grows to 14 pixels, whose text
// height is 16 instead of the design's 13, so the contents, their fonts and the client
// area scale by 16 / 13; the pictures keep their size and the window its place.

#include <QFontInfo>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include "support/QtPrinters.h"

#include <ostream>
#include <string>

#include "Unit1.h"
#include "components/Application.h"

namespace {

class ScaledWindowTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(TForm::ScreenPixelsPerInch(), 120) << "run with QT_FONT_DPI=120";
        Form = new TForm1(Application);
        Form->Show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(Form->Widget()));
    }

    void TearDown() override { delete Form; }

    QWidget* Control(const char* Name) const {
        return Form->Widget()->findChild<QWidget*>(QString::fromLatin1(Name));
    }

    TForm1* Form = nullptr;
};

TEST_F(ScaledWindowTest, WindowFontFollowsTheResolutionAndTheClientAreaItsTextHeight) {
    // 11 x 120 / 96 = 13.75.
    EXPECT_EQ(Form->Font().Height, 14);
    ASSERT_EQ(Form->TextHeight(), 16);
    // 201 x 16 / 13 = 247.4, 218 x 16 / 13 = 268.3.
    EXPECT_EQ(Form->ClientWidget()->size(), QSize(247, 268));
    EXPECT_EQ(Form->Widget()->frameGeometry().topLeft(), QPoint(814, 149));
}

struct ScaledPlace {
    const char* Name;
    QRect Bounds;
    int FontPixels;  // the control's own font; 0: it has none
};

void PrintTo(const ScaledPlace& Row, std::ostream* Out) {
    *Out << Row.Name;
}

class ScaledPlaceTest : public ScaledWindowTest, public testing::WithParamInterface<ScaledPlace> {};

TEST_P(ScaledPlaceTest, StandsWhereTheScaledDesignPutsIt) {
    const ScaledPlace& Row = GetParam();
    QWidget* Widget = Control(Row.Name);
    ASSERT_NE(Widget, nullptr) << "no control named " << Row.Name;
    EXPECT_EQ(Widget->geometry(), Row.Bounds);
    if (Row.FontPixels > 0) {
        EXPECT_EQ(QFontInfo(Widget->font()).pixelSize(), Row.FontPixels);
    }
}

// Each value of the design times 16 / 13, rounded. The table pictures size themselves to
// their pictures; the value fields to their text in the scaled font (Tahoma at 16 pixels).
INSTANTIATE_TEST_SUITE_P(At120Dpi, ScaledPlaceTest,
                         testing::Values(ScaledPlace{"Image4", QRect(0, 100, 201, 79), 0},
                                         ScaledPlace{"Image1", QRect(0, 1, 201, 79), 0},
                                         ScaledPlace{"Label1", QRect(103, 48, 9, 20), 16},
                                         ScaledPlace{"Label2", QRect(182, 48, 9, 20), 16},
                                         ScaledPlace{"Label3", QRect(103, 73, 9, 20), 16},
                                         ScaledPlace{"Label4", QRect(182, 73, 9, 20), 16},
                                         ScaledPlace{"Image2", QRect(69, 49, 16, 21), 0},
                                         ScaledPlace{"Image3", QRect(66, 73, 21, 21), 0},
                                         ScaledPlace{"Label5", QRect(1, 105, 108, 16), 15},
                                         ScaledPlace{"Image5", QRect(69, 148, 16, 21), 0},
                                         ScaledPlace{"Image6", QRect(69, 174, 16, 21), 0},
                                         ScaledPlace{"Label6", QRect(1, 6, 226, 16), 15},
                                         ScaledPlace{"Button1", QRect(226, 98, 21, 31), 0},
                                         // Still along the bottom of the larger client area.
                                         ScaledPlace{"StatusBar1", QRect(0, 245, 247, 23), 0}),
                         [](const auto& Info) { return std::string(Info.param.Name); });

TEST_F(ScaledWindowTest, PicturesKeepTheirSizeAndLieCentredInTheirLargerControls) {
    // Image2: 16 x 21 around a 13 x 24 picture: (16 - 13) / 2 = 1 right, (21 - 24) / 2 = -1.
    const QImage Picture =
        QImage(QStringLiteral(":/kur/up.png")).convertToFormat(QImage::Format_RGB32);
    const QImage Shown =
        Form->Image2->Widget()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(Shown.size(), QSize(16, 21));
    for (int Y = 0; Y < 21; ++Y) {
        for (int X = 1; X < 14; ++X) {
            ASSERT_EQ(Shown.pixel(X, Y), Picture.pixel(X - 1, Y + 1)) << X << "," << Y;
        }
    }
}

}  // namespace
