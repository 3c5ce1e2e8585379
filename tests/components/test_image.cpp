// TImage on Qt's offscreen platform: the stored pictures by name, how a picture lies in a
// control of another size, and auto-sizing.

#include <QColor>
#include <QCoreApplication>
#include <QImage>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include "support/QtPrinters.h"

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "components/Form.h"
#include "components/Image.h"
#include "components/internal/Pictures.h"
#include "components/internal/Widgets.h"
#include "components/internal/WindowPictures.h"
#include "support/Failure.h"

namespace {

// A form with one image on it, and the picture it shows (13 x 24).
class ImageTest : public testing::Test {
protected:
    void SetUp() override {
        Form = new TForm(nullptr);
        Form->SetClientWidth(60);
        Form->SetClientHeight(60);
        Image = new TImage(Form);
        Image->SetParent(Form);
        Image->LoadPicture("up");
        Picture = QImage(QStringLiteral(":/kur/up.png")).convertToFormat(QImage::Format_RGB32);
        ASSERT_EQ(Picture.size(), QSize(13, 24));
    }

    void TearDown() override { delete Form; }

    // What the image's control shows, with the form's background where the picture
    // does not reach.
    QImage Shown() const {
        Form->Show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(WidgetOf(*Form)));
        const QImage Whole =
            WidgetOf(*Form)->grab().toImage().convertToFormat(QImage::Format_RGB32);
        const QPoint Origin = WidgetOf(*Image)->mapTo(WidgetOf(*Form), QPoint(0, 0));
        return Whole.copy(QRect(Origin, WidgetOf(*Image)->size()));
    }

    QRgb Background() const {
        return WidgetOf(*Form)->palette().color(WidgetOf(*Form)->backgroundRole()).rgb();
    }

    TForm* Form = nullptr;
    TImage* Image = nullptr;
    QImage Picture;
};

struct Placing {
    const char* Name;
    QSize Control;
    bool Center;
    QPoint PictureOrigin;
};

void PrintTo(const Placing& Row, std::ostream* Out) {
    *Out << Row.Name;
}

class PlacingTest : public ImageTest, public testing::WithParamInterface<Placing> {};

TEST_P(PlacingTest, PictureLiesAtItsOffsetCutToTheControl) {
    const Placing& Row = GetParam();
    Image->SetCenter(Row.Center);
    Image->SetBounds(5, 5, Row.Control.width(), Row.Control.height());
    const QImage Result = Shown();
    ASSERT_EQ(Result.size(), Row.Control);
    int Mismatches = 0;
    for (int Y = 0; Y < Result.height(); ++Y) {
        for (int X = 0; X < Result.width(); ++X) {
            const QPoint InPicture = QPoint(X, Y) - Row.PictureOrigin;
            const QRgb Expected =
                Picture.rect().contains(InPicture) ? Picture.pixel(InPicture) : Background();
            if (Result.pixel(X, Y) != Expected && Mismatches++ < 5) {
                ADD_FAILURE() << "(" << X << "," << Y << ") shows "
                              << QColor(Result.pixel(X, Y)).name().toStdString() << ", expected "
                              << QColor(Expected).name().toStdString();
            }
        }
    }
}

// The offset is (control - picture) / 2, truncated toward zero in both directions.
INSTANTIATE_TEST_SUITE_P(
    Offsets, PlacingTest,
    testing::Values(Placing{"TallPictureRows3To19", QSize(13, 17), true, QPoint(0, -3)},
                    Placing{"WiderControlStarts2Right", QSize(17, 17), true, QPoint(2, -3)},
                    Placing{"OddShortfallTruncatesUp", QSize(13, 16), true, QPoint(0, -4)},
                    Placing{"LargerControlFramesIt", QSize(21, 30), true, QPoint(4, 3)},
                    Placing{"OddExcessTruncatesDown", QSize(16, 27), true, QPoint(1, 1)},
                    Placing{"NotCentredAtTopLeft", QSize(17, 17), false, QPoint(0, 0)}),
    [](const auto& Info) { return std::string(Info.param.Name); });

TEST_F(ImageTest, AutoSizeTakesThePicturesSizeWhateverSizeItIsGiven) {
    Image->SetAutoSize(true);
    EXPECT_EQ(Image->Width(), 13);
    EXPECT_EQ(Image->Height(), 24);
    Image->SetBounds(7, 8, 40, 10);
    EXPECT_EQ(WidgetOf(*Image)->geometry(), QRect(7, 8, 13, 24));
    Image->LoadPicture("table");
    EXPECT_EQ(WidgetOf(*Image)->geometry(), QRect(7, 8, 201, 79));
}

TEST_F(ImageTest, WithoutAutoSizeKeepsItsOwnSize) {
    Image->SetBounds(7, 8, 40, 10);
    Image->LoadPicture("table");
    EXPECT_EQ(WidgetOf(*Image)->geometry(), QRect(7, 8, 40, 10));
    EXPECT_EQ(Image->PictureWidth(), 201);
    EXPECT_EQ(Image->PictureHeight(), 79);
}

// --- scaling with the form ---------------------------------------------------------------

struct Scaling {
    const char* Name;
    const char* Picture;
    int Multiplier;
    int Divisor;
    QSize Size;  // the picture's design size times the scale, rounded
};

