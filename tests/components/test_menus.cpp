// Menus on Qt's offscreen platform: items and their order, separators, choosing an item,
// a form's right-click menu and its menu bar.

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QScreen>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "components/Application.h"
#include "components/Form.h"
#include "components/Label.h"
#include "components/Menu.h"
#include "components/internal/MenuPlacement.h"
#include "components/internal/Widgets.h"
#include "core/Exception.h"
#include "support/ReportWatcher.h"

namespace {

// Expected texts are written here as UTF-8, while the captions given to items are single bytes, so
// a comparison of the two shows the decoding: byte FD must come out as "ı".
QString Q(const char* Utf8) {
    return QString::fromUtf8(Utf8);
}

class MenuTest : public testing::Test {
protected:
    // Later checks rest on this size: (200, 217) is the client area's last pixel, and a window
    // without a menu bar is 218 high.
    void SetUp() override {
        Form.SetClientWidth(201);
        Form.SetClientHeight(218);
    }
    // Runs even when a failed ASSERT left a test before its own close(), so no menu stays open
    // into the next test. The form is a fixture member and is destroyed only after this.
    void TearDown() override { QApplication::closeAllWindows(); }

    // The item is created with the form as its owner, not the menu. The name has to be set because
    // ActionOf finds the item's action by it, so names must differ within one test.
    TMenuItem* AddItem(TMenu* Menu, const char* Name, std::string Caption) {
        auto* Item = new TMenuItem(&Form);
        Item->SetName(Name);
        Item->SetCaption(std::move(Caption));
        Menu->Add(Item);
        return Item;
    }
    // Searches all descendants of the form's widget by object name and gives null when none
    // matches. It reads the name from Item, so it can't be called with an item already deleted.
    QAction* ActionOf(const TMenuItem* Item) const {
        return WidgetOf(Form)->findChild<QAction*>(QString::fromStdString(Item->Name()));
    }
    void ShowAndWait() {
        Form.Show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(WidgetOf(Form)));
    }

    TForm Form{nullptr};
};

// --- Items -------------------------------------------------------------------------------

TEST_F(MenuTest, ItemsShowInTheOrderAddedWithTheirCaptionsDecoded) {
    auto* Menu = new TPopupMenu(&Form);
    Menu->SetName("PopupMenu1");
    TMenuItem* First = AddItem(Menu, "Yardm1", "Yard\xFDm");
    TMenuItem* Line = AddItem(Menu, "N1", "-");
    TMenuItem* Last = AddItem(Menu, "k1", "\xC7\xFDk\xFD\xFE");
    ASSERT_EQ(Menu->Count(), 3);
    EXPECT_EQ(Menu->Items(0), First);
    EXPECT_EQ(Menu->Items(2), Last);
    EXPECT_EQ(Last->Menu(), Menu);

    // The QMenu is looked up by the name set above, which shows that the component's name reaches
    // the Qt object.
    auto* Shown = WidgetOf(Form)->findChild<QMenu*>(QStringLiteral("PopupMenu1"));
    ASSERT_NE(Shown, nullptr);
    const QList<QAction*> Actions = Shown->actions();
    ASSERT_EQ(Actions.size(), 3);
    EXPECT_EQ(Actions[0], ActionOf(First));
    EXPECT_EQ(Actions[0]->text(), Q("Yardım"));
    EXPECT_FALSE(Actions[0]->isSeparator());
    // "-" is a separator line and shows no text of its own.
    EXPECT_TRUE(Line->IsLine());
    EXPECT_EQ(Line->Caption(), "-");
    EXPECT_TRUE(Actions[1]->isSeparator());
    EXPECT_EQ(Actions[1]->text(), QString());
    EXPECT_EQ(Actions[2]->text(), Q("Çıkış"));
}

TEST_F(MenuTest, ItemAddedToAnotherMenuLeavesTheFirst) {
    auto* One = new TPopupMenu(&Form);
    auto* Other = new TPopupMenu(&Form);
    TMenuItem* Item = AddItem(One, "Yenile1", "Yenile");
    // Nothing removes the item from One first: Add has to do it. Both the component's count and
    // the Qt widget's actions are checked, since either list could keep the item.
    Other->Add(Item);
    EXPECT_EQ(One->Count(), 0);
    EXPECT_TRUE(WidgetOf(*One)->actions().isEmpty());
    EXPECT_EQ(Other->Count(), 1);
    EXPECT_EQ(Item->Menu(), Other);
}

