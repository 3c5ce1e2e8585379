// The form on Qt's offscreen platform: its client area, menu bar, controls, caption and
// closing.

#include <QAccessible>
#include <QMenuBar>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include "components/Button.h"
#include "components/Label.h"
#include "support/FormFixture.h"

namespace {

TEST_F(FormTest, ClientAreaHasExactlyTheClientSize) {
    ShowAndWait();
    EXPECT_EQ(Form.ClientWidget()->size(), QSize(201, 218));
    EXPECT_EQ(Form.Widget()->size(), QSize(201, 218));
    EXPECT_TRUE(Form.Visible());
}

TEST_F(FormTest, MenuBarSitsAboveTheClientAreaWithoutShrinkingIt) {
    auto* Bar = new QMenuBar(Form.Widget());
    Bar->addMenu(Q("Seçenekler"));
    auto* Layout = qobject_cast<QVBoxLayout*>(Form.Widget()->layout());
    ASSERT_NE(Layout, nullptr);
    Layout->setMenuBar(Bar);
    ShowAndWait();
    EXPECT_EQ(Form.ClientWidget()->size(), QSize(201, 218));
    EXPECT_GT(Bar->height(), 0);
    EXPECT_GE(Form.ClientWidget()->y(), Bar->geometry().bottom() + 1);
    EXPECT_EQ(Form.Widget()->height(), Form.ClientWidget()->y() + 218);
}

TEST_F(FormTest, ControlsStandInTheClientArea) {
    auto* Label = new TLabel(&Form);
    Label->SetParent(&Form);
    Label->SetLeft(84);
    Label->SetTop(39);
    ShowAndWait();
    EXPECT_EQ(Label->Widget()->parentWidget(), Form.ClientWidget());
    EXPECT_EQ(Label->Widget()->pos(), QPoint(84, 39));
    EXPECT_TRUE(Label->Widget()->isVisible());
}

TEST_F(FormTest, HiddenControlStaysHiddenWhenTheFormShows) {
    auto* Button = new TButton(&Form);
    Button->SetVisible(false);
    Button->SetParent(&Form);
    ShowAndWait();
    EXPECT_FALSE(Button->Widget()->isVisible());
}

TEST_F(FormTest, CaptionIsDecodedFromWindows1254) {
    Form.SetCaption("Kur\xFD");
    EXPECT_EQ(Form.Widget()->windowTitle(), Q("Kurı"));
}

TEST_F(FormTest, AssistiveTechnologySeesAWindowNamedByTheCaption) {
    Form.SetCaption("Kur\xFD");
    ShowAndWait();
    QAccessibleInterface* Accessible = QAccessible::queryAccessibleInterface(Form.Widget());
    ASSERT_NE(Accessible, nullptr);
    EXPECT_EQ(Accessible->role(), QAccessible::Window);
    EXPECT_EQ(Accessible->text(QAccessible::Name), Q("Kurı"));
}

TEST_F(FormTest, ClosingHidesTheForm) {
    ShowAndWait();
    Form.Close();
    EXPECT_FALSE(Form.Visible());
    EXPECT_FALSE(Form.Widget()->isVisible());
}

}  // namespace