void PrintTo(const Scaling& Row, std::ostream* Out) {
    *Out << Row.Name;
}

class ScalingTest : public ImageTest, public testing::WithParamInterface<Scaling> {};

// The colours of a picture, each counted once.
std::vector<QRgb> Colours(const QImage& Picture) {
    std::vector<QRgb> Found;
    for (int Y = 0; Y < Picture.height(); ++Y) {
        for (int X = 0; X < Picture.width(); ++X) {
            const QRgb Pixel = Picture.pixel(X, Y);
            if (std::find(Found.begin(), Found.end(), Pixel) == Found.end()) {
                Found.push_back(Pixel);
            }
        }
    }
    std::sort(Found.begin(), Found.end());
    return Found;
}

TEST_P(ScalingTest, PictureScalesWithTheControlAndFillsIt) {
    const Scaling& Row = GetParam();
    Image->LoadPicture(Row.Picture);
    Image->SetAutoSize(true);
    Image->SetBounds(4, 4, 1, 1);
    Form->ChangeScale(Row.Multiplier, Row.Divisor);
    EXPECT_EQ(QSize(Image->PictureWidth(), Image->PictureHeight()), Row.Size);
    EXPECT_EQ(WidgetOf(*Image)->size(), Row.Size);
    const QImage Design = QImage(QStringLiteral(":/kur/%1.png").arg(QLatin1String(Row.Picture)))
                              .convertToFormat(QImage::Format_RGB32);
    Form->SetClientWidth(Row.Size.width() + 20);
    Form->SetClientHeight(Row.Size.height() + 20);
    const QImage Result = Shown();
    // Drawn for that scale, not stretched from the design's size.
    const Scale At{Row.Multiplier, Row.Divisor};
    const QImage Expected =
        std::string(Row.Picture) == "up" ? DrawUpArrow(At) : DrawTablePicture(At);
    EXPECT_EQ(Result, Expected.convertToFormat(QImage::Format_RGB32));
    if (std::string(Row.Picture) == "up") {
        // Pixel art stays in its own solid colours at any scale.
        EXPECT_EQ(Colours(Result), Colours(Design));
    } else {
        // The table: its cells' colour in the middle of the dollar buying cell.
        const QColor Cell =
            Result.pixelColor(Row.Size.width() * 102 / 201, Row.Size.height() * 46 / 79);
        EXPECT_NEAR(Cell.blue(), 247, 2);
        EXPECT_NEAR(Cell.red(), 255, 2);
    }
}

INSTANTIATE_TEST_SUITE_P(Scales, ScalingTest,
                         testing::Values(
                             // What a 120 and a 192 dpi screen give the window.
                             Scaling{"ArrowAt120Dpi", "up", 16, 13, QSize(16, 30)},
                             Scaling{"TableAt192Dpi", "table", 25, 13, QSize(387, 152)},
                             Scaling{"ArrowAtTwice", "up", 2, 1, QSize(26, 48)},
                             // Any other factor is drawn just as well.
                             Scaling{"ArrowAtSevenFifths", "up", 7, 5, QSize(18, 34)},
                             Scaling{"TableAtSevenFifths", "table", 7, 5, QSize(281, 111)},
                             Scaling{"TableAtFourTimes", "table", 4, 1, QSize(804, 316)}),
                         [](const auto& Info) { return std::string(Info.param.Name); });

TEST_F(ImageTest, ScalingBackAndLoadingAfterScalingKeepTheScale) {
    Image->SetAutoSize(true);
    Form->ChangeScale(16, 13);
    Image->LoadPicture("table");
    EXPECT_EQ(WidgetOf(*Image)->size(), QSize(247, 97));
    Form->ChangeScale(13, 16);
    EXPECT_EQ(WidgetOf(*Image)->size(), QSize(201, 79));
    Image->LoadPicture("up");
    EXPECT_EQ(WidgetOf(*Image)->size(), QSize(13, 24));
}

// The window shows the table twice: built together, the two show one decoded picture. Once
// the event loop has run it is made anew, so that none is kept for a control that no longer
// shows it.
TEST(StoredPictures, MadeTogetherAreOnePictureAndMadeAnewOnceTheLoopHasRun) {
    const QImage First = StoredPicture("table", 1, 1);
    const QImage Second = StoredPicture("table", 1, 1);
    ASSERT_FALSE(First.isNull());
    EXPECT_EQ(First.constBits(), Second.constBits());
    const QImage Scaled = StoredPicture("table", 16, 13);
    EXPECT_EQ(Scaled.size(), QSize(247, 97));
    EXPECT_EQ(StoredPicture("table", 16, 13).constBits(), Scaled.constBits());
    QCoreApplication::processEvents();
    const QImage Later = StoredPicture("table", 1, 1);
    EXPECT_NE(Later.constBits(), First.constBits());
    EXPECT_EQ(Later, First);
}

TEST_F(ImageTest, UnknownPictureIsAnErrorAndKeepsTheOneShown) {
    const std::string Message = FailureMessage([&] { Image->LoadPicture("nosuchpicture"); });
    EXPECT_NE(Message.find("nosuchpicture"), std::string::npos) << Message;
    EXPECT_EQ(Image->PictureWidth(), 13);
}

}  // namespace
