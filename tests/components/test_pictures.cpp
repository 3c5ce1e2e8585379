// The pictures compiled into the program: read back from the resources exactly as the window
// will read them, and checked against the geometry they are drawn to; and the window's
// pictures as the program draws them at the scales a screen's resolution gives it.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QColor>
#include <QFile>
#include <QImage>
#include <QRect>
#include <QRgb>
#include <QString>
#include <algorithm>
#include <cmath>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "components/internal/WindowPictures.h"

namespace {

const QString TablePath = QStringLiteral(":/kur/table.png");
const QString UpPath = QStringLiteral(":/kur/up.png");
const QString DownPath = QStringLiteral(":/kur/down.png");
const QString FlatPath = QStringLiteral(":/kur/flat.png");
const QString IconPath = QStringLiteral(":/kur/mainicon.png");

constexpr QRgb Ground = qRgb(239, 239, 247);
constexpr QRgb White = qRgb(255, 255, 255);
constexpr QRgb CellFill = qRgb(255, 255, 247);
constexpr QRgb TextGrey = qRgb(68, 73, 82);
constexpr QRgb SignRed = qRgb(255, 0, 0);
constexpr QRgb Blue = qRgb(0, 0, 255);
constexpr QRgb Red = qRgb(255, 0, 0);

std::string Hex(QRgb Colour) {
    return QColor(Colour).name().toStdString();
}

QImage Load(const QString& Path) {
    QImage Picture(Path);
    EXPECT_FALSE(Picture.isNull()) << Path.toStdString() << " is not in the resources";
    return Picture.convertToFormat(QImage::Format_ARGB32);
}

// --- storage ---------------------------------------------------------------------------------

struct StoredPicture {
    std::string Name;
    QString Path;
    int Width;
    int Height;
};

void PrintTo(const StoredPicture& Row, std::ostream* Out) {
    *Out << Row.Name;
}

class StoredPictureTest : public testing::TestWithParam<StoredPicture> {};

// The window's pictures are 24-bit: 8 bits a channel, colour, no alpha (PNG colour type 2).
TEST_P(StoredPictureTest, IsA24BitRgbImageOfItsSize) {
    const StoredPicture& Row = GetParam();
    QFile File(Row.Path);
    ASSERT_TRUE(File.open(QIODevice::ReadOnly)) << Row.Path.toStdString();
    const QByteArray Header = File.read(26);
    ASSERT_EQ(Header.size(), 26);
    ASSERT_EQ(Header.mid(12, 4), QByteArray("IHDR"));
    EXPECT_EQ(static_cast<int>(Header[24]), 8) << "bits per channel";
    EXPECT_EQ(static_cast<int>(Header[25]), 2) << "PNG colour type (2 is RGB without alpha)";

    const QImage Picture = Load(Row.Path);
    EXPECT_EQ(Picture.width(), Row.Width);
    EXPECT_EQ(Picture.height(), Row.Height);
}

INSTANTIATE_TEST_SUITE_P(Pictures, StoredPictureTest,
                         testing::Values(StoredPicture{"Table", TablePath, 201, 79},
                                         StoredPicture{"UpArrow", UpPath, 13, 24},
                                         StoredPicture{"DownArrow", DownPath, 13, 24},
                                         StoredPicture{"FlatMark", FlatPath, 13, 24}),
                         [](const auto& Info) { return Info.param.Name; });

// Every picture the window draws is stored, at the size it is drawn at the design's scale:
// the program shows the stored one there and draws only the others.
TEST(WindowPictures, EachIsStoredAtItsDrawnSize) {
    for (const WindowPicture& Picture : WindowPictures()) {
        SCOPED_TRACE(std::string(Picture.Name));
        ASSERT_EQ(FindWindowPicture(Picture.Name), &Picture);
        const QImage Stored = Load(QStringLiteral(":/kur/") + StoredFileName(Picture));
        EXPECT_EQ(Stored.size(), Picture.Draw(Scale{}).size());
    }
}

// --- the table picture: ground, gutters, band -------------------------------------------------

class TablePictureTest : public testing::Test {
protected:
    void SetUp() override {
        Table = Load(TablePath);
        ASSERT_EQ(Table.size(), QSize(201, 79));
    }

