// The main window's layout on Qt's offscreen platform: the frame, the fonts, the place and
// size of every control, and what a grab of the window shows where the pictures, marks and
// value fields lie. CTest runs it at 96 dpi, where the window is not scaled, and at 120, 144 and
// 192 dpi (QT_FONT_DPI, with Qt's own scaling off as the program has it), where the window
// font's line height n gives the scale n / 13 that everything in the window follows.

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
#include <utility>
#include <vector>

#include "Unit1.h"
#include "components/Application.h"
#include "components/internal/Pictures.h"
#include "components/internal/Widgets.h"
#include "core/MulDiv.h"

namespace {

constexpr QRgb Ground = qRgb(239, 239, 247);
constexpr QRgb White = qRgb(255, 255, 255);
constexpr QRgb CellFill = qRgb(255, 255, 247);
constexpr QRgb Blue = qRgb(0, 0, 255);
constexpr QRgb Red = qRgb(255, 0, 0);

// The two tables' pictures, by their tops in the client area, at the design's resolution.
constexpr int CentralBankTableTop = 1;
constexpr int MarketTableTop = 81;

// What the window is at one resolution: its fonts, its line height (the scale is that / 13),
// and the sizes that follow from text measured in the scaled fonts.
struct Resolution {
    int PixelsPerInch;
    int WindowFontPixels;
    int TextHeight;
    QSize Client;
    int ValueFontPixels;
    QSize ValueField;  // "0" in the value font
    int TitleFontPixels;
};

// The table of resolutions CTest runs this test at, one run each.
const Resolution Resolutions[] = {
    // The design: no scaling at all.
    {96, 11, 13, QSize(201, 218), 13, QSize(7, 16), 12},
    // 11 x 120 / 96 = 13.75: 14 pixels, 16-pixel lines, scale 16 / 13.
    {120, 14, 16, QSize(247, 268), 16, QSize(9, 20), 15},
    // 16.5: 17 pixels, 20-pixel lines, scale 20 / 13.
    {144, 17, 20, QSize(309, 335), 20, QSize(11, 25), 18},
    // 22 pixels, 25-pixel lines, scale 25 / 13.
    {192, 22, 25, QSize(387, 419), 25, QSize(14, 31), 23},
};

const Resolution* ThisResolution() {
    for (const Resolution& Row : Resolutions) {
        if (Row.PixelsPerInch == TForm::ScreenPixelsPerInch()) {
            return &Row;
        }
    }
    return nullptr;
}

// A length of the design at this resolution's scale, rounded as the window rounds it.
int S(int Length) {
    return MulDiv(Length, ThisResolution()->TextHeight, 13);
}

// A control's box of the design (left, top, width, height) at this scale.
QRect ScaledBox(const QRect& Box) {
    return QRect(S(Box.left()), S(Box.top()), S(Box.width()), S(Box.height()));
}

// Pixels of a picture of the design (first to last, inclusive) at this scale: from the
// scaled left edge of the first pixel to the scaled right edge of the last.
QRect ScaledPixels(const QRect& Pixels) {
    return QRect(QPoint(S(Pixels.left()), S(Pixels.top())),
                 QPoint(S(Pixels.right() + 1) - 1, S(Pixels.bottom() + 1) - 1));
}

// The middle of the block that one pixel of the design becomes.
QPoint ScaledPixel(QPoint Pixel) {
    return ScaledPixels(QRect(Pixel, QSize(1, 1))).center();
}

// The table's cells, title band and gutter, as pixels of its picture at the design's size.
constexpr int CellColumns[][2] = {{2, 71}, {74, 131}, {134, 197}};
constexpr int CellRows[][2] = {{20, 35}, {38, 55}, {58, 75}};
const QRect TitleBand(QPoint(2, 1), QPoint(197, 17));

QRect Cell(int Column, int Row) {
    return QRect(QPoint(CellColumns[Column][0], CellRows[Row][0]),
                 QPoint(CellColumns[Column][1], CellRows[Row][1]));
}

// Where pixels of the design's table picture show in the client area. The picture's rows
// are rounded where they land in the central bank's table, one pixel down, so that they
// meet the value fields and marks placed there at their own scaled coordinates; the market
// table shows the same picture further down.
QRect InTable(int TableTop, const QRect& Pixels) {
    const QRect InUpperTable = ScaledPixels(Pixels.translated(0, CentralBankTableTop));
    return InUpperTable.translated(0, S(TableTop) - S(CentralBankTableTop));
}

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

// A window picture as the component layer draws it for this resolution's scale.
QImage StoredAtScale(const char* Name) {
    return StoredPicture(Name, ThisResolution()->TextHeight, 13)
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
        Resolution = ThisResolution();
        ASSERT_NE(Resolution, nullptr) << "no row for " << TForm::ScreenPixelsPerInch()
                                       << " dpi: run with QT_FONT_DPI of a row";
        Form = new TForm1(Application);
        Form->Show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(WidgetOf(*Form)));
    }

    void TearDown() override { delete Form; }

    QWidget* Window() const { return WidgetOf(*Form); }
    QWidget* Client() const { return ClientWidgetOf(*Form); }

    // The client area as it shows on the screen, with the window's own background.
    QImage Grab() const {
        const QImage Whole = Window()->grab().toImage().convertToFormat(QImage::Format_RGB32);
        const QPoint Origin = Client()->mapTo(Window(), QPoint(0, 0));
        return Whole.copy(QRect(Origin, Client()->size()));
    }

    // What the table pictures show at a point of the client area, without the controls
    // painted over them.
    QRgb TableAt(QPoint Point) const {
        const QImage Table = StoredAtScale("table");
        for (const int Top : {S(MarketTableTop), S(CentralBankTableTop)}) {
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

    // The ink of a control painted over the tables: where the grab differs from one taken
    // with the control hidden.
    QRect InkOf(TControl* Control) const {
        const QImage With = Grab();
        Control->SetVisible(false);
        const QImage Without = Grab();
        Control->SetVisible(true);
        QRect Ink;
        for (int Y = 0; Y < With.height(); ++Y) {
            for (int X = 0; X < With.width(); ++X) {
                if (With.pixel(X, Y) != Without.pixel(X, Y)) {
                    Ink |= QRect(X, Y, 1, 1);
                }
            }
        }
        return Ink;
    }

    const struct Resolution* Resolution = nullptr;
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
    EXPECT_EQ(Client()->size(), Resolution->Client);
    EXPECT_TRUE(Window()->findChildren<QScrollBar*>().isEmpty());
}

TEST_F(MainWindowTest, FrameStandsAtItsDesignedPlace) {
    // At every resolution: the window's place does not scale. The offscreen platform has no frame:
    // the window's corner is the frame's corner.
    EXPECT_EQ(Window()->frameGeometry().topLeft(), QPoint(814, 149));
    EXPECT_EQ(Form->Left(), 814);
    EXPECT_EQ(Form->Top(), 149);
}

TEST_F(MainWindowTest, BackgroundIsTheButtonFaceColour) {
    EXPECT_EQ(Window()->backgroundRole(), QPalette::Button);
    const QImage Shown = Grab();
    // Above the upper table, between the tables, and below the lower one.
    for (const QPoint Point :
         {QPoint(100, 0), QPoint(S(100), S(MarketTableTop) - 1), QPoint(S(100), S(170))}) {
        EXPECT_EQ(Hex(Shown.pixel(Point)), Hex(ButtonFace())) << At(Point);
    }
}

TEST_F(MainWindowTest, WindowAndApplicationShowMainIconAtTheDesktopsSizes) {
    const QIcon Icon = QApplication::windowIcon();
    // Up to 48 px: larger ones come from the installed icon theme.
    const QList<QSize> Sizes = Icon.availableSizes();
    for (const int Size : {16, 22, 24, 32, 48}) {
        EXPECT_TRUE(Sizes.contains(QSize(Size, Size))) << Size;
    }
    EXPECT_EQ(Sizes.size(), 5);
    EXPECT_EQ(Icon.pixmap(32).toImage().convertToFormat(QImage::Format_RGB32), Stored("mainicon"));
    EXPECT_EQ(Window()->windowIcon().cacheKey(), Icon.cacheKey());
}

// --- fonts -------------------------------------------------------------------------------

TEST_F(MainWindowTest, WindowFontFollowsTheResolutionAndSetsTheScale) {
    EXPECT_EQ(Form->Font(), (TFont{"MS Sans Serif", Resolution->WindowFontPixels, false}));
    // 13 at 96 dpi, where the window does not scale.
    EXPECT_EQ(Form->TextHeight(), Resolution->TextHeight);
}

TEST_F(MainWindowTest, ValueFieldsUseTheTahomaLookAlikeWithItsFullLineHeight) {
    for (TLabel* Field : {Form->Label1, Form->Label2, Form->Label3, Form->Label4}) {
        const QFontInfo Face(WidgetOf(*Field)->font());
        EXPECT_EQ(Face.family(), QStringLiteral("Tahoma")) << Field->Name();
        EXPECT_EQ(Face.pixelSize(), Resolution->ValueFontPixels) << Field->Name();
        // "0" measures 7 wide and 16 high at 96 dpi: the face's advance, and the line its
        // usWinAscent and usWinDescent give, which the fields are sized to.
        EXPECT_EQ(Field->Width(), Resolution->ValueField.width()) << Field->Name();
        EXPECT_EQ(Field->Height(), Resolution->ValueField.height()) << Field->Name();
    }
}

TEST_F(MainWindowTest, TitlesAreBoldAndFitTheirFixedBands) {
    for (TLabel* Title : {Form->Label5, Form->Label6}) {
        const QFont Font = WidgetOf(*Title)->font();
        const QFontInfo Face(Font);
        EXPECT_EQ(Face.family(), QStringLiteral("DejaVu Sans Condensed")) << Title->Name();
        EXPECT_TRUE(Face.bold()) << Title->Name();
        EXPECT_EQ(Face.pixelSize(), Resolution->TitleFontPixels) << Title->Name();
        const QString Text = WidgetOf(*Title)->accessibleName();
        EXPECT_LE(QFontMetrics(Font).horizontalAdvance(Text), Title->Width()) << Title->Name();
    }
    EXPECT_EQ(WidgetOf(*Form->Label5)->accessibleName(), QString::fromUtf8("Piyasa Kurları"));
    EXPECT_EQ(WidgetOf(*Form->Label6)->accessibleName(),
              QString::fromUtf8("Merkez Bankası  Kurları"));
    EXPECT_EQ(Form->Label5->Caption(), "Piyasa Kurlar\xFD");
}

// --- every control's place ---------------------------------------------------------------

// Where a control sizes itself: to nothing (its box scales), to its text (only its place
// scales), or along the client area's bottom edge (its height scales).
enum class Sizing { Box, Text, Bottom };

struct ControlPlace {
    const char* Name;
    QRect Bounds;  // at the design's resolution
    bool Visible;
    Sizing Sized = Sizing::Box;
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
    QRect Expected = ScaledBox(Row.Bounds);
    if (Row.Sized == Sizing::Text) {
        Expected.setSize(Resolution->ValueField);
    }
    if (Row.Sized == Sizing::Bottom) {
        Expected = QRect(0, Resolution->Client.height() - S(Row.Bounds.height()),
                         Resolution->Client.width(), S(Row.Bounds.height()));
    }
    EXPECT_EQ(Widget->geometry(), Expected);
    EXPECT_EQ(Widget->isVisibleTo(Window()), Row.Visible);
}

// In creation order, which is the painting order. The table pictures size their controls
// to themselves, and are drawn at the scale, so their boxes scale like the rest.
const ControlPlace DesignedPlaces[] = {
    {"Image4", QRect(0, 81, 201, 79), true},
    {"Image1", QRect(0, 1, 201, 79), true},
    {"Label1", QRect(84, 39, 7, 16), true, Sizing::Text},
    {"Label2", QRect(148, 39, 7, 16), true, Sizing::Text},
    {"Label3", QRect(84, 59, 7, 16), true, Sizing::Text},
    {"Label4", QRect(148, 59, 7, 16), true, Sizing::Text},
    {"Image2", QRect(56, 40, 13, 17), true},
    {"Image3", QRect(54, 59, 17, 17), true},
    {"Label5", QRect(1, 85, 88, 13), true},
    {"Image5", QRect(56, 120, 13, 17), true},
    {"Image6", QRect(56, 141, 13, 17), true},
    {"Label6", QRect(1, 5, 184, 13), true},
    {"Button1", QRect(184, 80, 17, 25), false},
    {"StatusBar1", QRect(0, 199, 201, 19), true, Sizing::Bottom},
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

// --- what lies where ---------------------------------------------------------------------

TEST_F(MainWindowTest, ValueFieldsLieInsideTheirCells) {
    const struct {
        TLabel* Field;
        int Column;
        int Row;
    } Fields[] = {
        {Form->Label1, 1, 1}, {Form->Label2, 2, 1}, {Form->Label3, 1, 2}, {Form->Label4, 2, 2}};
    for (const auto& Each : Fields) {
        const QRect CellArea = InTable(CentralBankTableTop, Cell(Each.Column, Each.Row));
        EXPECT_TRUE(CellArea.contains(WidgetOf(*Each.Field)->geometry()))
            << Each.Field->Name() << " at "
            << testing::PrintToString(WidgetOf(*Each.Field)->geometry()) << ", its cell "
            << testing::PrintToString(CellArea);
    }
}

bool MarkColoured(QRgb Pixel) {
    return Pixel == Blue || Pixel == Red;
}

TEST_F(MainWindowTest, MarksLieInsideTheirRowsAndLeftCells) {
    const struct {
        const char* Name;
        int TableTop;
        int Row;
    } Marks[] = {{"Image2", CentralBankTableTop, 1},
                 {"Image3", CentralBankTableTop, 2},
                 {"Image5", MarketTableTop, 1},
                 {"Image6", MarketTableTop, 2}};
    const QImage Shown = Grab();
    for (const auto& Mark : Marks) {
        const QRect Box = Control(Mark.Name)->geometry();
        const QRect CellArea = InTable(Mark.TableTop, Cell(0, Mark.Row));
        // The control stands in the left cell, its middle in the row (its white edge rows may
        // reach into the gutter below, as the flat mark's does by design).
        EXPECT_GE(Box.left(), CellArea.left()) << Mark.Name;
        EXPECT_LE(Box.right(), CellArea.right()) << Mark.Name;
        EXPECT_TRUE(CellArea.contains(Box.center())) << Mark.Name;
        // What it shows in its colours lies wholly inside the cell.
        QRect Ink;
        for (int Y = Box.top(); Y <= Box.bottom(); ++Y) {
            for (int X = Box.left(); X <= Box.right(); ++X) {
                if (MarkColoured(Shown.pixel(X, Y))) {
                    Ink |= QRect(X, Y, 1, 1);
                }
            }
        }
        ASSERT_FALSE(Ink.isEmpty()) << Mark.Name << " shows nothing";
        EXPECT_TRUE(CellArea.contains(Ink)) << Mark.Name << " ink " << testing::PrintToString(Ink)
                                            << ", its cell " << testing::PrintToString(CellArea);
    }
}

TEST_F(MainWindowTest, TitlesLieInsideTheirBands) {
    const struct {
        TLabel* Title;
        int TableTop;
    } Titles[] = {{Form->Label6, CentralBankTableTop}, {Form->Label5, MarketTableTop}};
    for (const auto& Each : Titles) {
        // Each title's box starts at x 1, one pixel left of the band, so its first column of
        // ink may lie on the ground there: the band is taken from the box's left edge on.
        QRect Band = InTable(Each.TableTop, TitleBand);
        Band.setLeft(Each.Title->Left());
        const QRect Ink = InkOf(Each.Title);
        ASSERT_FALSE(Ink.isEmpty()) << Each.Title->Name() << " shows nothing";
        EXPECT_TRUE(Band.contains(Ink))
            << Each.Title->Name() << " ink " << testing::PrintToString(Ink) << ", its band "
            << testing::PrintToString(Band);
    }
}

// --- what the window shows ---------------------------------------------------------------

// A pixel of a picture of the design, and the colour the window shows where it lands.
struct ShownPixel {
    std::string Name;
    QPoint ControlOrigin;  // the picture's control in the client area, at the design's size
    QPoint PictureOrigin;  // the picture's top-left corner in its control, likewise
    QPoint Pixel;          // in the picture, at the design's size
    QRgb Colour;
    bool IsTable = false;  // a pixel of a table picture, ControlOrigin its table's top
};

void PrintTo(const ShownPixel& Row, std::ostream* Out) {
    *Out << Row.Name;
}

class ShownPixelTest : public MainWindowTest, public testing::WithParamInterface<ShownPixel> {};

TEST_P(ShownPixelTest, HasItsColour) {
    const ShownPixel& Row = GetParam();
    // The control's place and the picture's offset in it scale; the pixel becomes a block.
    const QPoint Point =
        Row.IsTable ? InTable(Row.ControlOrigin.y(), QRect(Row.Pixel, QSize(1, 1))).center()
                    : QPoint(S(Row.ControlOrigin.x()), S(Row.ControlOrigin.y())) +
                          QPoint(S(Row.PictureOrigin.x()), S(Row.PictureOrigin.y())) +
                          ScaledPixel(Row.Pixel);
    EXPECT_EQ(Hex(Grab().pixel(Point)), Hex(Row.Colour)) << At(Point);
}

ShownPixel TablePixel(const std::string& Name, int TableTop, QPoint Pixel, QRgb Colour) {
    return {Name, QPoint(0, TableTop), QPoint(0, 0), Pixel, Colour, true};
}

// Every cell of both tables shows the cell colour at its middle, or, where lettering fills
// the middle, at the middle of its first row.
std::vector<ShownPixel> CellPixels() {
    const char* const Columns[] = {"Left", "Buying", "Selling"};
    const char* const Rows[] = {"Heading", "Dollar", "Euro"};
    std::vector<ShownPixel> Result;
    for (const auto& [Table, Top] :
         {std::pair{"Upper", CentralBankTableTop}, std::pair{"Lower", MarketTableTop}}) {
        for (int Row = 0; Row < 3; ++Row) {
            for (int Column = 0; Column < 3; ++Column) {
                const QRect Area = Cell(Column, Row);
                const bool Lettered = (Row == 0) != (Column == 0);
                const QPoint Pixel(Area.center().x(), Lettered ? Area.top() : Area.center().y());
                Result.push_back(
                    TablePixel(std::string(Table) + Rows[Row] + Columns[Column] + "Cell", Top,
                               Pixel, CellFill));
            }
        }
    }
    return Result;
}

INSTANTIATE_TEST_SUITE_P(Cells, ShownPixelTest, testing::ValuesIn(CellPixels()),
                         [](const auto& Info) { return Info.param.Name; });

INSTANTIATE_TEST_SUITE_P(
    GuttersAndEdges, ShownPixelTest,
    testing::Values(TablePixel("UpperGutterBetweenLeftAndMiddleColumns", 1, {72, 45}, Ground),
                    TablePixel("UpperGutterBetweenDollarAndEuroRows", 1, {100, 57}, Ground),
                    TablePixel("UpperBottomGutter", 1, {100, 77}, Ground),
                    TablePixel("UpperLeftEdge", 1, {0, 40}, Ground),
                    TablePixel("UpperLastColumn", 1, {200, 40}, White),
                    TablePixel("LowerGutterBetweenMiddleAndRightColumns", 81, {133, 45}, Ground),
                    TablePixel("LowerLastColumn", 81, {200, 60}, White)),
    [](const auto& Info) { return Info.param.Name; });

// The marks' pictures start three rows above their controls, the down arrow's also two
// columns right of its wider control; at other scales both offsets scale.
INSTANTIATE_TEST_SUITE_P(
    Marks, ShownPixelTest,
    testing::Values(
        // The up arrow's one white pixel (column 5, row 7) and the down arrow's (column 5,
        // row 16); the flat mark's bands.
        ShownPixel{"UpArrowWhitePixel", {56, 40}, {0, -3}, {5, 7}, White},
        ShownPixel{"UpArrowHeadBesideIt", {56, 40}, {0, -3}, {6, 7}, Blue},
        ShownPixel{"UpArrowHeadTip", {56, 40}, {0, -3}, {6, 3}, Blue},
        ShownPixel{"UpArrowBesideTheTip", {56, 40}, {0, -3}, {4, 3}, White},
        ShownPixel{"UpArrowShaft", {56, 40}, {0, -3}, {6, 19}, Blue},
        ShownPixel{"UpArrowBesideTheShaft", {56, 40}, {0, -3}, {4, 19}, White},
        ShownPixel{"DownArrowWhitePixel", {54, 59}, {2, -3}, {5, 16}, White},
        ShownPixel{"DownArrowHeadBesideIt", {54, 59}, {2, -3}, {6, 16}, Red},
        ShownPixel{"DownArrowShaft", {54, 59}, {2, -3}, {7, 4}, Red},
        ShownPixel{"MarketUpArrowWhitePixel", {56, 120}, {0, -3}, {5, 7}, White},
        ShownPixel{"FlatMarkBlueBand", {56, 141}, {0, -3}, {0, 10}, Blue},
        ShownPixel{"FlatMarkRedBand", {56, 141}, {0, -3}, {12, 13}, Red},
        ShownPixel{"FlatMarkAboveTheBands", {56, 141}, {0, -3}, {4, 9}, White},
        ShownPixel{"FlatMarkBelowTheBands", {56, 141}, {0, -3}, {4, 14}, White}),
    [](const auto& Info) { return Info.param.Name; });

TEST_F(MainWindowTest, TitleBandsRunFromDarkAtTheTopToLightAtTheBottom) {
    const QImage Shown = Grab();
    for (const int Top : {CentralBankTableTop, MarketTableTop}) {
        const QRect Band = InTable(Top, TitleBand);
        // Right of the titles, which end before x 185 at the design's size.
        const int X = ScaledPixel(QPoint(190, 0)).x();
        const QColor First = Shown.pixelColor(X, Band.top());
        const QColor Last = Shown.pixelColor(X, Band.bottom());
        EXPECT_NEAR(First.red(), 207, 3) << Top;
        EXPECT_NEAR(First.green(), 215, 3) << Top;
        EXPECT_NEAR(Last.red(), 238, 3) << Top;
        EXPECT_NEAR(Last.green(), 240, 3) << Top;
        for (int Y = Band.top() + 1; Y <= Band.bottom(); ++Y) {
            const QColor Above = Shown.pixelColor(X, Y - 1);
            const QColor Here = Shown.pixelColor(X, Y);
            EXPECT_GE(Here.red(), Above.red()) << "y " << Y;
            EXPECT_GE(Here.green(), Above.green()) << "y " << Y;
            EXPECT_GE(Here.blue(), Above.blue()) << "y " << Y;
        }
        // Above and below the band: the picture's ground and the heading row's gutter.
        EXPECT_EQ(Hex(Shown.pixel(X, Band.top() - 1)), Hex(Ground)) << Top;
        EXPECT_EQ(Hex(Shown.pixel(X, Band.bottom() + 1)), Hex(Ground)) << Top;
    }
}

// A mark's control against its picture: the picture at its offset, cut to the control, and
// the table showing through wherever the picture does not reach.
struct MarkPlace {
    const char* Name;
    const char* Picture;
    QRect Bounds;          // at the design's size
    QPoint PictureOrigin;  // in the control, likewise
};

void PrintTo(const MarkPlace& Row, std::ostream* Out) {
    *Out << Row.Name;
}

class MarkTest : public MainWindowTest, public testing::WithParamInterface<MarkPlace> {};

TEST_P(MarkTest, ShowsTheMiddleOfItsPicture) {
    const MarkPlace& Row = GetParam();
    // The picture drawn for this scale, at the scaled offset.
    const QImage Picture = StoredAtScale(Row.Picture);
    ASSERT_EQ(Picture.size(), QSize(S(13), S(24)));
    const QRect Bounds = ScaledBox(Row.Bounds);
    const QPoint Origin(S(Row.PictureOrigin.x()), S(Row.PictureOrigin.y()));
    const QImage Shown = Grab();
    int Mismatches = 0;
    for (int Y = 0; Y < Bounds.height(); ++Y) {
        for (int X = 0; X < Bounds.width(); ++X) {
            const QPoint InPicture = QPoint(X, Y) - Origin;
            const QPoint InClient = Bounds.topLeft() + QPoint(X, Y);
            const QRgb Expected =
                Picture.rect().contains(InPicture) ? Picture.pixel(InPicture) : TableAt(InClient);
            if (Shown.pixel(InClient) != Expected && Mismatches++ < 5) {
                ADD_FAILURE() << At(InClient) << " shows " << Hex(Shown.pixel(InClient))
                              << ", expected " << Hex(Expected);
            }
        }
    }
    // The rows just outside the control show the table, not the rest of the picture.
    for (const int Y : {Bounds.top() - 1, Bounds.bottom() + 1}) {
        const QPoint Point(Bounds.left() + Origin.x() + S(6), Y);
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

TEST_F(MainWindowTest, TablePicturesFillTheClientWidth) {
    for (TImage* Table : {Form->Image1, Form->Image4}) {
        EXPECT_EQ(WidgetOf(*Table)->width(), Client()->width()) << Table->Name();
        EXPECT_EQ(Table->PictureWidth(), Client()->width()) << Table->Name();
        EXPECT_EQ(Table->PictureHeight(), S(79)) << Table->Name();
    }
    // The headings as drawn for this scale, pixel for pixel: lettering set at the scaled
    // size, not a stretched copy of the small picture.
    const QImage Table = StoredAtScale("table");
    const QRect Headings = InTable(0, QRect(QPoint(74, 20), QPoint(197, 35)));
    EXPECT_EQ(Grab().copy(Headings.translated(0, S(MarketTableTop))), Table.copy(Headings));
}

TEST_F(MainWindowTest, ValueFieldsLieOverTheTablePicture) {
    const QImage Shown = Grab();
    for (TLabel* Field : {Form->Label1, Form->Label2, Form->Label3, Form->Label4}) {
        const QRect Bounds = WidgetOf(*Field)->geometry();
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

void ExpectBlank(const QImage& Shown, const QRect& Area) {
    for (int Y = Area.top(); Y <= Area.bottom(); ++Y) {
        for (int X = Area.left(); X <= Area.right(); ++X) {
            ASSERT_EQ(Hex(Shown.pixel(X, Y)), Hex(CellFill)) << At(QPoint(X, Y));
        }
    }
}

TEST_F(MainWindowTest, MarketPanelsValueCellsAreBlank) {
    const QImage Shown = Grab();
    for (const auto& [Column, Row] : {std::pair{1, 1}, {2, 1}, {1, 2}, {2, 2}}) {
        ExpectBlank(Shown, InTable(MarketTableTop, Cell(Column, Row)));
    }
}

TEST_F(MainWindowTest, LongCaptionGrowsRightAndOnlyTheWindowsEdgeCutsIt) {
    Form->Label2->SetCaption("88888888888888");
    const QRect Bounds = WidgetOf(*Form->Label2)->geometry();
    const QFontMetrics Metrics(WidgetOf(*Form->Label2)->font());
    EXPECT_EQ(Bounds.left(), S(148));
    EXPECT_EQ(Bounds.width(), Metrics.horizontalAdvance(QStringLiteral("88888888888888")));
    EXPECT_GT(Bounds.right(), Client()->width());
    // Its text runs on over the cell's edge and the gutter, up to the window's last column.
    const QImage Shown = Grab();
    int InkPastTheCell = 0;
    for (int Y = Bounds.top(); Y <= Bounds.bottom(); ++Y) {
        for (int X = S(198); X < Client()->width(); ++X) {
            InkPastTheCell += Darker(Shown.pixel(X, Y), TableAt(QPoint(X, Y))) ? 1 : 0;
        }
    }
    EXPECT_GT(InkPastTheCell, 0);
}

TEST_F(MainWindowTest, EmptyCaptionLeavesItsCellBlank) {
    Form->Label3->SetCaption("");
    ExpectBlank(Grab(), InTable(CentralBankTableTop, Cell(1, 2)));
}

}  // namespace
