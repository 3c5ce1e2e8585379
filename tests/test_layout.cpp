// The main window's layout on Qt's offscreen platform, at the design's resolution: the
// frame, the fonts, the place and size of every control, and what a grab of the window
// shows where the pictures, marks and value fields lie.

#include <QApplication>
#include <QColor>
#include <QFontInfo>
#include <QFontMetrics>
#include <QIcon>
#include <QImage>
#include <QPalette>
#include <QScrollBar>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include "support/QtPrinters.h"

#include <ostream>
#include <string>
#include <vector>

#include "Unit1.h"
#include "components/Application.h"

namespace {

constexpr QRgb Ground = qRgb(239, 239, 247);
constexpr QRgb White = qRgb(255, 255, 255);
constexpr QRgb CellFill = qRgb(255, 255, 247);
constexpr QRgb Blue = qRgb(0, 0, 255);
constexpr QRgb Red = qRgb(255, 0, 0);

// The two tables' pictures, by their tops in the client area.
constexpr int CentralBankTableTop = 1;
constexpr int MarketTableTop = 81;

std::string Hex(QRgb Colour) {
    return QColor(Colour).name().toStdString();
}

std::string At(QPoint Point) {
    return "(" + std::to_string(Point.x()) + "," + std::to_string(Point.y()) + ")";
}

QImage Stored(const char* Name) {
    return QImage(QStringLiteral(":/kur/%1.png").arg(QLatin1String(Name)))
        .convertToFormat(QImage::Format_RGB32);
}

// A darker pixel than the picture's: the value fields' text on the table.
bool Darker(QRgb Pixel, QRgb Under) {
    return qGray(Pixel) < qGray(Under);
}

// One form per test, shown, and a grab of its client area.
class MainWindowTest : public testing::Test {
protected:
    void SetUp() override {
        Form = new TForm1(Application);
        Form->Show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(Form->Widget()));
    }

    void TearDown() override { delete Form; }

    QWidget* Window() const { return Form->Widget(); }
    QWidget* Client() const { return Form->ClientWidget(); }

    // The client area as it shows on the screen, with the window's own background.
    QImage Grab() const {
        const QImage Whole = Window()->grab().toImage().convertToFormat(QImage::Format_RGB32);
        const QPoint Origin = Client()->mapTo(Window(), QPoint(0, 0));
        return Whole.copy(QRect(Origin, Client()->size()));
    }

    // What the table pictures show at a point of the client area, without the controls
    // painted over them.
    QRgb TableAt(QPoint Point) const {
        const QImage Table = Stored("table");
        for (const int Top : {MarketTableTop, CentralBankTableTop}) {
            const QPoint Inside(Point.x(), Point.y() - Top);
            if (Table.rect().contains(Inside)) {
                return Table.pixel(Inside);
            }
        }
        return ButtonFace();
    }

    QRgb ButtonFace() const { return Window()->palette().color(QPalette::Button).rgb(); }

    QWidget* Control(const char* Name) const {
        return Window()->findChild<QWidget*>(QString::fromLatin1(Name));
    }

    TForm1* Form = nullptr;
};

// --- the frame ---------------------------------------------------------------------------

TEST_F(MainWindowTest, FrameIsAFixedDialogFrameWithTheCloseBoxOnly) {
    EXPECT_EQ(Window()->windowTitle(), QStringLiteral("Kur"));
    const Qt::WindowFlags Flags = Window()->windowFlags();
    EXPECT_TRUE(Flags.testFlag(Qt::WindowTitleHint));
    EXPECT_TRUE(Flags.testFlag(Qt::WindowCloseButtonHint));
    EXPECT_FALSE(Flags.testFlag(Qt::WindowMinimizeButtonHint));
    EXPECT_FALSE(Flags.testFlag(Qt::WindowMaximizeButtonHint));
    // Not resizable: the window manager is told its smallest and largest size are its size.
    EXPECT_EQ(Window()->minimumSize(), Window()->size());
    EXPECT_EQ(Window()->maximumSize(), Window()->size());
    EXPECT_EQ(Client()->size(), QSize(201, 218));
    EXPECT_TRUE(Window()->findChildren<QScrollBar*>().isEmpty());
}