TEST_F(MenuTest, ItemFreedLeavesItsMenuAndMenuFreedLeavesItsItems) {
    auto* Menu = new TPopupMenu(&Form);
    TMenuItem* Kept = AddItem(Menu, "Yenile1", "Yenile");
    TMenuItem* Freed = AddItem(Menu, "k1", "Kapat");
    // A QPointer turns null when its object is destroyed, so it can be tested after the delete,
    // where a plain pointer would dangle. It has to be taken while the item still exists.
    QPointer<QAction> FreedAction = ActionOf(Freed);
    delete Freed;
    EXPECT_FALSE(FreedAction);
    ASSERT_EQ(Menu->Count(), 1);
    EXPECT_EQ(WidgetOf(*Menu)->actions().size(), 1);
    // The remaining item must forget the menu, or Menu() would return a dangling pointer. Its
    // action has to survive too, still found below the form's widget.
    delete Menu;
    EXPECT_EQ(Kept->Menu(), nullptr);
    EXPECT_NE(ActionOf(Kept), nullptr);
}

TEST_F(MenuTest, ChoosingAnItemRunsItsHandlerThroughTheDispatchPoint) {
    auto* Menu = new TPopupMenu(&Form);
    TMenuItem* Item = AddItem(Menu, "Yenile1", "Yenile");
    TObject* Sender = nullptr;
    // The sender is recorded before the throw. The exception must not escape trigger(), or the
    // checks below would not be reached; it has to arrive as one report, with a full stop added to
    // its text.
    Item->OnClick = [&](TObject* From) {
        Sender = From;
        throw Exception("Yenilenemedi");
    };
    ReportWatcher Watcher;
    ActionOf(Item)->trigger();
    EXPECT_EQ(Sender, Item);
    ASSERT_EQ(Watcher.Seen().size(), 1u);
    EXPECT_EQ(Watcher.Seen()[0].Text, Q("Yenilenemedi."));
}

TEST_F(MenuTest, ItemWithoutHandlerDoesNothing) {
    auto* Menu = new TPopupMenu(&Form);
    TMenuItem* Item = AddItem(Menu, "N2", std::string(27, ' '));
    ReportWatcher Watcher;
    ActionOf(Item)->trigger();
    // Gives a report that was only queued the chance to arrive, so that the empty list below means
    // something.
    QApplication::processEvents();
    EXPECT_TRUE(Watcher.Seen().empty());
}

// --- Where a pop-up menu opens ----------------------------------------------------------

struct PlacementCase {
    std::string Name;
    // Cursor, Screen and Expected share one coordinate system across all screens; Expected is the
    // menu's top left corner.
    QPoint Cursor;
    QSize Size;
    QRect Screen;
    QPoint Expected;
};

// GoogleTest finds this overload through the argument's type and prints the row's name in messages
// instead of its raw bytes.
void PrintTo(const PlacementCase& Case, std::ostream* Out) {
    *Out << Case.Name;
}

class PlacementTest : public testing::TestWithParam<PlacementCase> {};

// Each axis is decided on its own. With width 120 on a 1024 wide screen, x 904 ends at exactly
// 1024 and stays; x 905 would end at 1025, so the menu flips to 905 - 120 = 785.
TEST_P(PlacementTest, OneCornerAtTheCursorFlippedWhereItWouldNotFit) {
    EXPECT_EQ(PopupMenuPosition(GetParam().Cursor, GetParam().Size, GetParam().Screen),
              GetParam().Expected);
}

const QRect Screen1024(0, 0, 1024, 768);
// A second screen right of the first.
const QRect ScreenRight(1024, 0, 800, 600);

// Where neither side fits, the menu is moved back: width 700 at x 500 would end at 1200 or start
// at -200, so it starts at 1024 - 700 = 324. Height 900 on 768 would give -132, and the top edge
// wins with 0.
const PlacementCase PlacementCases[] = {
    {"FitsBelowRight", {100, 50}, {120, 110}, Screen1024, {100, 50}},
    {"EndsExactlyAtTheRightEdge", {904, 50}, {120, 110}, Screen1024, {904, 50}},
    {"OnePixelTooWideFlipsLeft", {905, 50}, {120, 110}, Screen1024, {785, 50}},
    {"NearTheBottomFlipsUp", {100, 700}, {120, 110}, Screen1024, {100, 590}},
    {"BottomRightCornerFlipsBoth", {1023, 767}, {120, 110}, Screen1024, {903, 657}},
    // A tray at the top right: opens down and to the left, beside the cursor.
    {"TrayAtTheTopRight", {1012, 12}, {120, 110}, Screen1024, {892, 12}},
    {"SecondScreenFlipsAtItsOwnEdge", {1800, 580}, {120, 110}, ScreenRight, {1680, 470}},
    {"SecondScreenLeftEdge", {1030, 10}, {120, 110}, ScreenRight, {1030, 10}},
    // Fits on neither side: pushed back onto the screen.
    {"WiderThanEitherSide", {500, 50}, {700, 110}, Screen1024, {324, 50}},
    {"TallerThanTheScreen", {100, 300}, {120, 900}, Screen1024, {100, 0}},
};

