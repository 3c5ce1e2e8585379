// TStatusBar on Qt's offscreen platform: aligned to the bottom of its form's client area,
// also when that changes size; no panels, no text, no size grip.

#include <QSizeGrip>
#include <QWidget>

#include <gtest/gtest.h>

#include "support/QtPrinters.h"

#include "components/Form.h"
#include "components/StatusBar.h"
#include "components/internal/Widgets.h"

namespace {

class StatusBarTest : public testing::Test {
protected:
    void SetUp() override {
        Form = new TForm(nullptr);
        Form->SetClientWidth(201);
        Form->SetClientHeight(218);
        Bar = new TStatusBar(Form);
        Bar->SetParent(Form);
    }

    void TearDown() override { delete Form; }

    TForm* Form = nullptr;
    TStatusBar* Bar = nullptr;
};

TEST_F(StatusBarTest, SpansTheBottomOfTheClientArea) {
    EXPECT_EQ(WidgetOf(*Bar)->geometry(), QRect(0, 199, 201, 19));
    EXPECT_EQ(Bar->Align(), TAlign::Bottom);
}

TEST_F(StatusBarTest, FollowsTheClientAreaAndKeepsItsHeight) {
    Form->SetClientWidth(300);
    Form->SetClientHeight(100);
    EXPECT_EQ(WidgetOf(*Bar)->geometry(), QRect(0, 81, 300, 19));
    // Placing it elsewhere only changes its height; it stays along the bottom.
    Bar->SetBounds(10, 10, 50, 25);
    EXPECT_EQ(WidgetOf(*Bar)->geometry(), QRect(0, 75, 300, 25));
}

TEST_F(StatusBarTest, HasNoPanelsAndNoSizeGrip) {
    Form->Show();
    EXPECT_TRUE(WidgetOf(*Bar)->findChildren<QWidget*>().isEmpty());
    EXPECT_TRUE(WidgetOf(*Form)->findChildren<QSizeGrip*>().isEmpty());
}

}  // namespace
