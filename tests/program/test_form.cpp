// The main form against a scripted rates server on 127.0.0.1: its design, the refresh
// and how failures leave the fields.

#include <QApplication>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "RatesPageUrl.h"
#include "Unit1.h"
#include "components/Application.h"
#include "components/internal/Widgets.h"
#include "support/ClosedPort.h"
#include "support/GnuTlsServer.h"
#include "support/ReportWatcher.h"
#include "support/ScriptedServer.h"
#include "support/TestRatesUrl.h"
#include "support/UserAgent.h"

namespace {

QString Q(const char* Utf8) {
    return QString::fromUtf8(Utf8);
}

// The length is counted from Body, so the two can't disagree: for the 404 page below, 16 bytes
// give "Content-Length: 16". Each line in ExtraHeaders must bring its own CRLF, because the
// Connection header is appended straight after it.
std::string Answer(const std::string& Status, const std::string& Body,
                   const std::string& ExtraHeaders = "") {
    return "HTTP/1.1 " + Status + "\r\nContent-Length: " + std::to_string(Body.size()) + "\r\n" +
           ExtraHeaders + "Connection: close\r\n\r\n" + Body;
}

// Nine-byte fields, as the central bank's page has them.
const std::string RatesPage = Answer("200 OK",
                                     "<pre>\r\n"
                                     "ABD DOLARI 34.567800 34.678900\r\n"
                                     "EURO       37.123400 37.234500\r\n"
                                     "</pre>\r\n");
const std::string NotFound = Answer("404 Not Found", "<html>yok</html>");
const std::string Redirect = Answer("302 Found", "", "Location: http://127.0.0.1/\r\n");
// The hex escape ends before m, which is no hex digit, so the body holds the single byte 0xFD
// there. That byte is not valid UTF-8.
const std::string PageWithoutKeys = Answer("200 OK", "<html>Bak\xFDm</html>");

// Row by row as in RatesPage, which is also the order of Label1 to Label4.
const std::vector<std::string> ShownRates = {"34.567800", "34.678900", "37.123400", "37.234500"};

class FormTest : public testing::Test {
protected:
    // Runs before the fixture's members are destroyed, so the server and the watcher still exist
    // while the form goes. If no form was created, Form is null and the delete does nothing.
    void TearDown() override { delete Form; }

    // Serves Answers[i] on the i-th connection (the last one from then on) and points
    // the form at the server.
    void Serve(std::vector<std::string> Answers) {
        // The parameter hides the member of the same name, hence this->. The answers must move
        // into the member because the handler reads them after Serve has returned.
        this->Answers = std::move(Answers);
        Server = std::make_unique<ScriptedServer>([this](ScriptedConnection& Connection) {
            Connection.ReadRequest();
            // With two answers, connection 0 gets the first, and connections 1, 2 and later get
            // the second. The list must not be empty, or size() - 1 would wrap around.
            Connection.Send(this->Answers[std::min(Connection.Index(), this->Answers.size() - 1)]);
            Connection.Close();
        });
        TestRatesUrl = Server->Url();
    }

    // Needs a created form. A failed assertion here ends only this helper, not the test that
    // called it.
    void ShowAndWait() {
        Form->Show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(WidgetOf(*Form)));
    }

    // The order matters: tests pair index i with ShownRates[i] and with the name "Label" plus i +
    // 1.
    std::vector<TLabel*> Fields() const {
        return {Form->Label1, Form->Label2, Form->Label3, Form->Label4};
    }
    std::vector<std::string> Captions() const {
        std::vector<std::string> Result;
        for (TLabel* Field : Fields()) {
            Result.push_back(Field->Caption());
        }
        return Result;
    }

    // Declared before Server, so it is destroyed after it and outlives the handler that reads it.
    std::vector<std::string> Answers;
    std::unique_ptr<ScriptedServer> Server;
    // Decides when an open report is closed; by default at once.
    ReportWatcher::Decision CloseReport;
    // CloseReport is looked up at each call, so a test can set or clear it after the watcher
    // exists. An empty function counts as yes.
    ReportWatcher Watcher{[this](QMessageBox& Box) { return !CloseReport || CloseReport(Box); }};
    TForm1* Form = nullptr;
};