// The row's name becomes part of the test's name, so it must be unique in the table and hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Rows, PlacementTest, testing::ValuesIn(PlacementCases),
                         [](const auto& Info) { return Info.param.Name; });

// The same rule for a real menu, at points of the offscreen screen.
struct PopupCase {
    std::string Name;
    bool NearRight;
    bool NearBottom;
};

void PrintTo(const PopupCase& Case, std::ostream* Out) {
    *Out << Case.Name;
}

// The form comes from MenuTest and the row from WithParamInterface; TestWithParam would bring in
// testing::Test a second time.
class PopupTest : public MenuTest, public testing::WithParamInterface<PopupCase> {};

TEST_P(PopupTest, OpensWithACornerAtThePoint) {
    auto* Menu = new TPopupMenu(&Form);
    AddItem(Menu, "Yenile1", "Yenile");
    AddItem(Menu, "Yardm1", "Yard\xFDm");
    const QRect Screen = QGuiApplication::primaryScreen()->geometry();
    // QRect::right() is the last pixel inside, so 5 less leaves 6 pixels for the menu, counting
    // the cursor's own. The same holds for bottom().
    const QPoint At(GetParam().NearRight ? Screen.right() - 5 : 120,
                    GetParam().NearBottom ? Screen.bottom() - 5 : 80);
    Menu->Popup(At.x(), At.y());
    auto* Shown = qobject_cast<QMenu*>(WidgetOf(*Menu));
    ASSERT_TRUE(Shown->isVisible());
    // The size is read from the open menu, as it depends on the font and style in use.
    const QSize Size = Shown->size();
    // A menu of 6 pixels or less would fit beside the point and not flip, so the expected position
    // below holds only for larger ones.
    ASSERT_GT(Size.width(), 10);
    ASSERT_GT(Size.height(), 10);
    EXPECT_EQ(Shown->pos(), QPoint(GetParam().NearRight ? At.x() - Size.width() : At.x(),
                                   GetParam().NearBottom ? At.y() - Size.height() : At.y()));
    Shown->close();
}

const PopupCase PopupCases[] = {
    {"Inside", false, false},
    {"NearTheRightEdge", true, false},
    {"NearTheBottom", false, true},
    {"NearTheBottomRightCorner", true, true},
};

INSTANTIATE_TEST_SUITE_P(Rows, PopupTest, testing::ValuesIn(PopupCases),
                         [](const auto& Info) { return Info.param.Name; });

// --- A form's right-click menu -----------------------------------------------------------

struct RightClickCase {
    std::string Name;
    QPoint At;  // in the client area
};

void PrintTo(const RightClickCase& Case, std::ostream* Out) {
    *Out << Case.Name;
}

class RightClickTest : public MenuTest, public testing::WithParamInterface<RightClickCase> {};

TEST_P(RightClickTest, OpensTheFormsMenuAtTheCursor) {
    auto* Menu = new TPopupMenu(&Form);
    AddItem(Menu, "Yenile1", "Yenile");
    Form.SetPopupMenu(Menu);
    auto* Label = new TLabel(&Form);
    Label->SetParent(&Form);
    Label->SetBounds(84, 39, 60, 16);
    Label->SetAutoSize(false);
    ShowAndWait();

    QWidget* Client = ClientWidgetOf(Form);
    // childAt gives null where no child covers the point; the client widget is then the target.
    // Otherwise the child gets the event, as with a real click.
    QWidget* Target = Client->childAt(GetParam().At);
    if (Target == nullptr) {
        Target = Client;
    }
    const QPoint Global = Client->mapToGlobal(GetParam().At);
    // The event carries the point twice, in the target's own coordinates and in global ones. Going
    // through the global point keeps both right whichever widget is the target.
    QContextMenuEvent Event(QContextMenuEvent::Mouse, Target->mapFromGlobal(Global), Global);
    QApplication::sendEvent(Target, &Event);
    auto* Shown = qobject_cast<QMenu*>(WidgetOf(*Menu));
    ASSERT_TRUE(Shown->isVisible());
    EXPECT_EQ(Shown->pos(), Global);
    Shown->close();
}

const RightClickCase RightClickCases[] = {
    {"TopLeftCorner", {0, 0}},
    {"OnALabel", {90, 45}},
    {"BottomRightCorner", {200, 217}},
};