TEST_F(MainWindowTest, FrameStandsAtItsDesignedPlace) {
    // The offscreen platform has no frame: the window's corner is the frame's corner.
    EXPECT_EQ(Window()->frameGeometry().topLeft(), QPoint(814, 149));
    EXPECT_EQ(Form->Left(), 814);
    EXPECT_EQ(Form->Top(), 149);
}

TEST_F(MainWindowTest, BackgroundIsTheButtonFaceColour) {
    EXPECT_EQ(Window()->backgroundRole(), QPalette::Button);
    const QImage Shown = Grab();
    // Above the upper table, between the tables, and below the lower one.
    for (const QPoint Point : {QPoint(100, 0), QPoint(100, 80), QPoint(100, 170)}) {
        EXPECT_EQ(Hex(Shown.pixel(Point)), Hex(ButtonFace())) << At(Point);
    }
}

TEST_F(MainWindowTest, WindowAndApplicationShowMainIconAtTheDesktopsSizes) {
    const QIcon Icon = QApplication::windowIcon();
    for (const int Size : {16, 22, 24, 32, 48, 64, 128, 256}) {
        EXPECT_TRUE(Icon.availableSizes().contains(QSize(Size, Size))) << Size;
    }
    EXPECT_EQ(Icon.pixmap(32).toImage().convertToFormat(QImage::Format_RGB32), Stored("mainicon"));
    EXPECT_EQ(Window()->windowIcon().cacheKey(), Icon.cacheKey());
}

// --- fonts -------------------------------------------------------------------------------

TEST_F(MainWindowTest, WindowFontHasTheDesignsTextHeight) {
    EXPECT_EQ(Form->Font(), (TFont{"MS Sans Serif", 11, false}));
    // 13 as designed: the window is not scaled at the design's resolution.
    EXPECT_EQ(Form->TextHeight(), 13);
}

TEST_F(MainWindowTest, ValueFieldsUseTheTahomaLookAlikeWithWindowsLineHeight) {
    for (TLabel* Field : {Form->Label1, Form->Label2, Form->Label3, Form->Label4}) {
        const QFontInfo Face(Field->Widget()->font());
        EXPECT_EQ(Face.family(), QStringLiteral("Tahoma")) << Field->Name();
        EXPECT_EQ(Face.pixelSize(), 13) << Field->Name();
        // "0" measures as on Windows: 7 wide, 16 high.
        EXPECT_EQ(Field->Width(), 7) << Field->Name();
        EXPECT_EQ(Field->Height(), 16) << Field->Name();
    }
}

TEST_F(MainWindowTest, TitlesAreBoldAndFitTheirFixedBands) {
    for (TLabel* Title : {Form->Label5, Form->Label6}) {
        const QFont Font = Title->Widget()->font();
        const QFontInfo Face(Font);
        EXPECT_EQ(Face.family(), QStringLiteral("DejaVu Sans Condensed")) << Title->Name();
        EXPECT_TRUE(Face.bold()) << Title->Name();
        EXPECT_EQ(Face.pixelSize(), 12) << Title->Name();
        const QString Text = Title->Widget()->accessibleName();
        EXPECT_LE(QFontMetrics(Font).horizontalAdvance(Text), Title->Width()) << Title->Name();
    }
    EXPECT_EQ(Form->Label5->Widget()->accessibleName(), QString::fromUtf8("Piyasa Kurları"));
    EXPECT_EQ(Form->Label6->Widget()->accessibleName(),
              QString::fromUtf8("Merkez Bankası  Kurları"));
    EXPECT_EQ(Form->Label5->Caption(), "Piyasa Kurlar\xFD");
}

// --- every control's place ---------------------------------------------------------------

struct ControlPlace {
    const char* Name;
    QRect Bounds;
    bool Visible;
};

void PrintTo(const ControlPlace& Row, std::ostream* Out) {
    *Out << Row.Name;
}

class ControlPlaceTest : public MainWindowTest, public testing::WithParamInterface<ControlPlace> {};

