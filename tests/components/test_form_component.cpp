// The form on Qt's offscreen platform: its client area, menu bar, controls, caption and
// closing.

#include <QAccessible>
#include <QMenuBar>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include "components/Button.h"
#include "components/Label.h"
#include "components/internal/Widgets.h"
#include "support/FormFixture.h"

namespace {

// Drives a TForm through its own interface and checks the Qt widgets behind it, reached through
// WidgetOf for the window and ClientWidgetOf for the area that holds the controls. Tests that
// depend on layout or visibility call ShowAndWait before reading anything; the expected 201 by 218
// is the client area's size, which a menu bar must not reduce.
TEST_F(FormTest, ClientAreaHasExactlyTheClientSize) {
    ShowAndWait();
    EXPECT_EQ(ClientWidgetOf(Form)->size(), QSize(201, 218));
    EXPECT_EQ(WidgetOf(Form)->size(), QSize(201, 218));
    EXPECT_TRUE(Form.Visible());
}

TEST_F(FormTest, MenuBarSitsAboveTheClientAreaWithoutShrinkingIt) {
    auto* Bar = new QMenuBar(WidgetOf(Form));
    Bar->addMenu(Q("Seçenekler"));
    auto* Layout = qobject_cast<QVBoxLayout*>(WidgetOf(Form)->layout());
    // The cast gives null for any other kind of layout, and the next line dereferences it.
    ASSERT_NE(Layout, nullptr);
    Layout->setMenuBar(Bar);
    ShowAndWait();
    EXPECT_EQ(ClientWidgetOf(Form)->size(), QSize(201, 218));
    EXPECT_GT(Bar->height(), 0);
    // QRect::bottom() is the last row inside the rectangle, so the first free row is one further:
    // a bar 22 pixels high at the top ends at row 21, and the client area may start at 22.
    EXPECT_GE(ClientWidgetOf(Form)->y(), Bar->geometry().bottom() + 1);
    EXPECT_EQ(WidgetOf(Form)->height(), ClientWidgetOf(Form)->y() + 218);
}

TEST_F(FormTest, ControlsStandInTheClientArea) {
    auto* Label = new TLabel(&Form);
    Label->SetParent(&Form);
    Label->SetLeft(84);
    Label->SetTop(39);
    ShowAndWait();
    EXPECT_EQ(WidgetOf(*Label)->parentWidget(), ClientWidgetOf(Form));
    // A widget's pos() counts from its parent, here the client area, not from the window's corner.
    EXPECT_EQ(WidgetOf(*Label)->pos(), QPoint(84, 39));
    EXPECT_TRUE(WidgetOf(*Label)->isVisible());
}

TEST_F(FormTest, HiddenControlStaysHiddenWhenTheFormShows) {
    auto* Button = new TButton(&Form);
    // Hidden before it has a parent: showing a Qt window also shows its children, except those
    // hidden explicitly.
    Button->SetVisible(false);
    Button->SetParent(&Form);
    ShowAndWait();
    EXPECT_FALSE(WidgetOf(*Button)->isVisible());
}

TEST_F(FormTest, CaptionIsDecodedFromWindows1254) {
    Form.SetCaption("Kur\xFD");
    EXPECT_EQ(WidgetOf(Form)->windowTitle(), Q("Kurı"));
}

TEST_F(FormTest, AssistiveTechnologySeesAWindowNamedByTheCaption) {
    Form.SetCaption("Kur\xFD");
    ShowAndWait();
    QAccessibleInterface* Accessible = QAccessible::queryAccessibleInterface(WidgetOf(Form));
    ASSERT_NE(Accessible, nullptr);
    EXPECT_EQ(Accessible->role(), QAccessible::Window);
    EXPECT_EQ(Accessible->text(QAccessible::Name), Q("Kurı"));
}

TEST_F(FormTest, ClosingHidesTheForm) {
    ShowAndWait();
    Form.Close();
    EXPECT_FALSE(Form.Visible());
    // The form's own state and the widget's are checked separately, since one could change without
    // the other.
    EXPECT_FALSE(WidgetOf(Form)->isVisible());
}

}  // namespace
