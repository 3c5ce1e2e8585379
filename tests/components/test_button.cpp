// The button: a click runs its handler through the dispatch point.

#include <QPushButton>

#include <gtest/gtest.h>

#include "components/Button.h"
#include "components/Form.h"
#include "components/internal/Widgets.h"
#include "core/Exception.h"
#include "support/ReportWatcher.h"

namespace {

QString Q(const char* Utf8) {
    return QString::fromUtf8(Utf8);
}

TEST(Button, QtClickRunsOnClickThroughTheDispatchPoint) {
    TForm Form(nullptr);
    auto* Button = new TButton(&Form);
    Button->SetParent(&Form);
    Button->SetCaption("&Yenile");
    TObject* SeenSender = nullptr;
    // The handler notes its sender before throwing, so the test can check both that it ran for
    // this button and that its exception ended up as a report instead of leaving click().
    Button->OnClick = [&](TObject* Sender) {
        SeenSender = Sender;
        throw Exception("Refresh failed");
    };
    // Made before the click, because the handler throws while click() is still running.
    ReportWatcher Watcher;
    static_cast<QPushButton*>(WidgetOf(*Button))->click();
    EXPECT_EQ(SeenSender, Button);
    ASSERT_EQ(Watcher.Seen().size(), 1u);
    // The report adds the full stop that the exception's text lacks.
    EXPECT_EQ(Watcher.Seen()[0].Text, Q("Refresh failed."));
    EXPECT_EQ(static_cast<QPushButton*>(WidgetOf(*Button))->text(), Q("&Yenile"));
}

}  // namespace