TEST_P(ControlPlaceTest, StandsWhereTheDesignPutsIt) {
    const ControlPlace& Row = GetParam();
    QWidget* Widget = Control(Row.Name);
    ASSERT_NE(Widget, nullptr) << "no control named " << Row.Name;
    EXPECT_EQ(Widget->parentWidget(), Client());
    EXPECT_EQ(Widget->geometry(), Row.Bounds);
    EXPECT_EQ(Widget->isVisibleTo(Window()), Row.Visible);
}

// In creation order, which is the painting order.
const ControlPlace DesignedPlaces[] = {
    {"Image4", QRect(0, 81, 201, 79), true},    {"Image1", QRect(0, 1, 201, 79), true},
    {"Label1", QRect(84, 39, 7, 16), true},     {"Label2", QRect(148, 39, 7, 16), true},
    {"Label3", QRect(84, 59, 7, 16), true},     {"Label4", QRect(148, 59, 7, 16), true},
    {"Image2", QRect(56, 40, 13, 17), true},    {"Image3", QRect(54, 59, 17, 17), true},
    {"Label5", QRect(1, 85, 88, 13), true},     {"Image5", QRect(56, 120, 13, 17), true},
    {"Image6", QRect(56, 141, 13, 17), true},   {"Label6", QRect(1, 5, 184, 13), true},
    {"Button1", QRect(184, 80, 17, 25), false}, {"StatusBar1", QRect(0, 199, 201, 19), true},
};

INSTANTIATE_TEST_SUITE_P(Design, ControlPlaceTest, testing::ValuesIn(DesignedPlaces),
                         [](const auto& Info) { return std::string(Info.param.Name); });

TEST_F(MainWindowTest, ControlsArePaintedInCreationOrder) {
    std::vector<std::string> Expected;
    for (const ControlPlace& Row : DesignedPlaces) {
        Expected.emplace_back(Row.Name);
    }
    // Qt paints siblings in the order of its child list: later ones over earlier ones.
    std::vector<std::string> Painted;
    for (QObject* Child : Client()->children()) {
        if (Child->isWidgetType()) {
            Painted.push_back(Child->objectName().toStdString());
        }
    }
    EXPECT_EQ(Painted, Expected);
}

// --- what the window shows ---------------------------------------------------------------

struct ShownPixel {
    const char* Name;
    QPoint Point;
    QRgb Colour;
};

void PrintTo(const ShownPixel& Row, std::ostream* Out) {
    *Out << Row.Name;
}

class ShownPixelTest : public MainWindowTest, public testing::WithParamInterface<ShownPixel> {};

TEST_P(ShownPixelTest, HasItsColour) {
    const ShownPixel& Row = GetParam();
    EXPECT_EQ(Hex(Grab().pixel(Row.Point)), Hex(Row.Colour)) << At(Row.Point);
}

// Client-area coordinates: the upper table from y 1, the lower one from y 81.
INSTANTIATE_TEST_SUITE_P(
    Tables, ShownPixelTest,
    testing::Values(ShownPixel{"UpperHeadingLeftCell", {10, 1 + 27}, CellFill},
                    ShownPixel{"UpperDollarBuyingCellBesideItsField", {120, 1 + 45}, CellFill},
                    ShownPixel{"UpperEuroSellingCellBesideItsField", {190, 1 + 70}, CellFill},
                    ShownPixel{"UpperGutterBetweenLeftAndMiddleColumns", {72, 1 + 45}, Ground},
                    ShownPixel{"UpperGutterBetweenDollarAndEuroRows", {100, 1 + 57}, Ground},
                    ShownPixel{"UpperBottomGutter", {100, 1 + 77}, Ground},
                    ShownPixel{"UpperLeftEdge", {0, 1 + 40}, Ground},
                    ShownPixel{"UpperLastColumn", {200, 1 + 40}, White},
                    ShownPixel{"LowerHeadingLeftCell", {10, 81 + 27}, CellFill},
                    ShownPixel{"LowerGutterBetweenMiddleAndRightColumns", {133, 81 + 45}, Ground},
                    ShownPixel{"LowerLastColumn", {200, 81 + 60}, White},
                    // The marks: the up arrow's one white pixel (column 5, row 7) and the
                    // down arrow's (column 5, row 16), three rows up; the flat mark's bands.
                    ShownPixel{"UpArrowWhitePixel", {56 + 5, 40 + 7 - 3}, White},
                    ShownPixel{"UpArrowHeadBesideIt", {56 + 6, 40 + 7 - 3}, Blue},
                    ShownPixel{"UpArrowShaft", {56 + 6, 40 + 19 - 3}, Blue},
                    ShownPixel{"DownArrowWhitePixel", {54 + 2 + 5, 59 + 16 - 3}, White},
                    ShownPixel{"DownArrowHeadBesideIt", {54 + 2 + 6, 59 + 16 - 3}, Red},
                    ShownPixel{"MarketUpArrowWhitePixel", {56 + 5, 120 + 7 - 3}, White},
                    ShownPixel{"FlatMarkBlueBand", {56, 141 + 10 - 3}, Blue},
                    ShownPixel{"FlatMarkRedBand", {68, 141 + 13 - 3}, Red},
                    ShownPixel{"FlatMarkAboveTheBands", {60, 141 + 9 - 3}, White}),
    [](const auto& Info) { return std::string(Info.param.Name); });