    // Every pixel of Area that is not Colour, as "(x,y)=#rrggbb", at most a few of them.
    std::string Stray(const QRect& Area, QRgb Colour) const {
        std::string Found;
        int Count = 0;
        for (int Y = Area.top(); Y <= Area.bottom(); ++Y) {
            for (int X = Area.left(); X <= Area.right(); ++X) {
                if (Table.pixel(X, Y) != Colour && Count++ < 5) {
                    Found += "(" + std::to_string(X) + "," + std::to_string(Y) +
                             ")=" + Hex(Table.pixel(X, Y)) + " ";
                }
            }
        }
        return Found;
    }

    QImage Table;
};

TEST_F(TablePictureTest, LastColumnIsWhite) {
    EXPECT_EQ(Stray(QRect(200, 0, 1, 79), White), "");
}

TEST_F(TablePictureTest, GroundAndGuttersAreUnbrokenLines) {
    // Whole lines, so that text running out of a cell would show here.
    const QRect Lines[] = {
        QRect(0, 0, 200, 1),    // above the title band
        QRect(0, 0, 2, 79),     // left edge
        QRect(198, 0, 2, 79),   // right edge, before the white column
        QRect(0, 18, 200, 2),   // between the band and the headings
        QRect(0, 36, 200, 2),   // between the headings and the dollar row
        QRect(0, 56, 200, 2),   // between the dollar and euro rows
        QRect(0, 76, 200, 3),   // bottom gutter
        QRect(72, 18, 2, 61),   // between the left and middle columns
        QRect(132, 18, 2, 61),  // between the middle and right columns
    };
    for (const QRect& Line : Lines) {
        EXPECT_EQ(Stray(Line, Ground), "") << "gutter at " << Line.x() << "," << Line.y() << " "
                                           << Line.width() << "x" << Line.height();
    }
}

TEST_F(TablePictureTest, TitleBandIsAVerticalGradientFromDarkGreenishToLight) {
    // Every line of the band is one colour from x 2 to 197...
    for (int Y = 1; Y <= 17; ++Y) {
        EXPECT_EQ(Stray(QRect(2, Y, 196, 1), Table.pixel(2, Y)), "") << "band line " << Y;
    }
    // ...and the colour lightens steadily from top to bottom.
    const QColor Top = Table.pixelColor(100, 1);
    const QColor Bottom = Table.pixelColor(100, 17);
    EXPECT_NEAR(Top.red(), 207, 2);
    EXPECT_NEAR(Top.green(), 215, 2);
    EXPECT_NEAR(Top.blue(), 214, 2);
    EXPECT_NEAR(Bottom.red(), 238, 2);
    EXPECT_NEAR(Bottom.green(), 240, 2);
    EXPECT_NEAR(Bottom.blue(), 235, 2);
    EXPECT_GT(Top.green() - Top.red(), Bottom.green() - Bottom.red()) << "greener at the top";
    for (int Y = 2; Y <= 17; ++Y) {
        const QColor Above = Table.pixelColor(100, Y - 1);
        const QColor Here = Table.pixelColor(100, Y);
        EXPECT_GE(Here.red(), Above.red()) << "row " << Y;
        EXPECT_GE(Here.green(), Above.green()) << "row " << Y;
        EXPECT_GE(Here.blue(), Above.blue()) << "row " << Y;
    }
}

// --- the table picture: cells and their lettering ---------------------------------------------

enum class CellContent { Blank, GreyWords, RedSignThenGreyWord };

struct Cell {
    std::string Name;
    QRect Area;
    CellContent Content;
};

void PrintTo(const Cell& Row, std::ostream* Out) {
    *Out << Row.Name;
}

// How far a pixel has gone from the cell fill towards Ink, if it lies on that line at all.
// Returns a coverage in [0, 1], or a negative number when the pixel is not such a blend.
double Coverage(QRgb Pixel, QRgb Ink) {
    constexpr int Slack = 3;  // rounding of the antialiased blend
    const double Reach = qGreen(CellFill) - qGreen(Ink);
    const double Amount = (qGreen(CellFill) - qGreen(Pixel)) / Reach;
    auto Expected = [Amount](int Fill, int Towards) { return Fill + (Towards - Fill) * Amount; };
    if (std::abs(qRed(Pixel) - Expected(qRed(CellFill), qRed(Ink))) > Slack ||
        std::abs(qBlue(Pixel) - Expected(qBlue(CellFill), qBlue(Ink))) > Slack || Amount < -0.02 ||
        Amount > 1.02) {
        return -1;
    }
    return Amount;
}

class CellTest : public TablePictureTest, public testing::WithParamInterface<Cell> {};

TEST_P(CellTest, HoldsWhatItShouldAndNothingElse) {
    const Cell& Row = GetParam();
    const QRect& Area = Row.Area;
    for (const QPoint Corner :
         {Area.topLeft(), Area.topRight(), Area.bottomLeft(), Area.bottomRight()}) {
        EXPECT_EQ(Hex(Table.pixel(Corner)), Hex(CellFill))
            << "corner " << Corner.x() << "," << Corner.y();
    }
    if (Row.Content == CellContent::Blank) {
        EXPECT_EQ(Stray(Area, CellFill), "");
        return;
    }

    // Sort the ink: every pixel that is not fill must be the fill blended towards the grey
    // of the words or the red of the signs, and nothing may lie where the arrows cover the
    // currency cells (from x 54 on).
    int GreyPixels = 0;
    int SolidGrey = 0;
    int SolidRed = 0;
    int RightmostRed = -1;
    int LeftmostGrey = Area.right() + 1;
    int InkRight = -1;
    for (int Y = Area.top(); Y <= Area.bottom(); ++Y) {
        for (int X = Area.left(); X <= Area.right(); ++X) {
            const QRgb Pixel = Table.pixel(X, Y);
            if (Pixel == CellFill) {
                continue;
            }
            InkRight = std::max(InkRight, X);
            const double Grey = Coverage(Pixel, TextGrey);
            const double RedInk =
                Row.Content == CellContent::RedSignThenGreyWord ? Coverage(Pixel, SignRed) : -1;
            ASSERT_TRUE(Grey >= 0 || RedInk >= 0)
                << "pixel " << X << "," << Y << " is " << Hex(Pixel)
                << ", neither the word grey nor the sign red over the fill";
            // Faint pixels fit both inks; only clear ones say which ink they belong to.
            if (Grey >= 0.25) {
                ++GreyPixels;
                LeftmostGrey = std::min(LeftmostGrey, X);
                SolidGrey += Grey >= 0.9;
            } else if (RedInk >= 0.25) {
                RightmostRed = std::max(RightmostRed, X);
                SolidRed += RedInk >= 0.9;
            }
        }
    }
    EXPECT_GE(GreyPixels, 30) << "the words are missing";
    EXPECT_GE(SolidGrey, 5) << "the words never reach their full grey " << Hex(TextGrey);
    if (Row.Content == CellContent::RedSignThenGreyWord) {
        EXPECT_LT(InkRight, 54) << "ink under the trend arrow";
        EXPECT_GE(SolidRed, 5) << "the red currency sign is missing";
        EXPECT_LT(RightmostRed, LeftmostGrey) << "the sign must come before the word";
    } else {
        EXPECT_EQ(RightmostRed, -1);
    }
}

// Columns x 2-71, 74-131, 134-197; rows y 20-35 (headings), 38-55 (dollar), 58-75 (euro).
INSTANTIATE_TEST_SUITE_P(
    Table, CellTest,
    testing::Values(
        Cell{"HeadingLeft", QRect(QPoint(2, 20), QPoint(71, 35)), CellContent::Blank},
        Cell{"HeadingBuying", QRect(QPoint(74, 20), QPoint(131, 35)), CellContent::GreyWords},
        Cell{"HeadingSelling", QRect(QPoint(134, 20), QPoint(197, 35)), CellContent::GreyWords},
        Cell{"Dollar", QRect(QPoint(2, 38), QPoint(71, 55)), CellContent::RedSignThenGreyWord},
        Cell{"DollarBuying", QRect(QPoint(74, 38), QPoint(131, 55)), CellContent::Blank},
        Cell{"DollarSelling", QRect(QPoint(134, 38), QPoint(197, 55)), CellContent::Blank},
        Cell{"Euro", QRect(QPoint(2, 58), QPoint(71, 75)), CellContent::RedSignThenGreyWord},
        Cell{"EuroBuying", QRect(QPoint(74, 58), QPoint(131, 75)), CellContent::Blank},
        Cell{"EuroSelling", QRect(QPoint(134, 58), QPoint(197, 75)), CellContent::Blank}),
    [](const auto& Info) { return Info.param.Name; });

// --- the trend marks --------------------------------------------------------------------------

struct MarkPixel {
    std::string Name;
    QString Path;
    int X;
    int Y;
    QRgb Colour;
};

void PrintTo(const MarkPixel& Row, std::ostream* Out) {
    *Out << Row.Name;
}

class MarkPixelTest : public testing::TestWithParam<MarkPixel> {};

TEST_P(MarkPixelTest, HasItsColour) {
    const MarkPixel& Row = GetParam();
    const QImage Mark = Load(Row.Path);
    ASSERT_EQ(Mark.size(), QSize(13, 24));
    EXPECT_EQ(Hex(Mark.pixel(Row.X, Row.Y)), Hex(Row.Colour)) << "at " << Row.X << "," << Row.Y;
}

// The up arrow's head is 1 pixel wide at rows 0-1 and widens by one pixel each side every two
// rows to 13 at rows 12-13; one white pixel at 5,7; shaft columns 5-7 over rows 14-23. The down
// arrow is that mirrored top to bottom in red; the flat mark is blue rows 10-11, red 12-13.
INSTANTIATE_TEST_SUITE_P(
    Marks, MarkPixelTest,
    testing::Values(
        MarkPixel{"UpTip", UpPath, 6, 0, Blue}, MarkPixel{"UpLeftOfTip", UpPath, 5, 0, White},
        MarkPixel{"UpRightOfTipRow1", UpPath, 7, 1, White},
        MarkPixel{"UpRow2Left", UpPath, 5, 2, Blue},
        MarkPixel{"UpRow2OutsideLeft", UpPath, 4, 2, White},
        MarkPixel{"UpRow3Right", UpPath, 7, 3, Blue},
        MarkPixel{"UpRow3OutsideRight", UpPath, 8, 3, White},
        MarkPixel{"UpRow6Left", UpPath, 3, 6, Blue},
        MarkPixel{"UpRow6OutsideLeft", UpPath, 2, 6, White},
        MarkPixel{"UpGapPixel", UpPath, 5, 7, White}, MarkPixel{"UpLeftOfGap", UpPath, 4, 7, Blue},
        MarkPixel{"UpRightOfGap", UpPath, 6, 7, Blue}, MarkPixel{"UpBelowGap", UpPath, 5, 8, Blue},
        MarkPixel{"UpRow11OutsideLeft", UpPath, 0, 11, White},
        MarkPixel{"UpRow11Left", UpPath, 1, 11, Blue},
        MarkPixel{"UpRow12FullLeft", UpPath, 0, 12, Blue},
        MarkPixel{"UpRow13FullRight", UpPath, 12, 13, Blue},
        MarkPixel{"UpShaftTopOutsideLeft", UpPath, 4, 14, White},
        MarkPixel{"UpShaftTopLeft", UpPath, 5, 14, Blue},
        MarkPixel{"UpShaftTopOutsideRight", UpPath, 8, 14, White},
        MarkPixel{"UpShaftBottomRight", UpPath, 7, 23, Blue},
        MarkPixel{"UpShaftBottomOutsideRight", UpPath, 8, 23, White},
        MarkPixel{"UpBottomLeftCorner", UpPath, 0, 23, White},
        MarkPixel{"DownTip", DownPath, 6, 23, Red},
        MarkPixel{"DownLeftOfTip", DownPath, 5, 23, White},
        MarkPixel{"DownGapPixel", DownPath, 5, 16, White},
        MarkPixel{"DownLeftOfGap", DownPath, 4, 16, Red},
        MarkPixel{"DownAboveGap", DownPath, 5, 15, Red},
        MarkPixel{"DownRow10FullLeft", DownPath, 0, 10, Red},
        MarkPixel{"DownRow11FullRight", DownPath, 12, 11, Red},
        MarkPixel{"DownRow12OutsideLeft", DownPath, 0, 12, White},
        MarkPixel{"DownRow12Left", DownPath, 1, 12, Red},
        MarkPixel{"DownShaftTopLeft", DownPath, 5, 0, Red},
        MarkPixel{"DownShaftTopOutsideLeft", DownPath, 4, 0, White},
        MarkPixel{"DownShaftBottomRight", DownPath, 7, 9, Red},
        MarkPixel{"DownShaftBottomOutsideRight", DownPath, 8, 9, White},
        MarkPixel{"FlatAboveBlue", FlatPath, 0, 9, White},
        MarkPixel{"FlatBlueLeft", FlatPath, 0, 10, Blue},
        MarkPixel{"FlatBlueRight", FlatPath, 12, 11, Blue},
        MarkPixel{"FlatRedLeft", FlatPath, 0, 12, Red},
        MarkPixel{"FlatRedMiddle", FlatPath, 6, 13, Red},
        MarkPixel{"FlatRedRight", FlatPath, 12, 13, Red},
        MarkPixel{"FlatBelowRed", FlatPath, 12, 14, White},
        MarkPixel{"FlatTop", FlatPath, 6, 0, White},
        MarkPixel{"FlatBottom", FlatPath, 6, 23, White}),
    [](const auto& Info) { return Info.param.Name; });

struct MarkColours {
    std::string Name;
    QString Path;
    std::vector<QRgb> Allowed;
};

void PrintTo(const MarkColours& Row, std::ostream* Out) {
    *Out << Row.Name;
}

class MarkColoursTest : public testing::TestWithParam<MarkColours> {};

// Solid colours only: no antialiasing or stray shade anywhere in a mark.
TEST_P(MarkColoursTest, UsesOnlyItsSolidColours) {
    const MarkColours& Row = GetParam();
    const QImage Mark = Load(Row.Path);
    for (int Y = 0; Y < Mark.height(); ++Y) {
        for (int X = 0; X < Mark.width(); ++X) {
            const QRgb Pixel = Mark.pixel(X, Y);
            EXPECT_NE(std::find(Row.Allowed.begin(), Row.Allowed.end(), Pixel), Row.Allowed.end())
                << Hex(Pixel) << " at " << X << "," << Y;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Marks, MarkColoursTest,
                         testing::Values(MarkColours{"UpArrow", UpPath, {Blue, White}},
                                         MarkColours{"DownArrow", DownPath, {Red, White}},
                                         MarkColours{"FlatMark", FlatPath, {Blue, Red, White}}),
                         [](const auto& Info) { return Info.param.Name; });

TEST(MarkShapeTest, DownArrowIsTheUpArrowMirroredTopToBottomInRed) {
    const QImage Up = Load(UpPath);
    const QImage Down = Load(DownPath);
    ASSERT_EQ(Up.size(), Down.size());
    for (int Y = 0; Y < Up.height(); ++Y) {
        for (int X = 0; X < Up.width(); ++X) {
            const QRgb Expected = Up.pixel(X, Up.height() - 1 - Y) == Blue ? Red : White;
            EXPECT_EQ(Hex(Down.pixel(X, Y)), Hex(Expected)) << "at " << X << "," << Y;
        }
    }
}

// --- the window's pictures at other scales ---------------------------------------------------

// The window scales by n / 13: the program draws its pictures for each such scale.
int Scaled(int Length, int Multiplier) {
    return (Length * Multiplier + 6) / 13;
}

QImage Drawn(int Multiplier, const char* Name) {
    const Scale At{Multiplier, 13};
    const std::string Which(Name);
    const QImage Picture = Which == "up"     ? DrawUpArrow(At)
                           : Which == "down" ? DrawDownArrow(At)
                           : Which == "flat" ? DrawFlatMark(At)
                                             : DrawTablePicture(At);
    return Picture.convertToFormat(QImage::Format_ARGB32);
}

class ScaledPictureTest : public testing::TestWithParam<int> {};

TEST_P(ScaledPictureTest, MarksRepeatTheirPixelsInBlocks) {
    const int Multiplier = GetParam();
    for (const auto& [Name, Design] :
         {std::pair{"up", UpPath}, std::pair{"down", DownPath}, std::pair{"flat", FlatPath}}) {
        SCOPED_TRACE(Name);
        const QImage Small = Load(Design);
        const QImage Large = Drawn(Multiplier, Name);
        ASSERT_EQ(Large.size(), QSize(Scaled(13, Multiplier), Scaled(24, Multiplier)));
        // Each pixel of the design is a solid block from its scaled left and top edges to the
        // next pixel's, so every colour is one of the design's and the shapes keep their
        // proportions to a pixel; at twice and three times the size that repeats each pixel.
        int Mismatches = 0;
        for (int Y = 0; Y < 24; ++Y) {
            for (int X = 0; X < 13; ++X) {
                for (int ToY = Scaled(Y, Multiplier); ToY < Scaled(Y + 1, Multiplier); ++ToY) {
                    for (int ToX = Scaled(X, Multiplier); ToX < Scaled(X + 1, Multiplier); ++ToX) {
                        if (Large.pixel(ToX, ToY) != Small.pixel(X, Y) && Mismatches++ < 5) {
                            ADD_FAILURE() << ToX << "," << ToY << " is "
                                          << Hex(Large.pixel(ToX, ToY)) << ", the design's " << X
                                          << "," << Y << " " << Hex(Small.pixel(X, Y));
                        }
                    }
                }
            }
        }
    }
    // At integer factors that is plain repetition.
    if (Multiplier % 13 == 0) {
        const QImage Small = Load(UpPath);
        EXPECT_EQ(Drawn(Multiplier, "up"),
                  Small.scaled(Small.size() * (Multiplier / 13), Qt::IgnoreAspectRatio,
                               Qt::FastTransformation));
    }
}

TEST_P(ScaledPictureTest, TableKeepsItsColoursAndItsLetteringIsDrawnAtTheScaledSize) {
    const int Multiplier = GetParam();
    const QImage Table = Drawn(Multiplier, "table");
    ASSERT_EQ(Table.size(), QSize(Scaled(201, Multiplier), Scaled(79, Multiplier)));
    // Rows are rounded where they land in the window, one pixel below the picture's top.
    const auto Row = [Multiplier](int Y) {
        return Scaled(Y + 1, Multiplier) - Scaled(1, Multiplier);
    };
    const auto Column = [Multiplier](int X) { return Scaled(X, Multiplier); };
    EXPECT_EQ(Hex(Table.pixel(Table.width() - 1, Table.height() / 2)), Hex(White));
    EXPECT_EQ(Hex(Table.pixel(Column(200), 0)), Hex(White));
    EXPECT_EQ(Hex(Table.pixel(Column(200) - 1, Row(40))), Hex(Ground));
    // The value cells, corner to corner, and the gutters beside them.
    const QRect Cells[] = {QRect(QPoint(74, 38), QPoint(131, 55)),
                           QRect(QPoint(134, 58), QPoint(197, 75))};
    for (const QRect& Cell : Cells) {
        const QRect Area(QPoint(Column(Cell.left()), Row(Cell.top())),
                         QPoint(Column(Cell.right() + 1) - 1, Row(Cell.bottom() + 1) - 1));
        for (const QPoint Corner : {Area.topLeft(), Area.bottomRight()}) {
            EXPECT_EQ(Hex(Table.pixel(Corner)), Hex(CellFill)) << Corner.x() << "," << Corner.y();
        }
        EXPECT_EQ(Hex(Table.pixel(Area.topLeft() - QPoint(1, 1))), Hex(Ground));
        EXPECT_EQ(Hex(Table.pixel(Area.bottomRight() + QPoint(1, 1))), Hex(Ground));
    }
    // The band runs from its top colour to its bottom colour over its scaled rows.
    EXPECT_EQ(QColor(Table.pixel(Column(100), Row(1))), QColor(207, 215, 214));
    EXPECT_EQ(QColor(Table.pixel(Column(100), Row(18) - 1)), QColor(238, 240, 235));
    // The headings are drawn anew at the scaled size, not stretched from the small picture
    // by either of the ways a picture is stretched.
    const QRect Headings(QPoint(Column(74), Row(20)), QPoint(Column(198) - 1, Row(36) - 1));
    const QImage Small = Load(TablePath);
    for (const Qt::TransformationMode Mode : {Qt::FastTransformation, Qt::SmoothTransformation}) {
        const QImage Stretched = Small.scaled(Table.size(), Qt::IgnoreAspectRatio, Mode);
        EXPECT_NE(Table.copy(Headings), Stretched.copy(Headings)) << Mode;
    }
    int Ink = 0;
    for (int Y = Headings.top(); Y <= Headings.bottom(); ++Y) {
        for (int X = Headings.left(); X <= Headings.right(); ++X) {
            Ink += qGray(Table.pixel(X, Y)) < qGray(CellFill) - 100 ? 1 : 0;
        }
    }
    EXPECT_GT(Ink, 0) << "the headings show no lettering";
}

INSTANTIATE_TEST_SUITE_P(Scales, ScaledPictureTest,
                         // 108 to 192 dpi, 2 and 3 times (288 dpi), and large ones.
                         testing::Values(14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 29, 33,
                                         39, 52),
                         [](const auto& Info) { return std::to_string(Info.param) + "_13"; });

// --- the application icon ---------------------------------------------------------------------

const QRgb ClassicPalette[] = {
    qRgb(0, 0, 0),       qRgb(128, 0, 0),   qRgb(0, 128, 0),   qRgb(128, 128, 0),
    qRgb(0, 0, 128),     qRgb(128, 0, 128), qRgb(0, 128, 128), qRgb(192, 192, 192),
    qRgb(128, 128, 128), qRgb(255, 0, 0),   qRgb(0, 255, 0),   qRgb(255, 255, 0),
    qRgb(0, 0, 255),     qRgb(255, 0, 255), qRgb(0, 255, 255), qRgb(255, 255, 255),
};
constexpr QRgb Navy = qRgb(0, 0, 128);
constexpr QRgb Yellow = qRgb(255, 255, 0);

struct IconSize {
    std::string Name;
    QString Path;
    int Size;
};

void PrintTo(const IconSize& Row, std::ostream* Out) {
    *Out << Row.Name;
}

class IconTest : public testing::TestWithParam<IconSize> {};

// At every size: only the classic 16 colours (so at most 16) and a mask, nothing blended; mostly
// blue buildings, and lit windows still there at the smallest size.
TEST_P(IconTest, IsBlueBuildingsWithLitWindowsInSixteenColours) {
    const IconSize& Row = GetParam();
    const QImage Icon = Load(Row.Path);
    ASSERT_EQ(Icon.size(), QSize(Row.Size, Row.Size));
    int BluePixels = 0;
    int LitPixels = 0;
    for (int Y = 0; Y < Icon.height(); ++Y) {
        for (int X = 0; X < Icon.width(); ++X) {
            const QRgb Pixel = Icon.pixel(X, Y);
            if (qAlpha(Pixel) == 0) {
                continue;
            }
            ASSERT_EQ(qAlpha(Pixel), 255) << "half-transparent pixel at " << X << "," << Y;
            const QRgb Colour = Pixel | 0xff000000u;
            ASSERT_NE(std::find(std::begin(ClassicPalette), std::end(ClassicPalette), Colour),
                      std::end(ClassicPalette))
                << Hex(Colour) << " at " << X << "," << Y << " is not one of the 16 colours";
            BluePixels += Colour == Blue || Colour == Navy;
            LitPixels += Colour == Yellow;
        }
    }
    EXPECT_GE(BluePixels, Row.Size * Row.Size / 4) << "the buildings are not mostly blue";
    EXPECT_GE(LitPixels, 8) << "too few lit windows to read";
}

INSTANTIATE_TEST_SUITE_P(
    Icon, IconTest,
    testing::Values(IconSize{"MainIcon", IconPath, 32},
                    IconSize{"Desktop16", QStringLiteral(":/kur/icons/16x16/kur.png"), 16},
                    IconSize{"Desktop22", QStringLiteral(":/kur/icons/22x22/kur.png"), 22},
                    IconSize{"Desktop24", QStringLiteral(":/kur/icons/24x24/kur.png"), 24},
                    IconSize{"Desktop32", QStringLiteral(":/kur/icons/32x32/kur.png"), 32},
                    IconSize{"Desktop48", QStringLiteral(":/kur/icons/48x48/kur.png"), 48},
                    IconSize{"Desktop64", QStringLiteral(":/kur/icons/64x64/kur.png"), 64},
                    IconSize{"Desktop128", QStringLiteral(":/kur/icons/128x128/kur.png"), 128},
                    IconSize{"Desktop256", QStringLiteral(":/kur/icons/256x256/kur.png"), 256}),
    [](const auto& Info) { return Info.param.Name; });

TEST(IconFilesTest, TheProgramsIconIsTheDesktops32PixelOne) {
    EXPECT_EQ(Load(IconPath), Load(QStringLiteral(":/kur/icons/32x32/kur.png")));
}

}  // namespace
