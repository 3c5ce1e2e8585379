#pragma once

#include <QString>
#include <QTest>

#include <gtest/gtest.h>

#include "components/Form.h"
#include "components/internal/Widgets.h"

// A form of the main window's client size, for the tests of the components it holds.
class FormTest : public testing::Test {
protected:
    FormTest() {
        Form.SetClientWidth(201);
        Form.SetClientHeight(218);
    }
    void ShowAndWait() {
        Form.Show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(WidgetOf(Form)));
    }

    TForm Form{nullptr};
};

inline QString Q(const char* Utf8) {
    return QString::fromUtf8(Utf8);
}