TEST_F(MainWindowTest, TitleBandsRunFromDarkAtTheTopToLightAtTheBottom) {
    const QImage Shown = Grab();
    // Right of the titles, which end before x 185.
    constexpr int X = 190;
    for (const int Top : {CentralBankTableTop, MarketTableTop}) {
        const QColor First = Shown.pixelColor(X, Top + 1);
        const QColor Last = Shown.pixelColor(X, Top + 17);
        EXPECT_NEAR(First.red(), 207, 3) << Top;
        EXPECT_NEAR(First.green(), 215, 3) << Top;
        EXPECT_NEAR(Last.red(), 238, 3) << Top;
        EXPECT_NEAR(Last.green(), 240, 3) << Top;
        for (int Y = Top + 2; Y <= Top + 17; ++Y) {
            const QColor Above = Shown.pixelColor(X, Y - 1);
            const QColor Here = Shown.pixelColor(X, Y);
            EXPECT_GE(Here.red(), Above.red()) << "y " << Y;
            EXPECT_GE(Here.green(), Above.green()) << "y " << Y;
            EXPECT_GE(Here.blue(), Above.blue()) << "y " << Y;
        }
    }
}

// A mark's control against its picture: the picture at its offset, cut to the control, and
// the table showing through wherever the picture does not reach.
struct MarkPlace {
    const char* Name;
    const char* Picture;
    QRect Bounds;
    QPoint PictureOrigin;  // in the control
};

void PrintTo(const MarkPlace& Row, std::ostream* Out) {
    *Out << Row.Name;
}

class MarkTest : public MainWindowTest, public testing::WithParamInterface<MarkPlace> {};