// The captions are checked right after CreateForm, with no waiting, so the first refresh has to be
// finished by the time it returns.
TEST_F(FormTest, CreationBuildsTheDesignAndTheFirstRefreshFillsTheFields) {
    Serve({RatesPage});
    Application->CreateForm(Form);
    EXPECT_TRUE(Watcher.Seen().empty());
    EXPECT_EQ(Captions(), ShownRates);
    ASSERT_EQ(Server->ConnectionCount(), 1u);
    // Searching backwards from position 0 can match only at the start, so this checks that the
    // request begins with this line.
    EXPECT_EQ(Server->Request(0).rfind("GET /kurlar/today.html HTTP/1.1\r\n", 0), 0u);

    EXPECT_EQ(Form->Caption(), "Kur");
    EXPECT_EQ(Form->ClientWidth(), 201);
    EXPECT_EQ(Form->ClientHeight(), 218);
    EXPECT_EQ(Form->Timer1->Interval(), 20000);
    EXPECT_TRUE(Form->Timer1->Enabled());
    EXPECT_EQ(Form->Button1->Caption(), "+");
    EXPECT_FALSE(Form->Button1->Visible());
    EXPECT_EQ(Form->IdHTTP1->Request.Accept, "text/html, */*");
    EXPECT_EQ(Form->IdHTTP1->Request.UserAgent, ProgramUserAgent);
    EXPECT_EQ(Form->IdHTTP1->Request.ContentLength, 0);
    EXPECT_EQ(Form->IdHTTP1->Request.ContentRangeStart, 0);
    EXPECT_EQ(Form->IdHTTP1->Request.ContentRangeEnd, 0);
    EXPECT_EQ(Form->IdHTTP1->Request.ProxyPort, 0);

    // Cells, descriptions and labels are matched by index: index 2 is Label3 at (84, 59), the
    // euro's buying rate. Columns are buying and selling, rows are dollar and euro.
    const QPoint Cells[] = {{84, 39}, {148, 39}, {84, 59}, {148, 59}};
    const char* Descriptions[] = {"ABD Doları alış", "ABD Doları satış", "Euro alış", "Euro satış"};
    for (int Index = 0; Index < 4; ++Index) {
        TLabel* Field = Fields()[static_cast<std::size_t>(Index)];
        SCOPED_TRACE(Field->Name());
        EXPECT_EQ(Field->Name(), "Label" + std::to_string(Index + 1));
        EXPECT_EQ(QPoint(Field->Left(), Field->Top()), Cells[Index]);
        EXPECT_EQ(Field->Font(), (TFont{"Tahoma", 13, false}));
        EXPECT_EQ(Field->AccessibleDescription(), Descriptions[Index]);
        EXPECT_EQ(WidgetOf(*Form)->findChild<QWidget*>(QString::fromStdString(Field->Name())),
                  WidgetOf(*Field));
    }
    ShowAndWait();
    EXPECT_FALSE(WidgetOf(*Form->Button1)->isVisible());
    EXPECT_EQ(ClientWidgetOf(*Form)->size(), QSize(201, 218));
}

// The error must not escape from CreateForm: the form still exists afterwards, with one report
// seen and each field at "0".
TEST_F(FormTest, FailedFirstRefreshIsReportedAndLeavesZeros) {
    const ClosedLoopbackPort Closed;
    TestRatesUrl = Closed.Url();
    Application->CreateForm(Form);
    ASSERT_NE(Form, nullptr);
    ASSERT_EQ(Watcher.Seen().size(), 1u);
    EXPECT_EQ(Watcher.Seen()[0].Text, Q("Socket Error # 10061\r\nConnection refused."));
    EXPECT_EQ(Captions(), std::vector<std::string>(4, "0"));
    EXPECT_EQ(WidgetOf(*Form->Label1)->accessibleName(), Q("0"));
}

// A TLS 1.2 front end without the secure-renegotiation extension serves the figures as any
// other server does.
TEST_F(FormTest, FrontEndWithoutSecureRenegotiationFillsTheFields) {
    // This local hides the fixture's Server, which stays null in this test.
    const GnuTlsServer Server(LoopbackIdentity(), LegacyPriority, RatesPage);
    TestRatesUrl = Server.Url();
    Application->CreateForm(Form);
    EXPECT_TRUE(Watcher.Seen().empty());
    EXPECT_EQ(Captions(), ShownRates);
}