INSTANTIATE_TEST_SUITE_P(Rows, RightClickTest, testing::ValuesIn(RightClickCases),
                         [](const auto& Info) { return Info.param.Name; });

TEST_F(MenuTest, FormWithoutMenuOpensNoneAndAFreedMenuIsLetGo) {
    auto* Menu = new TPopupMenu(&Form);
    Form.SetPopupMenu(Menu);
    // The form still refers to this menu, so freeing it must clear that reference; otherwise the
    // right click sent below would reach a deleted object.
    delete Menu;
    EXPECT_EQ(Form.PopupMenu(), nullptr);
    ShowAndWait();
    QContextMenuEvent Event(QContextMenuEvent::Mouse, QPoint(5, 5),
                            ClientWidgetOf(Form)->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(ClientWidgetOf(Form), &Event);
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
}

// --- A form's menu bar -------------------------------------------------------------------

TEST_F(MenuTest, MenuBarShowsAboveTheClientAreaInTheFormsFont) {
    auto* Bar = new TMainMenu(&Form);
    Bar->SetName("MainMenu1");
    // The literal is split because a hex escape takes every hex digit that follows: unsplit, the
    // "e" after E7 would be read as part of the escape.
    AddItem(Bar, "Seenekler1",
            "Se\xE7"
            "enekler");
    AddItem(Bar, "k2", "\xC7\xFDk\xFD\xFE");
    Form.SetFont(TFont{"DejaVu Sans", 11, false});
    Form.SetMenu(Bar);
    ShowAndWait();

    auto* Shown = WidgetOf(Form)->findChild<QMenuBar*>(QStringLiteral("MainMenu1"));
    ASSERT_NE(Shown, nullptr);
    ASSERT_TRUE(Shown->isVisible());
    EXPECT_FALSE(Shown->isNativeMenuBar());
    EXPECT_EQ(Shown->font(), WidgetOf(Form)->font());
    EXPECT_EQ(Shown->font().pixelSize(), 11);
    EXPECT_EQ(Shown->actions().size(), 2);
    EXPECT_EQ(Shown->actions()[1]->text(), Q("Çıkış"));
    // The bar takes nothing from the client area: that keeps its 201 x 218 and moves down by the
    // bar's height, and the window grows by the same amount.
    EXPECT_EQ(ClientWidgetOf(Form)->size(), QSize(201, 218));
    EXPECT_EQ(ClientWidgetOf(Form)->y(), Shown->height());
    EXPECT_EQ(WidgetOf(Form)->height(), Shown->height() + 218);
    // Entries side by side from the left edge, each its caption and a little room.
    const QRect First = Shown->actionGeometry(Shown->actions()[0]);
    // QRect::right() is left + width - 1, so an entry that follows without a gap starts at right()
    // + 1.
    const QRect Second = Shown->actionGeometry(Shown->actions()[1]);
    EXPECT_EQ(First.left(), 0);
    EXPECT_EQ(Second.left(), First.right() + 1);
    EXPECT_EQ(Second.top(), First.top());
    // The expected width is measured in the bar's own font, with the padding counted once on each
    // side of the caption.
    const QFontMetrics Metrics(Shown->font());
    EXPECT_EQ(First.width(), Metrics.size(Qt::TextShowMnemonic, Q("Seçenekler")).width() +
                                 2 * TMainMenu::ItemPadding);
}

TEST_F(MenuTest, MenuBarFreedFirstLeavesTheFormWithoutOne) {
    auto* Bar = new TMainMenu(&Form);
    AddItem(Bar, "k2", "Kapat");
    Form.SetMenu(Bar);
    ShowAndWait();
    // The bar is freed while shown, so the form must drop its reference and also give back the
    // height the bar took.
    delete Bar;
    EXPECT_EQ(Form.Menu(), nullptr);
    QApplication::processEvents();
    EXPECT_EQ(WidgetOf(Form)->findChild<QMenuBar*>(), nullptr);
    // Waits for the height, as the window may shrink back to 218 only after further events.
    EXPECT_TRUE(WaitUntil([&] { return WidgetOf(Form)->height() == 218; }));
}

// Being owned by the form is not enough to show a bar; without SetMenu it stays hidden and adds no
// height.
TEST_F(MenuTest, MenuBarNotGivenToTheFormStaysHidden) {
    auto* Bar = new TMainMenu(&Form);
    AddItem(Bar, "k2", "Kapat");
    ShowAndWait();
    EXPECT_FALSE(WidgetOf(*Bar)->isVisible());
    EXPECT_EQ(WidgetOf(Form)->height(), 218);
}

}  // namespace