TEST_P(MarkTest, ShowsTheMiddleOfItsPicture) {
    const MarkPlace& Row = GetParam();
    const QImage Picture = Stored(Row.Picture);
    const QImage Shown = Grab();
    int Mismatches = 0;
    for (int Y = 0; Y < Row.Bounds.height(); ++Y) {
        for (int X = 0; X < Row.Bounds.width(); ++X) {
            const QPoint InPicture = QPoint(X, Y) - Row.PictureOrigin;
            const QPoint InClient = Row.Bounds.topLeft() + QPoint(X, Y);
            const QRgb Expected =
                Picture.rect().contains(InPicture) ? Picture.pixel(InPicture) : TableAt(InClient);
            if (Shown.pixel(InClient) != Expected && Mismatches++ < 5) {
                ADD_FAILURE() << At(InClient) << " shows " << Hex(Shown.pixel(InClient))
                              << ", expected " << Hex(Expected);
            }
        }
    }
    // The rows just outside the control show the table, not the rest of the picture.
    for (const int Y : {Row.Bounds.top() - 1, Row.Bounds.bottom() + 1}) {
        const QPoint Point(Row.Bounds.left() + Row.PictureOrigin.x() + 6, Y);
        EXPECT_EQ(Hex(Shown.pixel(Point)), Hex(TableAt(Point))) << At(Point);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Marks, MarkTest,
    testing::Values(
        // 13 x 24 in 13 x 17: (17 - 24) / 2 = -3, rows 3 to 19 show.
        MarkPlace{"Image2UpArrow", "up", QRect(56, 40, 13, 17), QPoint(0, -3)},
        // In 17 x 17 the picture also starts (17 - 13) / 2 = 2 columns right.
        MarkPlace{"Image3DownArrow", "down", QRect(54, 59, 17, 17), QPoint(2, -3)},
        MarkPlace{"Image5UpArrow", "up", QRect(56, 120, 13, 17), QPoint(0, -3)},
        MarkPlace{"Image6FlatMark", "flat", QRect(56, 141, 13, 17), QPoint(0, -3)}),
    [](const auto& Info) { return std::string(Info.param.Name); });

TEST_F(MainWindowTest, ValueFieldsLieOverTheTablePicture) {
    const QImage Shown = Grab();
    for (TLabel* Field : {Form->Label1, Form->Label2, Form->Label3, Form->Label4}) {
        const QRect Bounds = Field->Widget()->geometry();
        int Ink = 0;
        for (int Y = Bounds.top(); Y <= Bounds.bottom(); ++Y) {
            for (int X = Bounds.left(); X <= Bounds.right(); ++X) {
                const QPoint Point(X, Y);
                const QRgb Under = TableAt(Point);
                // Transparent: the cell shows wherever the text does not cover it.
                if (Darker(Shown.pixel(Point), Under)) {
                    ++Ink;
                } else {
                    EXPECT_EQ(Hex(Shown.pixel(Point)), Hex(Under)) << Field->Name() << At(Point);
                }
            }
        }
        EXPECT_GT(Ink, 10) << Field->Name() << ": its \"0\" does not show";
    }
}

TEST_F(MainWindowTest, MarketPanelsValueCellsAreBlank) {
    const QImage Shown = Grab();
    const QRect Cells[] = {QRect(74, 38, 58, 18), QRect(134, 38, 64, 18), QRect(74, 58, 58, 18),
                           QRect(134, 58, 64, 18)};
    for (const QRect& Cell : Cells) {
        const QRect InClient = Cell.translated(0, MarketTableTop);
        for (int Y = InClient.top(); Y <= InClient.bottom(); ++Y) {
            for (int X = InClient.left(); X <= InClient.right(); ++X) {
                ASSERT_EQ(Hex(Shown.pixel(X, Y)), Hex(CellFill)) << At(QPoint(X, Y));
            }
        }
    }
}

TEST_F(MainWindowTest, LongCaptionGrowsRightAndOnlyTheWindowsEdgeCutsIt) {
    Form->Label2->SetCaption("88888888888888");
    const QRect Bounds = Form->Label2->Widget()->geometry();
    const QFontMetrics Metrics(Form->Label2->Widget()->font());
    EXPECT_EQ(Bounds.left(), 148);
    EXPECT_EQ(Bounds.width(), Metrics.horizontalAdvance(QStringLiteral("88888888888888")));
    EXPECT_GT(Bounds.right(), Client()->width());
    // Its text runs on over the cell's edge and the gutter, up to the window's last column.
    const QImage Shown = Grab();
    int InkPastTheCell = 0;
    for (int Y = Bounds.top(); Y <= Bounds.bottom(); ++Y) {
        for (int X = 198; X <= 200; ++X) {
            InkPastTheCell += Darker(Shown.pixel(X, Y), TableAt(QPoint(X, Y))) ? 1 : 0;
        }
    }
    EXPECT_GT(InkPastTheCell, 0);
}

TEST_F(MainWindowTest, EmptyCaptionLeavesItsCellBlank) {
    Form->Label3->SetCaption("");
    const QImage Shown = Grab();
    const QRect Cell = QRect(74, 58, 58, 18).translated(0, CentralBankTableTop);
    for (int Y = Cell.top(); Y <= Cell.bottom(); ++Y) {
        for (int X = Cell.left(); X <= Cell.right(); ++X) {
            ASSERT_EQ(Hex(Shown.pixel(X, Y)), Hex(CellFill)) << At(QPoint(X, Y));
        }
    }
}

}  // namespace