// Records, in order, which watched widgets were resized.
class ResizeOrder : public QObject {
public:
    explicit ResizeOrder(const std::vector<TLabel*>& Labels) {
        for (TLabel* Label : Labels) {
            WidgetOf(*Label)->installEventFilter(this);
        }
    }
    std::vector<std::string> Order;

protected:
    // Returning false passes the event on, so the labels still handle their resizes. The names
    // recorded are Qt object names, which equal the labels' component names.
    bool eventFilter(QObject* Watched, QEvent* Event) override {
        if (Event->type() == QEvent::Resize) {
            Order.push_back(Watched->objectName().toStdString());
        }
        return false;
    }
};

TEST_F(FormTest, RefreshAtATickWritesTheFourRatesInOrder) {
    // The failing first answer leaves the fields at "0", so the tick's page changes all four
    // captions and each label has a reason to resize.
    Serve({NotFound, RatesPage});
    Application->CreateForm(Form);
    ASSERT_EQ(Captions(), std::vector<std::string>(4, "0"));
    ShowAndWait();
    // Installed only after the window is shown, so that resizes from showing it are not recorded.
    ResizeOrder Resized(Fields());
    Form->Timer1->SetInterval(5);
    // Label4 is written last, so once it has changed the other three are written too.
    ASSERT_TRUE(WaitUntil([&] { return Form->Label4->Caption() != "0"; }));
    Form->Timer1->SetEnabled(false);
    EXPECT_EQ(Captions(), ShownRates);
    EXPECT_EQ(Resized.Order, (std::vector<std::string>{"Label1", "Label2", "Label3", "Label4"}));
    EXPECT_EQ(WidgetOf(*Form->Label2)->accessibleName(), Q("34.678900"));
}

struct FailureCase {
    std::string Name;
    std::optional<std::string> Answer;  // none: the connection is refused
    QString Shown;
};

// GoogleTest finds this overload by argument type and prints the row's name in failure messages
// instead of its raw bytes.
void PrintTo(const FailureCase& Case, std::ostream* Out) {
    *Out << Case.Name;
}

// Takes WithParamInterface rather than TestWithParam, since FormTest already derives from
// testing::Test and a second such base would be ambiguous.
class FailingRefreshTest : public FormTest, public testing::WithParamInterface<FailureCase> {};

TEST_P(FailingRefreshTest, IsReportedAndLeavesTheFieldsAsTheyWere) {
    // For the refused row NotFound is only a filler: the URL is moved to the closed port before
    // the second refresh.
    Serve({RatesPage, GetParam().Answer.value_or(NotFound)});
    Application->CreateForm(Form);
    ASSERT_EQ(Captions(), ShownRates);
    const ClosedLoopbackPort Closed;
    // Done after creation, because the first refresh needs the working server to fill the fields.
    if (!GetParam().Answer) {
        TestRatesUrl = Closed.Url();
    }
    Form->Button1->Click();
    ASSERT_EQ(Watcher.Seen().size(), 1u);
    EXPECT_EQ(Watcher.Seen()[0].Text, GetParam().Shown);
    EXPECT_EQ(Captions(), ShownRates);
}

// Built from Answer strings defined earlier in this source, which are therefore initialized first.
// Names become test name suffixes, so they must be unique and alphanumeric.
const FailureCase FailureCases[] = {
    {"Refused", std::nullopt, Q("Socket Error # 10061\r\nConnection refused.")},
    {"NotFound", NotFound, Q("404 Not Found.")},
    {"RedirectNotFollowed", Redirect, Q("302 Found.")},
};

INSTANTIATE_TEST_SUITE_P(Rows, FailingRefreshTest, testing::ValuesIn(FailureCases),
                         [](const auto& Info) { return Info.param.Name; });

// Unlike a failed request, a 200 answer without the expected rows does overwrite the fields, with
// empty text.
TEST_F(FormTest, PageWithoutTheKeysBlanksAllFourFields) {
    Serve({RatesPage, PageWithoutKeys});
    Application->CreateForm(Form);
    ASSERT_EQ(Captions(), ShownRates);
    Form->Button1->Click();
    EXPECT_EQ(Captions(), std::vector<std::string>(4, ""));
}

// Counts the paint and resize events of widgets.
class PaintCounter : public QObject {
public:
    void Watch(QWidget* Widget) { Widget->installEventFilter(this); }
    int Paints = 0;
    int Resizes = 0;

protected:
    bool eventFilter(QObject*, QEvent* Event) override {
        // The comparison adds 1 for a match and 0 otherwise.
        Paints += Event->type() == QEvent::Paint;
        Resizes += Event->type() == QEvent::Resize;
        return false;
    }
};

TEST_F(FormTest, SecondIdenticalPageLeavesTheFieldsUntouched) {
    Serve({NotFound, RatesPage, RatesPage});
    Application->CreateForm(Form);
    ShowAndWait();
    // A widget of the test's own in the client area: once its repaint has come, every
    // repaint the refresh asked for has come too.
    QWidget Sentinel(ClientWidgetOf(*Form));
    // Below the label rows, which start at 39 and 59, and inside the client height of 218. As a
    // local, the sentinel is destroyed before TearDown deletes its parent form.
    Sentinel.setGeometry(0, 180, 10, 10);
    Sentinel.show();
    PaintCounter SentinelPaints;
    SentinelPaints.Watch(&Sentinel);
    const auto RefreshAndSettle = [&] {
        // Reset first, so that a paint from before this refresh can't end the wait early.
        SentinelPaints.Paints = 0;
        Form->Button1->Click();
        Sentinel.update();
        return WaitUntil([&] { return SentinelPaints.Paints > 0; });
    };

    PaintCounter FirstPage;
    for (TLabel* Field : Fields()) {
        FirstPage.Watch(WidgetOf(*Field));
    }
    ASSERT_TRUE(RefreshAndSettle());
    ASSERT_EQ(Captions(), ShownRates);
    // Qt may paint a label more than once, so paints have a lower bound only, while resizes must
    // be exactly one per label.
    EXPECT_GE(FirstPage.Paints, 4);
    EXPECT_EQ(FirstPage.Resizes, 4);

    PaintCounter SecondPage;
    for (TLabel* Field : Fields()) {
        SecondPage.Watch(WidgetOf(*Field));
    }
    std::vector<QRect> Before;
    for (TLabel* Field : Fields()) {
        Before.push_back(WidgetOf(*Field)->geometry());
    }
    ASSERT_TRUE(RefreshAndSettle());
    // One connection at creation and one per click. This proves the second page was really
    // fetched, without which the zero counts would mean nothing.
    ASSERT_EQ(Server->ConnectionCount(), 3u);
    EXPECT_EQ(SecondPage.Paints, 0);
    EXPECT_EQ(SecondPage.Resizes, 0);
    for (std::size_t Index = 0; Index < 4; ++Index) {
        EXPECT_EQ(WidgetOf(*Fields()[Index])->geometry(), Before[Index]);
    }
}

TEST_F(FormTest, TicksWhileAReportIsOpenStartNoRefresh) {
    Serve({RatesPage, NotFound});
    int WitnessTicks = 0;
    QTimer Witness;
    QObject::connect(&Witness, &QTimer::timeout, [&] { ++WitnessTicks; });
    // Also serves as the flag that the first report has been dealt with: empty until that report
    // is allowed to close.
    std::optional<std::size_t> ConnectionsWhileOpen;
    // The first report stays open until a witness timer of Timer1's interval has ticked
    // ten times: ten ticks of Timer1 fell due meanwhile. Later ones close at once.
    CloseReport = [&](QMessageBox&) {
        if (ConnectionsWhileOpen) {
            return true;
        }
        // Started from inside the open report, so that ticks before it opened don't count.
        if (!Witness.isActive()) {
            Witness.start(5);
        }
        if (WitnessTicks < 10) {
            return false;
        }
        ConnectionsWhileOpen = Server->ConnectionCount();
        return true;
    };
    Application->CreateForm(Form);
    ASSERT_EQ(Captions(), ShownRates);
    Form->Timer1->SetInterval(5);
    // A refresh that is not a tick fails and opens the report (Qt on its own never runs a
    // timer's tick again while that tick's report is open).
    Form->Button1->Click();
    ASSERT_TRUE(ConnectionsWhileOpen.has_value());
    // The creation and the click make two. A refresh started by a tick during the report would
    // have added a third.
    EXPECT_EQ(*ConnectionsWhileOpen, 2u);
    // Once the report is closed, the timer's next tick refreshes again.
    EXPECT_TRUE(WaitUntil([&] { return Server->ConnectionCount() >= 3; }));
    Form->Timer1->SetEnabled(false);
    // The function captures this test's locals by reference, so it is dropped before they go out
    // of scope.
    CloseReport = {};
    EXPECT_EQ(Form->Timer1->Interval(), 5);
    EXPECT_EQ(Captions(), ShownRates);
}

}  // namespace
